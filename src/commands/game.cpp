#include "commands/game.hpp"

#include <mutex>

#include "core/game_status.hpp"
#include "core/stats.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace zl::commands {

Result<nlohmann::json> game_running(AppState& state) {
  {
    // A game of our own answers at once; an adopted one is checked afresh below.
    std::lock_guard lock(state.game_mutex);
    if (state.game.running && !state.game.adopted) return nlohmann::json(true);
  }
  ZL_TRY(LauncherPaths paths, resolve_client_paths(state, std::nullopt));
  return nlohmann::json(game_is_running(state, paths.root));
}

Status stop_minecraft(AppState& state) {
  ZL_TRY(LauncherPaths paths, resolve_client_paths(state, std::nullopt));
  return stop_game(state, paths.root);
}

Result<nlohmann::ordered_json> get_stats() {
  ZL_TRY(LauncherPaths paths, build_launcher_paths(std::nullopt));
  return stats_to_json(load_stats(paths.root));
}

}  // namespace zl::commands
