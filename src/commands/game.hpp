// The game commands of the page: is a game running, stop it, and the play
// statistics, in the data root.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace zl {

struct AppState;

namespace commands {

// Whether a game runs, here or left by an earlier run (which is then adopted).
Result<nlohmann::json> game_running(AppState& state, const std::filesystem::path& data_root);

// Sends the game TERM; success also when there is nothing to stop.
Status stop_minecraft(AppState& state, const std::filesystem::path& data_root);

// The statistics in the data root; the settings are not read.
Result<nlohmann::ordered_json> get_stats(const std::filesystem::path& data_root);

}  // namespace commands
}  // namespace zl
