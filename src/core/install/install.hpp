// The installation pipeline: everything a game version needs on disk before
// it can start, in a fixed order (version chain, Java, client jar, loader,
// libraries and natives, assets), and the plan the launch starts it from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/download.hpp"
#include "core/install/install_progress.hpp"
#include "core/install/java.hpp"
#include "core/install/loader.hpp"
#include "core/install/loader_kind.hpp"
#include "core/install/rules.hpp"
#include "core/install/runtime.hpp"
#include "core/install/version_json.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "paths.hpp"
#include "platform/http.hpp"
#include "state.hpp"

namespace zl::core {

inline constexpr const char* kCheckingVersion = "Checking Minecraft {}…";
inline constexpr const char* kNoMainClass = "Version {} does not declare a main class, so it cannot be launched.";

// What the launch starts: the merged version and the files the installation
// put in place for it.
struct LaunchPlan {
  VersionJson version;     // the version launched (the loader's merged over the game's)
  std::string version_id;  // the game version for vanilla, the loader's version id otherwise
  std::string main_class;  // as written (known not to be blank)
  std::vector<std::filesystem::path> classpath;  // libraries, then the client jar
  std::filesystem::path natives_dir;
  std::filesystem::path assets_root;
  std::string asset_index;
  JavaInstallation java;
};

// The machine and the waits, passed in so tests can give either platform's facts.
struct InstallHost {
  RuleHost rules;
  JavaStepHost java;
  LoaderRunOptions loader;
  download::Pause pause = download::sleep_pause;
};

InstallHost this_install_host(const std::filesystem::path& data_root,
                              const std::optional<std::filesystem::path>& home);

// Brings `game_version` (with its loader) onto the disk and returns the plan.
// The first failing step ends the installation with its own error; what was
// put in place before stays for the next launch.
Result<LaunchPlan> install_for_launch(const std::optional<std::string>& loader_version,
                                      const std::optional<std::string>& java_path, const std::string& game_version,
                                      const http::Client& client, const Endpoints& endpoints,
                                      const LauncherPaths& paths, InstallReporter& reporter, LoaderKind loader_kind,
                                      const InstallHost& host);

// The same with the application's shared client and endpoints.
Result<LaunchPlan> install_for_launch(const std::optional<std::string>& loader_version,
                                      const std::optional<std::string>& java_path, const std::string& game_version,
                                      AppState& state, const LauncherPaths& paths, InstallReporter& reporter,
                                      LoaderKind loader_kind, const InstallHost& host);

}  // namespace zl::core
