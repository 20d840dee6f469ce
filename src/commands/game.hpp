// The game commands of the page: is a game running, stop it, and the play
// statistics. Each looks up the data root afresh.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "core/sync/manifest.hpp"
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

inline constexpr const char* kBusyMessage = "The launcher is already busy updating or starting the game.";

// Brings the client folder (blank: the settings' one) in line with the
// manifest while holding the busy flag; answers with the SyncSummary.
Result<nlohmann::ordered_json> sync_client(AppState& state, const AppHandle& app, const sync::ClientManifest& manifest,
                                           const std::string& client_dir);

}  // namespace commands
}  // namespace zl
