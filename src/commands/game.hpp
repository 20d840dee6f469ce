// The game commands of the page: is a game running, stop it, and the play
// statistics. Each looks up the data root afresh.
#pragma once

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace zl {

struct AppState;

namespace commands {

// Whether a game runs, here or left by an earlier run (which is then adopted).
Result<nlohmann::json> game_running(AppState& state);

// Sends the game TERM; success also when there is nothing to stop.
Status stop_minecraft(AppState& state);

// The statistics in the data root; the settings are not read.
Result<nlohmann::ordered_json> get_stats();

}  // namespace commands
}  // namespace zl
