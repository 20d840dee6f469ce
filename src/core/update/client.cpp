/*
 * Builds the update client as a set of closures over one immutable Shared object holding the
 * configuration, HTTP client, decoded key and release URL. Control runs from check, which yields
 * an offer or nothing, through download, which returns the package once its signature holds, to
 * install and restart. install does no signature check of its own, so it must be given the string
 * that download returned. Configuration errors surface while the client is built, before any
 * request is sent.
 */
#include "core/update/client.hpp"

#include <memory>

#include <fmt/format.h>

#include "core/update/minisign.hpp"
#include "core/update/install.hpp"
#include "core/update/version_order.hpp"
#include "core/update/release.hpp"

namespace zl::update {

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

LauncherError too_large(uint64_t limit) {
  return LauncherError::network(fmt::format("the update package is larger than the limit of {} bytes", limit));
}

struct Shared {
  UpdaterConfig config;
  http::Client http;
  minisign::PublicKey key;
  std::string release_url;
};

Result<std::optional<UpdateOffer>> check(const Shared& s) {
  http::Request request = http::Request::get(s.release_url);
  request.headers.emplace_back("Accept", "application/json");
  ZL_TRY(const http::Response response, s.http.fetch(request, kMaxReleaseDescriptionBytes));
  // Has to come before the success test, because 204 lies in the 2xx range and its missing body
  // would otherwise be read as a release description. It means there is nothing to offer.
  if (response.head.status == 204) return std::optional<UpdateOffer>{};
  if (!is_success(response.head.status)) {
    return LauncherError::network(
        fmt::format("the update server answered HTTP {} for {}", response.head.status, s.release_url));
  }
  ZL_TRY(const ReleaseDescription release, read_release_description(response.body));
  ZL_TRY(auto offer, offer_for(release, s.config.current_version, platform_key(s.config.target, s.config.arch)));
  // The package URL comes from the server's answer, so it is checked here; one the HTTP client
  // refuses fails the check instead of a later download.
  if (offer) ZL_CHECK(s.http.check_url(offer->url));
  return offer;
}

Result<std::string> download(const Shared& s, const UpdateOffer& offer, const DownloadCallbacks& callbacks) {
  const uint64_t limit = s.config.max_package_bytes;
  std::string package;
  std::optional<uint64_t> total;
  auto on_head = [&](const http::ResponseHead& head) -> Status {
    if (!is_success(head.status)) {
      return LauncherError::network(fmt::format("the update server answered HTTP {} for {}", head.status, offer.url));
    }
    total = head.announced_length();
    // The announced length only allows an early refusal. It may be absent or wrong, so on_chunk
    // counts the bytes that really arrive.
    if (total && *total > limit) return too_large(limit);
    // Room for the whole package at once: a growing string would copy itself
    // on the way and briefly hold half as much again as the cap. Pages of the
    // reservation that no byte reaches are never resident.
    package.reserve(static_cast<size_t>(total.value_or(limit)));
    return ok_status();
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    // Tested before appending, so the package never grows past the limit. Reaching it exactly is
    // allowed: with a limit of 100 and 90 bytes held, a chunk of 10 passes and one of 11 fails.
    if (package.size() + chunk.size() > limit) return too_large(limit);
    package.append(chunk);
    if (callbacks.on_chunk) callbacks.on_chunk(chunk.size(), total);
    return ok_status();
  };
  ZL_CHECK(s.http.send(http::Request::get(offer.url), on_head, on_chunk));
  // Reports that the bytes have arrived, not that they are accepted; the signature check below can
  // still fail.
  if (callbacks.on_finished) callbacks.on_finished();

  // Nothing leaves this function unverified.
  auto signature = minisign::base64_decode(offer.signature);
  if (!signature) return LauncherError::message("the release's signature is not base64 text");
  ZL_CHECK(minisign::verify(s.key, *signature, package));
  return package;
}

Status install(const Shared& s, const std::string& package) {
  return install_package(package, s.config.executable, s.config.max_unpacked_bytes);
}

Status restart(const Shared& s) {
  // Held in a local so that the environment stays alive while the restart reads it.
  const platform::SharedEnvironment environment =
      s.config.restart_environment ? s.config.restart_environment : platform::this_process_environment();
  return exec_restart_on_main(s.config.executable, s.config.restart_args, *environment);
}

// The running executable and its command line, taken before anything is
// installed: once the new executable is renamed over the old one, the system
// names this process's executable "… (deleted)".
Status take_running_launcher(UpdaterConfig& config) {
  if (config.executable.empty()) {
    ZL_TRY(config.executable, running_executable());
  }
  if (config.restart_args.empty()) {
    ZL_TRY(config.restart_args, running_arguments());
  }
  return ok_status();
}

}  // namespace

// Only macOS is renamed; any other short name passes through unchanged.
std::string update_target(const os::OsIdentity& os) {
  return os.short_name == "macos" ? "darwin" : os.short_name;
}

Result<UpdaterClient> build_updater_client(UpdaterConfig config, http::Client http) {
  ZL_TRY(const minisign::PublicKey key, minisign::decode_public_key(config.public_key));
  ZL_CHECK(semver::parse(config.current_version));
  // Built while config is still whole, since config is moved into Shared below. The running
  // launcher's path and arguments must also be filled in before that move, as Shared is const
  // afterwards.
  std::string url = release_url(config.endpoint, config.target, config.arch);
  ZL_CHECK(http.check_url(url));
  ZL_CHECK(take_running_launcher(config));
  auto shared = std::make_shared<const Shared>(Shared{std::move(config), std::move(http), key, std::move(url)});

  UpdaterClient client;
  // Each closure holds its own reference to Shared, so the state lives as long as any copy of any
  // of them, even after the client itself is gone.
  client.check = [shared] { return check(*shared); };
  client.download = [shared](const UpdateOffer& offer, const DownloadCallbacks& callbacks) {
    return download(*shared, offer, callbacks);
  };
  client.install = [shared](const UpdateOffer&, const std::string& package) { return install(*shared, package); };
  client.restart = [shared] { return restart(*shared); };
  return client;
}

}  // namespace zl::update
