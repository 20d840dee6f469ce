// The loader step of an installation: makes sure a version file for the
// launch's mod loader exists under the versions folder and gives its id.
// Fabric and Quilt profiles come ready-made from their metadata services;
// Forge and NeoForge are installed by running their official installer once,
// after checking it against the checksum its repository publishes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/download.hpp"
#include "core/install/install_progress.hpp"
#include "core/install/loader_kind.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "platform/process_environment.hpp"
#include "json/record.hpp"
#include "paths.hpp"
#include "platform/http.hpp"

namespace zl::core {

inline constexpr const char* kLoaderLogTarget = "zarvo_launcher_lib::core::loader";

// An installer that has not finished by then is taken as hung and stopped,
// so a stuck installer never holds the launcher busy.
inline constexpr std::chrono::milliseconds kInstallerTimeLimit = std::chrono::minutes(15);
// Of each installer output stream only the end is kept: enough for its last lines.
inline constexpr std::size_t kInstallerOutputTail = 256 * 1024;

struct LoaderVersion {
  std::string version;
  bool stable = false;
};
constexpr auto describe_json(json::Tag<LoaderVersion>) {
  using namespace json;
  return record<LoaderVersion>("struct LoaderVersion", required("version", &LoaderVersion::version),
                               defaulted("stable", &LoaderVersion::stable));
}

// One element of a metadata service's loader list.
struct LoaderEntry {
  LoaderVersion loader;
};
constexpr auto describe_json(json::Tag<LoaderEntry>) {
  using namespace json;
  return record<LoaderEntry>("struct LoaderEntry", required("loader", &LoaderEntry::loader));
}

// The one field of a loader profile that is read; the rest is stored as received.
struct ProfileId {
  std::string id;
};
constexpr auto describe_json(json::Tag<ProfileId>) {
  using namespace json;
  return record<ProfileId>("struct ProfileId", defaulted("id", &ProfileId::id));
}

// How the step waits and how long an installer may run (tests shorten both).
struct LoaderRunOptions {
  download::Pause pause = download::sleep_pause;
  std::chrono::milliseconds installer_time_limit = kInstallerTimeLimit;
  // What an installer runs in (the launcher's start environment).
  platform::SharedEnvironment environment{};
};

// The version id to launch for `kind`: the game version itself for vanilla,
// else the loader's installed (or newly installed) version id. `java` runs
// the Forge and NeoForge installers.
Result<std::string> install_loader(LoaderKind kind, const std::optional<std::string>& loader_version,
                                   const std::string& game_version, const std::string& java,
                                   const LauncherPaths& paths, const http::Client& client,
                                   const Endpoints& endpoints, InstallReporter& reporter,
                                   const LoaderRunOptions& options = {});

// The Fabric and Quilt branch.
Result<std::string> install_fabric_or_quilt(LoaderKind kind, const std::optional<std::string>& loader_version,
                                            const std::string& game_version, const LauncherPaths& paths,
                                            const http::Client& client, const Endpoints& endpoints,
                                            InstallReporter& reporter, const LoaderRunOptions& options = {});

// The first stable loader of the service's list for the game version, else
// its first loader. `base` is the service's origin and API path ("/v2").
Result<std::string> pick_loader_version(std::string_view base, const std::string& game_version, LoaderKind kind,
                                        const http::Client& client,
                                        const download::Pause& pause = download::sleep_pause);

// The Forge and NeoForge branch.
Result<std::string> install_forge_loader(LoaderKind kind, const std::optional<std::string>& loader_version,
                                         const std::string& game_version, const std::string& java,
                                         const LauncherPaths& paths, const http::Client& client,
                                         const Endpoints& endpoints, InstallReporter& reporter,
                                         const LoaderRunOptions& options = {});

// The id of an installed Forge or NeoForge profile of exactly this loader
// version whose parent is the game version: the usual ids first, then a scan
// of the versions folder for a name holding the version as a whole part.
std::optional<std::string> find_installed_forge_version(const std::filesystem::path& versions, LoaderKind kind,
                                                        const std::string& game_version,
                                                        const std::string& loader_version);

struct InstallerLocation {
  std::string url;
  std::string file_name;
};

// Where the repository keeps the installer of a (checked) loader version.
InstallerLocation forge_installer_location(LoaderKind kind, const Endpoints& endpoints,
                                           const std::string& game_version, const std::string& loader_version);

// Refuses a loader version that is not a plain word of letters, digits and
// "._+-", or that holds "..": it becomes part of file names and addresses.
Status check_loader_version(LoaderKind kind, std::string_view version);

// The last `count` non-blank lines of a program's output, trailing white
// space removed, joined by line feeds.
std::string last_lines(std::string_view bytes, std::size_t count);

Result<std::vector<LoaderEntry>> parse_loader_list(std::string_view bytes);
Result<ProfileId> parse_profile_id(std::string_view bytes);

// The "launcher_profiles.json" the installers insist on finding in the folder
// they install into; anything already there is left alone.
Status write_launcher_profiles_stub(const std::filesystem::path& data_root);

// The stub's exact text.
std::string launcher_profiles_stub_text();

}  // namespace zl::core
