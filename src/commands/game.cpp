#include "commands/game.hpp"

#include <mutex>

#include "core/game_status.hpp"
#include "core/stats.hpp"
#include "state.hpp"

namespace zl::commands {

Result<nlohmann::json> game_running(AppState& state, const std::filesystem::path& data_root) {
  {
    // A game of our own answers at once; an adopted one is checked afresh below.
    std::lock_guard lock(state.game_mutex);
    if (state.game.running && !state.game.adopted) return nlohmann::json(true);
  }
  return nlohmann::json(game_is_running(state, data_root));
}

Status stop_minecraft(AppState& state, const std::filesystem::path& data_root) {
  return stop_game(state, data_root);
}

Result<nlohmann::ordered_json> get_stats(const std::filesystem::path& data_root) {
  return stats_to_json(load_stats(data_root));
}

}  // namespace zl::commands
