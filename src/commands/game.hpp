// The game commands of the page: is a game running, stop it, and the play
// statistics, in the data root.
#pragma once

#include <filesystem>
#include <string>

#include <memory>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "core/launch/launch_request.hpp"

#include "app_handle.hpp"
#include "core/sync/manifest.hpp"
#include "error.hpp"

namespace zl {

struct AppState;
class StoppableWork;

namespace commands {

// Whether a game runs, here or left by an earlier run (which is then adopted).
Result<nlohmann::json> game_running(AppState& state, const std::filesystem::path& data_root);

// Installs and starts the game; answers once it runs or could not be started.
// `work` is the launch as "Стоп" sees it, registered when it was asked for.
Status launch_minecraft(const std::shared_ptr<AppState>& state, const std::filesystem::path& data_root,
                        const AppHandle& app, const std::shared_ptr<StoppableWork>& work, const LaunchOptions& options);

// Sends the game TERM; success also when there is nothing to stop.
Status stop_minecraft(AppState& state, const std::filesystem::path& data_root);

// The statistics in the data root; the settings are not read.
Result<nlohmann::ordered_json> get_stats(const std::filesystem::path& data_root);

inline constexpr const char* kBusyMessage = "The launcher is already busy updating or starting the game.";

// Brings the client folder (blank: the settings' one) in line with the
// manifest while holding the busy flag; answers with the SyncSummary.
Result<nlohmann::ordered_json> sync_client(AppState& state, const std::filesystem::path& data_root, const AppHandle& app,
                                           const std::shared_ptr<StoppableWork>& work,
                                           const sync::ClientManifest& manifest, const std::string& client_dir);

}  // namespace commands
}  // namespace zl
