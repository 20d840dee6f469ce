/*
 * Answers the settings and folder requests as ordered JSON. A reset is a save of the defaults for
 * the data root, so both share one write path and one reply.
 */
#include "commands/settings_commands.hpp"

#include "paths.hpp"
#include "state.hpp"

namespace zl::commands {

nlohmann::ordered_json get_settings(AppState& state) { return settings_to_ordered_json(settings_snapshot(state)); }

Result<nlohmann::ordered_json> save_settings(AppState& state, const std::filesystem::path& data_root,
                                             Settings settings) {
  ZL_TRY(Settings saved, save_settings_file(state, data_root, std::move(settings)));
  // The reply shows what the save returned, since the argument has been moved from by now.
  return settings_to_ordered_json(saved);
}

Result<nlohmann::ordered_json> reset_settings(AppState& state, const std::filesystem::path& data_root) {
  return save_settings(state, data_root, settings_default(data_root));
}

Result<nlohmann::ordered_json> get_paths(AppState& state, const std::filesystem::path& data_root,
                                         const std::optional<std::string>& client_dir) {
  ZL_TRY(LauncherPaths paths, resolve_client_paths(state, data_root, client_dir));
  // A folder that cannot be ensured fails the request before its paths are reported.
  ZL_CHECK(ensure_launcher_dirs(paths));
  return paths_to_json(paths_info(paths));
}

}  // namespace zl::commands
