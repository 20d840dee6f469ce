/*
 * Connects the game commands to the core code that launches, stops, counts and syncs. Most bodies
 * only pass on the state and data root; sync_client does more, since it must hold the busy guard,
 * prepare the folders, report progress and log the outcome. A Result or Status returned here
 * becomes the page's answer.
 */
#include "commands/game.hpp"

#include <mutex>

#include "core/launch/game_launch.hpp"
#include "core/launch/game_status.hpp"
#include "core/launch/stats.hpp"
#include "core/sync/sync.hpp"
#include "json/write.hpp"
#include "paths.hpp"
#include "platform/log.hpp"
#include "platform/os.hpp"
#include "state.hpp"
#include "text.hpp"

namespace zl::commands {

// The lock covers only the two flags and ends with the inner block, so game_is_running is not
// called under it.
Result<nlohmann::json> game_running(AppState& state, const std::filesystem::path& data_root) {
  {
    // A game of our own answers at once; an adopted one is checked afresh below.
    std::lock_guard lock(state.game_mutex);
    if (state.game.running && !state.game.adopted) return nlohmann::json(true);
  }
  return nlohmann::json(game_is_running(state, data_root));
}

// The state goes on as a shared pointer, so launch code can keep it alive after this command
// returns; the work is lent by reference for the call.
Status launch_minecraft(const std::shared_ptr<AppState>& state, const std::filesystem::path& data_root,
                        const AppHandle& app, const std::shared_ptr<StoppableWork>& work, const LaunchOptions& options) {
  return core::launch_game(state, app, options, core::system_launch_environment(*state, data_root, home_folder()),
                           *work);
}

Status stop_minecraft(AppState& state, const std::filesystem::path& data_root) {
  return stop_game(state, data_root);
}

Result<nlohmann::ordered_json> get_stats(const std::filesystem::path& data_root) {
  return stats_to_json(load_stats(data_root));
}

Result<nlohmann::ordered_json> sync_client(AppState& state, const std::filesystem::path& data_root, const AppHandle& app,
                                           const std::shared_ptr<StoppableWork>& stoppable,
                                           const sync::ClientManifest& manifest, const std::string& client_dir) {
  StoppableWork& work = *stoppable;
  // Declared before the busy guard, so it is destroyed after it. It also covers the early returns,
  // including the busy refusal.
  const FinishWorkOnReturn finish{work};
  BusyGuard busy(state);
  if (!busy.taken()) return LauncherError::message(kBusyMessage);
  // A failure here or in the folder check returns before any progress event is sent; the page
  // learns of it from the rejection alone.
  ZL_TRY(LauncherPaths paths, resolve_client_paths(state, data_root, client_dir));
  ZL_CHECK(ensure_launcher_dirs(paths));

  const auto log = log::get("zarvo_launcher_lib::commands::game");
  log->info("syncing {} v{} ({} files) into {}", manifest.modpack.id, manifest.modpack.version,
            manifest.files.size(), utf8_lossy(paths.client.native()));
  const sync::SyncHost host = sync::sync_host_for(os::this_os());
  sync::SyncOptions options;
  // Captures the work by reference, which holds because run_sync is called within this frame.
  options.stop_requested = [&work] { return work.stop_requested(); };
  auto summary = sync::run_sync(state.http_client, app, manifest, paths.client, host, options);
  if (!summary) {
    // The text is taken first because the error itself is moved out in the return below. It feeds
    // both the progress event and the log.
    const std::string text = summary.error().display();
    sync::emit_sync_progress(app, sync::sync_error_progress(manifest, host, text));
    log->error("sync failed: {}", text);
    return std::move(summary).error();
  }
  log->info("sync finished: {} downloaded, {} verified, {} removed, {} skipped", summary->downloaded,
            summary->verified, summary->removed, summary->skipped);
  return json::to_json(*summary);
}

}  // namespace zl::commands
