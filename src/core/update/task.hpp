// The launcher's self-update task: at start it looks for a newer release,
// downloads and verifies it in the background, and installs it and restarts
// unless a game runs or the launcher is busy; then the update waits for the
// next start. It reports on "launcher://update", in console lines and in the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "platform/http.hpp"
#include "core/update/client.hpp"
#include "core/update/updater_client.hpp"
#include "state.hpp"

namespace zl {

inline constexpr std::string_view kLauncherUpdateEvent = "launcher://update";

// Progress events at most this often, however small the chunks.
inline constexpr std::chrono::milliseconds kUpdateProgressInterval{140};
// A percentage log line only after a rise of this many points.
inline constexpr uint64_t kUpdatePercentStep = 20;

enum class UpdatePhase { Downloading, Installing, Done, Error };

// The JSON form: "downloading", "installing", "done", "error".
std::string_view update_phase_name(UpdatePhase phase);

// The payload of "launcher://update".
struct UpdateProgress {
  UpdatePhase phase = UpdatePhase::Downloading;
  std::optional<std::string> version;
  uint64_t downloaded_bytes = 0;
  uint64_t total_bytes = 0;  // 0 when unknown
  std::optional<std::string> message;
};

// Compact JSON with the keys phase, version, downloadedBytes, totalBytes, message in that order.
std::string update_progress_json(const UpdateProgress& progress);

// Sends the payload on "launcher://update"; a lost event is dropped.
void emit_update_progress(const AppHandle& app, const UpdateProgress& progress);

// The "done" payload: the update was downloaded but waits for the next start.
UpdateProgress update_done_payload(std::string version);

struct LauncherUpdateDeps {
  // Builds the update client from the compiled-in configuration.
  std::function<Result<update::UpdaterClient>()> build_client;
  // The monotonic clock that paces progress events; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Whether a game is running; when empty, the game status in AppState (a
  // game of ours whose end is still on its way counts as running) and the
  // game lock in `data_root` (a live game behind it is adopted).
  std::function<bool()> game_running;
  // Tests: runs in the default check between its look at a game of ours (and
  // its end) and its look at a game of an earlier run.
  std::function<void()> between_game_looks;
  std::filesystem::path data_root;
};

// The launcher's own wiring: the update client of `config` (start-up passes
// the compiled-in one) on the shared HTTP client, the steady clock, and the
// game check of the status and the game lock in the data root.
LauncherUpdateDeps launcher_update_deps(http::Client http, update::UpdaterConfig config,
                                        std::filesystem::path data_root);

// The whole update, start to restart. Never fails: it reports instead.
void run_launcher_update(const AppHandle& app, AppState& state, const LauncherUpdateDeps& deps);

// The set-up hook's step: runs the update as a detached task when the
// settings ask for automatic update checks. Returns whether it started.
bool start_launcher_update(const AppHandle& app, AppState& state, LauncherUpdateDeps deps);

}  // namespace zl
