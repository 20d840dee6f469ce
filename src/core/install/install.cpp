/*
 * Runs the installation steps strictly in turn and gathers their results into one plan. The game
 * version is resolved first and supplies the Java requirement; the Java found is passed to the
 * loader step, whose returned id decides which version the final client jar, main class, libraries
 * and assets are taken from. A failing step returns its error at once, so no partly filled plan
 * gets out. The overload taking the application state copies the host, sets the child environment
 * in it and hands over to the one that does the work.
 */
#include "core/install/install.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/install/install_assets.hpp"
#include "core/install/install_libraries.hpp"
#include "core/install/mojang.hpp"
#include "text.hpp"

namespace zl::core {

namespace fs = std::filesystem;

namespace {

// The launched version: the base itself when the loader step gave back its
// id, else the loader's version resolved through its own chain.
Result<VersionJson> final_version(const VersionJson& base, const std::string& game_version,
                                  const std::string& launch_id, const http::Client& client,
                                  const Endpoints& endpoints, const LauncherPaths& paths,
                                  const download::Pause& pause) {
  if (launch_id == game_version) return base;
  return resolve_version_chain(client, endpoints, paths, launch_id, pause);
}

// A main class that is missing and one made of white space alone are refused alike. Trimming
// serves the test only: a value such as " a.Main " passes and is returned with its spaces.
Result<std::string> main_class_of(const VersionJson& version, const std::string& launch_id) {
  if (!version.main_class || trim_unicode(*version.main_class).empty()) {
    return LauncherError::message(fmt::format(kNoMainClass, launch_id));
  }
  return *version.main_class;
}

// Appends the jar after the libraries, unless the same path is already listed; then it keeps its
// earlier place. The vector comes in by value so that the caller can move its own in.
std::vector<fs::path> with_client_jar(std::vector<fs::path> classpath, const fs::path& client_jar) {
  if (std::find(classpath.begin(), classpath.end(), client_jar) == classpath.end()) classpath.push_back(client_jar);
  return classpath;
}

}  // namespace

// The loader options and the pause keep their defaults here; the environment for child programs is
// filled in by the overload that has the application state.
InstallHost this_install_host(const fs::path& data_root, const std::optional<fs::path>& home) {
  InstallHost host;
  host.rules = this_rule_host();
  host.java = this_java_step_host(data_root, home);
  return host;
}

Result<LaunchPlan> install_for_launch(const std::optional<std::string>& loader_version,
                                      const std::optional<std::string>& java_path, const std::string& game_version,
                                      const http::Client& client, const Endpoints& endpoints,
                                      const LauncherPaths& paths, InstallReporter& reporter, LoaderKind loader_kind,
                                      const InstallHost& host) {
  const auto& pause = host.pause;
  // A stop asked for meanwhile ends the installation between two steps.
  const auto go_on = [&] { return install_stop_check(reporter); };
  report_install_progress(reporter, fmt::format(kCheckingVersion, game_version));
  ZL_TRY(const VersionJson base, resolve_version_chain(client, endpoints, paths, game_version, pause));
  ZL_CHECK(go_on());
  // Java is chosen from the base version's requirement, because the loader step below needs a Java
  // path before the loader's own version can be resolved.
  ZL_TRY(JavaInstallation java,
         resolve_launch_java(client, endpoints, paths, reporter, java_path, base.java_version, host.java));
  ZL_CHECK(go_on());
  // Only failure counts here: the returned path is dropped, and the plan takes the one from the
  // second call, made for the final version.
  ZL_CHECK(install_client_jar(client, endpoints, paths, base, pause));
  ZL_CHECK(go_on());
  ZL_TRY(const std::string launch_id, install_loader(loader_kind, loader_version, game_version, java.path, paths,
                                                     client, endpoints, reporter, host.loader));
  ZL_CHECK(go_on());
  ZL_TRY(VersionJson version, final_version(base, game_version, launch_id, client, endpoints, paths, pause));
  ZL_TRY(const fs::path client_jar, install_client_jar(client, endpoints, paths, version, pause));
  ZL_CHECK(go_on());
  // Checked ahead of libraries and assets, so a version without a main class fails before those
  // downloads begin.
  ZL_TRY(std::string main_class, main_class_of(version, launch_id));
  ZL_TRY(LibraryStage libraries,
         install_libraries(client, endpoints, paths, version, launch_id, reporter, host.rules, pause));
  ZL_CHECK(go_on());
  ZL_TRY(AssetStep assets, install_assets(version, paths, client, endpoints, reporter, pause));
  ZL_CHECK(go_on());

  // Moving `version` has to wait until here, because the library and asset steps above still read
  // it.
  LaunchPlan plan;
  plan.version = std::move(version);
  plan.version_id = launch_id;
  plan.main_class = std::move(main_class);
  plan.classpath = with_client_jar(std::move(libraries.classpath), client_jar);
  plan.natives_dir = std::move(libraries.natives_dir);
  plan.assets_root = std::move(assets.assets_root);
  plan.asset_index = std::move(assets.asset_index);
  plan.java = std::move(java);
  return plan;
}

Result<LaunchPlan> install_for_launch(const std::optional<std::string>& loader_version,
                                      const std::optional<std::string>& java_path, const std::string& game_version,
                                      AppState& state, const LauncherPaths& paths, InstallReporter& reporter,
                                      LoaderKind loader_kind, const InstallHost& host) {
  // The probes and installers run in the environment of every program the launcher starts.
  InstallHost in_state = host;
  // The caller's host is const, so a copy is changed. Environments already set in it are
  // overwritten; its other settings pass through.
  in_state.java.probe_limits.environment = state.child_environment;
  in_state.loader.environment = state.child_environment;
  return install_for_launch(loader_version, java_path, game_version, state.http_client, state.endpoints, paths,
                            reporter, loader_kind, in_state);
}

}  // namespace zl::core
