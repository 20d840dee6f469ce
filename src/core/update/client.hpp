// The self-update client: asks the update server for this platform's release
// description, downloads a newer release's package through the shared HTTP
// client with a size cap, verifies its minisign signature before anything on
// disk changes, installs it over the running executable and restarts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"
#include "platform/http.hpp"
#include "platform/os.hpp"
#include "platform/process_environment.hpp"
#include "core/update/updater_client.hpp"

namespace zl::update {

// Outside data read into memory is capped: a release description, a package
// (the archive lives in memory until it is installed) and the launcher in it.
inline constexpr size_t kMaxReleaseDescriptionBytes = 64 * 1024;
inline constexpr uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;
inline constexpr uint64_t kMaxUnpackedBytes = 512ull * 1024 * 1024;

struct UpdaterConfig {
  // The release description's URL with {{target}} and {{arch}} in it.
  std::string endpoint;
  // Base64 of the minisign public-key file every package must be signed with.
  // The launcher always takes the compiled-in key (config::release_updater_config);
  // only tests build a config with a key of their own.
  std::string public_key;
  // The running launcher's package version; only newer releases are offered.
  std::string current_version;
  std::string target;  // "linux", "darwin"
  std::string arch;    // "x86_64"
  // The executable to replace; empty: the one this process runs from, taken
  // when the client is built.
  std::filesystem::path executable;
  // The command line of the restarted launcher; empty: this process's, taken
  // when the client is built.
  std::vector<std::string> restart_args;
  // The environment of the restarted launcher: the one this launcher was
  // started with; unset: this process's environment as it is then.
  platform::SharedEnvironment restart_environment{};
  uint64_t max_package_bytes = kMaxPackageBytes;
  uint64_t max_unpacked_bytes = kMaxUnpackedBytes;
};

// The release target of a platform: "linux" on Linux, "darwin" on macOS.
std::string update_target(const os::OsIdentity& os);

// Fails when the configuration cannot work: a key that is not a minisign
// public key, a version that is not semantic, an endpoint the HTTP client
// refuses (https only; http only to loopback where allowed).
Result<UpdaterClient> build_updater_client(UpdaterConfig config, http::Client http);

}  // namespace zl::update
