/*
 * Installs the mod loader for a launch and returns the id of the version profile to start.
 * install_loader branches on the loader kind: Vanilla needs no work, Fabric and Quilt store a
 * ready profile from a metadata service, Forge and NeoForge download an installer jar, verify it
 * and run it with Java. Both installing routes look for an existing profile on disk before they
 * download one or run an installer. A loader version must pass check_loader_version before it
 * becomes part of a file name or profile address, and an installer must match its published
 * checksum before it runs.
 */
#include "core/install/loader.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/digests.hpp"
#include "core/install/mojang.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_process.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "platform/url_segment.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStubFileName = "launcher_profiles.json";
// Checksum files hold one digest and perhaps a file name.
constexpr std::string_view kChecksumSuffixes[] = {".sha256", ".sha1"};

// base includes the API version and has no trailing slash, since the callers append "/versions/…".
// loader_name views a string literal, so it needs no owner; it starts the computed profile id.
struct MetadataService {
  std::string base;
  std::string_view loader_name;
};

// Every kind but Quilt gets the Fabric service, so callers should pass just those two kinds;
// install_loader does.
MetadataService metadata_service(LoaderKind kind, const Endpoints& endpoints) {
  if (kind == LoaderKind::Quilt) return {endpoints.quilt_meta + "/v3", "quilt-loader"};
  return {endpoints.fabric_meta + "/v2", "fabric-loader"};
}

// Lower case, because it is searched for in names that went through ascii_lower. Every kind but
// NeoForge gives "forge".
std::string_view forge_prefix(LoaderKind kind) { return kind == LoaderKind::NeoForge ? "neoforge" : "forge"; }

// Changes A to Z and leaves other bytes alone, whatever the locale. The length stays the same, so
// an offset in the lowered name is valid in the original; names_whole_version depends on that.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // The status of the entry itself is taken, without following a link, so a link whose target is
  // gone still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

// Only the parent of an installed profile is looked at.
struct ProfileParent {
  // Empty when the profile names no parent; such a profile never equals a game version and is not
  // accepted as installed.
  std::optional<std::string> inherits_from;
};
constexpr auto describe_json(json::Tag<ProfileParent>) {
  using namespace json;
  return record<ProfileParent>("struct ProfileParent", optional("inheritsFrom", &ProfileParent::inherits_from));
}

// An installed profile counts only when it is a version of this game: the
// file of a profile for another game version (or one that does not read) is
// not what the launch asked for.
bool is_installed_profile(const fs::path& versions, std::string_view id, const std::string& game_version) {
  auto path = version_json_path(versions, id);
  // An id that gives no usable path counts as not installed and is not reported as an error; the
  // same goes for a file that cannot be read or parsed below.
  if (!path.ok() || !entry_exists(*path)) return false;
  auto text = platform::read_file_capped(*path, kMaxVersionFileBytes);
  if (!text.ok()) return false;
  auto parent = json::read<ProfileParent>(*text);
  return parent.ok() && parent->inherits_from == game_version;
}

// The version appears in the name as a whole part: it starts the name or
// follows "-" or the prefix, and ends the name or is followed by "-". So
// 21.1.7 is not found in "neoforge-21.1.77".
bool names_whole_version(std::string_view name, std::string_view lower_name, std::string_view prefix,
                         std::string_view version) {
  // The search goes on after a hit that is not a whole part. Looking for 20.1 in
  // "1.20.1-forge-20.1", the first hit follows a dot and is passed over; the second follows a dash
  // and ends the name, so it counts.
  for (size_t at = name.find(version); at != std::string_view::npos; at = name.find(version, at + 1)) {
    // The prefix test accepts names without a dash, such as "1.20.1-forge47.2.0". It reads the
    // lowered name, so "Forge47.2.0" matches as well, while the version itself is compared in its
    // original case.
    const bool starts = at == 0 || name[at - 1] == '-' ||
                        (at >= prefix.size() && lower_name.substr(at - prefix.size(), prefix.size()) == prefix);
    const size_t end = at + version.size();
    const bool ends = end == name.size() || name[end] == '-';
    if (starts && ends) return true;
  }
  return false;
}

// The first digest of a repository's checksum file ("<hex>" or "<hex>  <file>").
std::optional<std::string> checksum_token(std::string_view body, size_t hex_length) {
  const std::string_view text = trim_unicode(body);
  // Without white space the search gives npos and the whole text is the token.
  const std::string_view token = text.substr(0, text.find_first_of(" \t\r\n"));
  // The length tells a digest of the wanted kind from anything else: 64 hex digits for SHA-256, 40
  // for SHA-1. An empty body fails here too.
  if (token.size() != hex_length) return std::nullopt;
  for (const char c : token) {
    // The cast is needed because isxdigit is undefined for a negative char, which a non-ASCII byte
    // can be.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return ascii_lower(token);
}

// The two fields belong together: hex is lower case and has the length that algorithm calls for.
struct PublishedChecksum {
  hash::Algorithm algorithm;
  std::string hex;
};

// The checksum the repository publishes beside the installer: SHA-256 when it
// has one, else SHA-1.
Result<PublishedChecksum> published_checksum(LoaderKind kind, const std::string& installer_url,
                                             const http::Client& client, const download::Pause& pause) {
  // Collects why each checksum file was unusable. The text is shown only when both fail; a usable
  // second one discards the first one's reason.
  std::string reasons;
  for (const std::string_view suffix : kChecksumSuffixes) {
    const bool sha256 = suffix == ".sha256";
    const std::string url = installer_url + std::string(suffix);
    auto body = download::fetch_bytes(client, url, pause);
    if (body.ok()) {
      // A body that arrives but holds no digest of the right length, such as an HTML page, is
      // treated like a failed request: the next suffix is tried.
      if (auto hex = checksum_token(*body, sha256 ? 64 : 40)) {
        return PublishedChecksum{sha256 ? hash::Algorithm::Sha256 : hash::Algorithm::Sha1, std::move(*hex)};
      }
      reasons += fmt::format("{}{} holds no checksum", reasons.empty() ? "" : "; ", url);
    } else {
      reasons += fmt::format("{}{}", reasons.empty() ? "" : "; ", body.error().display());
    }
  }
  // An error here makes install_forge_loader return before the installer is downloaded or started.
  return LauncherError::message(fmt::format(
      "The {} installer could not be verified against a checksum from its repository, so it was not run ({}).",
      loader_kind_text(kind), reasons));
}

download::ExpectedDigest expected_digest(const PublishedChecksum& checksum) {
  return checksum.algorithm == hash::Algorithm::Sha256 ? download::ExpectedDigest::sha256(checksum.hex)
                                                       : download::ExpectedDigest::sha1(checksum.hex);
}

// An installer is run only when its bytes match the published checksum: a
// cached one that does not (cut short, replaced) is downloaded again.
Status ensure_verified_installer(const http::Client& client, const std::string& url, const fs::path& path,
                                 const PublishedChecksum& checksum, const download::Pause& pause) {
  std::error_code ec;
  // The status of the entry itself is used, so a link in the cache is not accepted as a cached
  // installer, even if it points at a matching file.
  if (fs::is_regular_file(fs::symlink_status(path, ec))) {
    auto cached = hash::file_hex_digest(checksum.algorithm, path);
    // A cached file that cannot be hashed is handled like one with the wrong digest and leads to a
    // new download.
    if (cached.ok() && hash::digest_matches(checksum.hex, *cached)) return ok_status();
    log::get(kLoaderLogTarget)->warn("the cached installer {} does not match its checksum; downloading it again",
                                     path.string());
  }
  // The digest goes along with the download because nothing here hashes the new file afterwards.
  ZL_CHECK(download::download_file(client, url, path, expected_digest(checksum), nullptr, pause));
  return ok_status();
}

std::string duration_text(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  // Minutes are used only when they come out even: 600 seconds reads "10 minutes", 90 seconds
  // stays "90 seconds".
  if (seconds >= 60 && seconds % 60 == 0) return fmt::format("{} minutes", seconds / 60);
  return fmt::format("{} seconds", seconds);
}

Status store_profile(const fs::path& target, std::string_view body) {
  std::error_code ec;
  // The version's folder may not exist yet; one that is already there is not an error.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return LauncherError::from_error_code(ec);
  // The atomic write matters because install_fabric_or_quilt takes any entry at this path as
  // installed: a half-written profile would be accepted by the next launch.
  return platform::write_file_atomically(target, body, platform::Sync::Data);
}

}  // namespace

// The version ends up in profile ids, file names and addresses, so it has to stay a single path
// component. Slashes, blanks and non-ASCII characters are outside the allowed set, and ".." is
// refused anywhere, so "1..2" fails although each character is allowed.
Status check_loader_version(LoaderKind kind, std::string_view version) {
  // "." alone would name the folder itself.
  bool plain = !version.empty() && version != "." && version.find("..") == std::string_view::npos;
  for (const char c : version) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '+' || c == '-';
    plain = plain && allowed;
  }
  if (plain) return ok_status();
  // The refused text may contain control characters or quotes, so it is shown in quoted, escaped
  // form.
  return LauncherError::message(fmt::format(
      "The {} loader version {} is not a plain version (letters, digits and . _ + - only), so it was refused.",
      loader_kind_text(kind), quoted_escaped(version)));
}

std::string last_lines(std::string_view bytes, std::size_t count) {
  // The views in kept point into this string, so it has to live until the result is put together.
  const std::string text = utf8_lossy(bytes);
  std::vector<std::string_view> kept;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t feed = rest.find('\n');
    // For a last line without a line feed the search gives npos, and substr then takes all that is
    // left.
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    // This is a view into the same line, so its end minus the line's start is the length to keep.
    // For two blanks, "at Main" and a carriage return that is 2 + 7 = 9 characters, indentation
    // included.
    const std::string_view trimmed = trim_unicode(line);
    // Blank lines are dropped before counting, so count refers to lines with text.
    if (trimmed.empty()) continue;
    // Trailing white space goes (a carriage return with it), leading stays.
    kept.push_back(line.substr(0, static_cast<size_t>(trimmed.data() + trimmed.size() - line.data())));
  }
  // With 20 lines kept and a count of 12 the output starts at index 8; with fewer lines than the
  // count it starts at 0.
  const size_t first = kept.size() > count ? kept.size() - count : 0;
  std::string out;
  for (size_t i = first; i < kept.size(); ++i) {
    if (i > first) out.push_back('\n');
    out.append(kept[i]);
  }
  return out;
}

Result<std::vector<LoaderEntry>> parse_loader_list(std::string_view bytes) {
  return json::read<std::vector<LoaderEntry>>(bytes);
}

Result<ProfileId> parse_profile_id(std::string_view bytes) { return json::read<ProfileId>(bytes); }

std::string launcher_profiles_stub_text() {
  // nlohmann's object keeps its keys in byte order and prints "{}" for an empty object.
  const nlohmann::json stub = {
      {"authenticationDatabase", nlohmann::json::object()},
      {"clientToken", ""},
      {"launcherVersion", {{"format", 21}, {"name", "Zarvo"}, {"profilesFormat", 2}}},
      {"profiles", nlohmann::json::object()},
      {"selectedProfile", ""},
      {"settings", nlohmann::json::object()},
  };
  return stub.dump(2);
}

// The Forge installer expects this file in the folder it installs into, so it has to be there
// before the installer starts.
Status write_launcher_profiles_stub(const fs::path& data_root) {
  const fs::path path = data_root / kStubFileName;
  // Whatever is there already (even a link or another kind of file) is kept.
  if (entry_exists(path)) return ok_status();
  return platform::write_file_atomically(path, launcher_profiles_stub_text(), platform::Sync::None);
}

// Forge puts the game version in both folder and file name: 1.20.1 with 47.2.0 gives
// forge-1.20.1-47.2.0-installer.jar. NeoForge uses its own version alone:
// neoforge-21.1.77-installer.jar. The address gets encoded segments, while the returned file name
// stays plain because it names the file in the cache.
InstallerLocation forge_installer_location(LoaderKind kind, const Endpoints& endpoints,
                                           const std::string& game_version, const std::string& loader_version) {
  const std::string game = http::encode_path_segment(game_version);
  const std::string loader = http::encode_path_segment(loader_version);
  if (kind == LoaderKind::NeoForge) {
    std::string file = fmt::format("neoforge-{}-installer.jar", loader_version);
    // The address is built before file is moved into the result; the other order would encode an
    // emptied name.
    std::string url = fmt::format("{}/releases/net/neoforged/neoforge/{}/{}", endpoints.neoforge_maven, loader,
                                  http::encode_path_segment(file));
    return {std::move(url), std::move(file)};
  }
  std::string file = fmt::format("forge-{}-{}-installer.jar", game_version, loader_version);
  std::string url = fmt::format("{}/net/minecraftforge/forge/{}-{}/{}", endpoints.forge_maven, game, loader,
                                http::encode_path_segment(file));
  return {std::move(url), std::move(file)};
}

std::optional<std::string> find_installed_forge_version(const fs::path& versions, LoaderKind kind,
                                                        const std::string& game_version,
                                                        const std::string& loader_version) {
  const std::string_view prefix = forge_prefix(kind);
  // The usual profile names are tried first, so a normal installation is found without listing the
  // folder. For Forge 47.2.0 on 1.20.1 they are "47.2.0", "1.20.1-forge-47.2.0", "forge-47.2.0"
  // and "1.20.1-forge47.2.0".
  const std::string candidates[] = {
      loader_version,
      fmt::format("{}-{}-{}", game_version, prefix, loader_version),
      fmt::format("{}-{}", prefix, loader_version),
      fmt::format("{}-{}{}", game_version, prefix, loader_version),
  };
  for (const std::string& id : candidates) {
    if (is_installed_profile(versions, id, game_version)) return id;
  }

  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  // A versions folder that does not exist yet means that nothing is installed; it is not an error.
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = utf8_lossy(it->path().filename().native());
    const std::string lower = ascii_lower(name);
    if (lower.find(prefix) == std::string::npos) continue;
    // "neoforge" contains "forge", so the test above lets NeoForge profiles through in a search
    // for Forge; they are sorted out here.
    if (kind == LoaderKind::Forge && lower.find("neoforge") != std::string::npos) continue;
    if (!names_whole_version(name, lower, prefix, loader_version)) continue;
    // The name alone is not enough: the profile is read as well, and its parent must be the wanted
    // game version. This comes last because it opens a file, while the tests above only compare
    // text.
    if (is_installed_profile(versions, name, game_version)) return name;
  }
  return std::nullopt;
}

Result<std::string> pick_loader_version(std::string_view base, const std::string& game_version, LoaderKind kind,
                                        const http::Client& client, const download::Pause& pause) {
  const std::string url = fmt::format("{}/versions/loader/{}", base, http::encode_path_segment(game_version));
  ZL_TRY(std::string body, download::fetch_bytes(client, url, pause));
  // The list is parsed separately from the request so that the message can name the address whose
  // answer could not be read.
  auto list = parse_loader_list(body);
  if (!list.ok()) {
    return LauncherError::message(fmt::format("{} returned unexpected JSON: {}", url, list.error().description()));
  }
  if (list->empty()) {
    return LauncherError::message(
        fmt::format("{} has no loader builds for Minecraft {}.", loader_kind_text(kind), game_version));
  }
  // The first stable build in the service's own order is taken; versions are not compared here.
  for (const LoaderEntry& entry : *list) {
    if (entry.loader.stable) return entry.loader.version;
  }
  // No build is marked stable, so the first one is used. The list cannot be empty at this point.
  return list->front().loader.version;
}

Result<std::string> install_fabric_or_quilt(LoaderKind kind, const std::optional<std::string>& loader_version,
                                            const std::string& game_version, const LauncherPaths& paths,
                                            const http::Client& client, const Endpoints& endpoints,
                                            InstallReporter& reporter, const LoaderRunOptions& options) {
  const MetadataService service = metadata_service(kind, endpoints);
  std::string version;
  // A blank version counts as not given, and the service is asked for one. That request is made on
  // each such launch, even when the loader is already installed.
  if (auto given = trimmed_nonempty(loader_version)) {
    version = std::move(*given);
  } else {
    ZL_TRY(version, pick_loader_version(service.base, game_version, kind, client, options.pause));
  }
  // Also a version the service picked: it becomes a folder name and part of an address.
  ZL_CHECK(check_loader_version(kind, version));

  // For Fabric 0.15.7 on 1.20.1 this gives "fabric-loader-0.15.7-1.20.1", which lets an installed
  // loader be recognised before its profile is requested.
  const std::string computed_id = fmt::format("{}-{}-{}", service.loader_name, version, game_version);
  ZL_TRY(const fs::path computed_path, version_json_path(paths.versions, computed_id));
  // The entry's presence is enough here; unlike on the Forge route, its content is not read.
  if (entry_exists(computed_path)) return computed_id;

  report_install_progress(reporter, fmt::format("Installing {} loader {}…", loader_kind_text(kind), version));
  const std::string url = fmt::format("{}/versions/loader/{}/{}/profile/json", service.base,
                                      http::encode_path_segment(game_version), http::encode_path_segment(version));
  ZL_TRY(std::string body, download::fetch_bytes(client, url, options.pause));
  // Parsed before anything is written, so an answer that is not a profile leaves nothing on disk.
  // Only the id is read from it; the body is stored unchanged.
  auto profile = parse_profile_id(body);
  if (!profile.ok()) {
    return LauncherError::message(fmt::format("{} returned a loader profile that could not be parsed: {}",
                                              loader_kind_text(kind), profile.error().description()));
  }
  std::string id(trim_unicode(profile->id));
  // A profile with a blank id is stored under the computed one.
  if (id.empty()) id = computed_id;

  // The path is worked out again because the profile's own id can differ from the computed one;
  // the id returned must name the place that was written.
  ZL_TRY(const fs::path target, version_json_path(paths.versions, id));
  ZL_CHECK(store_profile(target, body));
  return id;
}

Result<std::string> install_forge_loader(LoaderKind kind, const std::optional<std::string>& loader_version,
                                         const std::string& game_version, const std::string& java,
                                         const LauncherPaths& paths, const http::Client& client,
                                         const Endpoints& endpoints, InstallReporter& reporter,
                                         const LoaderRunOptions& options) {
  const std::string_view kind_text = loader_kind_text(kind);
  const auto version = trimmed_nonempty(loader_version);
  // This route has no service lookup for a default version, so a missing or blank one ends it
  // before any request.
  if (!version) {
    return LauncherError::message(fmt::format(
        "The manifest selects the {} loader but does not say which version, so it cannot be installed. Set "
        "modpack.loader.version (for example \"47.2.0\").",
        kind_text));
  }
  ZL_CHECK(check_loader_version(kind, *version));
  // An installed profile ends the work here, with no request and no need for Java.
  if (auto installed = find_installed_forge_version(paths.versions, kind, game_version, *version)) return *installed;

  const InstallerLocation location = forge_installer_location(kind, endpoints, game_version, *version);
  // The file name carries the loader version, so installers of different versions do not replace
  // each other in the cache.
  const fs::path installer = paths.cache / location.file_name;
  report_install_progress(reporter, fmt::format("Downloading the {} installer…", kind_text));
  // Checked before every run: the checksum comes fresh from the repository,
  // and a cached installer is hashed against it.
  ZL_TRY(const PublishedChecksum checksum, published_checksum(kind, location.url, client, options.pause));
  // This has to succeed before the run below; any failure returns from here and Java is not
  // started.
  ZL_CHECK(ensure_verified_installer(client, location.url, installer, checksum, options.pause));
  ZL_CHECK(write_launcher_profiles_stub(paths.root));

  report_install_progress(reporter, fmt::format("Running the {} installer — this happens only once…", kind_text));
  platform::CaptureLimits limits;
  limits.time_limit = options.installer_time_limit;
  limits.output_cap = kInstallerOutputTail;
  // The messages below quote the last lines of the output, so when it exceeds the cap the end has
  // to be kept, not the beginning.
  limits.keep_tail = true;
  limits.environment = options.environment;
  // The data root is passed as the folder to install into, which is why the new profile is later
  // looked for in paths.versions.
  auto run = platform::run_captured(java, {"-jar", installer.string(), "--installClient", paths.root.string()}, limits,
                                    paths.root);
  if (!run.ok()) {
    return LauncherError::message(fmt::format("Could not start Java to run the {} installer ({}): {}", kind_text,
                                              java, run.error().display()));
  }
  const std::string& err_tail = run->err;
  std::string tail = last_lines(err_tail, 12);
  // Standard output is quoted when standard error held nothing but blank lines.
  if (tail.empty()) tail = last_lines(run->out, 12);
  // Tested before the exit code, so a run that was cut off is reported as a timeout and not as a
  // failed installer.
  if (run->timed_out) {
    return LauncherError::message(fmt::format("The {} {} installer did not finish within {} and was stopped.\n{}",
                                              kind_text, *version, duration_text(options.installer_time_limit), tail));
  }
  if (run->exit_code != 0) {
    return LauncherError::message(fmt::format("The {} {} installer failed.\n{}", kind_text, *version, tail));
  }
  report_install_line(reporter, last_lines(run->out, 6));

  // An exit code of 0 does not prove that a profile was written, and its name is the installer's
  // choice, so the same search as before the run has to find it and supply the id.
  if (auto installed = find_installed_forge_version(paths.versions, kind, game_version, *version)) return *installed;
  return LauncherError::message(fmt::format(
      "The {} installer finished but no version profile for {} appeared in {}. Run the official installer manually "
      "and point it at that folder.",
      kind_text, *version, paths.versions.string()));
}

Result<std::string> install_loader(LoaderKind kind, const std::optional<std::string>& loader_version,
                                   const std::string& game_version, const std::string& java,
                                   const LauncherPaths& paths, const http::Client& client,
                                   const Endpoints& endpoints, InstallReporter& reporter,
                                   const LoaderRunOptions& options) {
  switch (kind) {
    case LoaderKind::Vanilla:
      // The plain game's profile id is the game version itself, so a given loader version is
      // ignored.
      return game_version;
    case LoaderKind::Fabric:
    case LoaderKind::Quilt:
      return install_fabric_or_quilt(kind, loader_version, game_version, paths, client, endpoints, reporter,
                                     options);
    case LoaderKind::Forge:
    case LoaderKind::NeoForge:
      // Only this route uses the Java path, to run the installer.
      return install_forge_loader(kind, loader_version, game_version, java, paths, client, endpoints, reporter,
                                  options);
  }
  // Reached only by a value outside the listed kinds; it is then handled like Vanilla.
  return game_version;
}

}  // namespace zl::core
