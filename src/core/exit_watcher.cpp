/*
 * Waits on a background task for the game process to end, then winds down what belonged to it and
 * tells the window how it ended. The order matters: output is drained before the log closes, the
 * status and lock are cleared before the play session is recorded, and the end is sent last. A
 * failed exit goes through crash analysis to get its message.
 */
#include "core/exit_watcher.hpp"

#include <fmt/format.h>

#include "core/crash_analysis.hpp"
#include "core/game_status.hpp"
#include "core/stats.hpp"
#include "events.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"

namespace zl::core {

namespace {

constexpr const char* kTarget = "zarvo_launcher_lib::core::launch";

struct GameEnd {
  LaunchStatus status;
  std::string message;
  std::optional<int32_t> code;
};

// What the window is told of the game's end: a stop or a clean exit, or why it failed.
GameEnd game_end(const GameExitWatch& watch, const Result<platform::ChildExit>& ended, bool stop_requested) {
  if (!ended.ok()) {
    if (stop_requested) return {LaunchStatus::Stopped, kGameClosedText, std::nullopt};
    const std::string why = ended.error().display();
    log::get(kTarget)->warn("lost track of the Minecraft process: {}", why);
    return {LaunchStatus::Error, fmt::format(kLostTrackText, why), std::nullopt};
  }
  const std::optional<int32_t> code = ended.value().exit_code;
  // A missing exit code does not equal 0, so a game that ended without one is analysed as a crash
  // unless a stop was requested.
  if (stop_requested || code == 0) return {LaunchStatus::Stopped, kGameClosedText, code};
  CrashInputs inputs;
  inputs.logs = watch.logs;
  inputs.client = watch.client;
  inputs.game_start = watch.game_start;
  inputs.output = watch.ring ? watch.ring->snapshot() : std::vector<std::string>{};
  // Without an exit code the status below is a mere 0, so this flag must be checked before reading
  // it.
  inputs.exited = code.has_value();
  inputs.exit_status = code.value_or(0);
  inputs.mask = watch.mask;
  std::string message;
  try {
    message = analyze_crash(inputs);
  } catch (...) {
    message = inputs.exited ? fmt::format("Minecraft завершился с кодом {}.", inputs.exit_status)
                            : std::string("Minecraft завершился аварийно.");
  }
  return {LaunchStatus::Error, std::move(message), code};
}

}  // namespace

void watch_game_exit(GameExitWatch watch) {
  const auto reached = [&](ExitStep step) {
    if (watch.step_reached) watch.step_reached(step);
  };
  reached(ExitStep::Watching);
  const pid_t pid = watch.child.pid();
  const Result<platform::ChildExit> ended = watch.child.wait();
  // Measured right after the wait, so draining the output does not lengthen the session.
  const auto session = std::chrono::steady_clock::now() - watch.session_start;
  AppState& state = *watch.state;
  PendingGameEnd pending(state, watch.game);
  reached(ExitStep::Reaped);

  if (watch.readers) watch.readers->finish(watch.drain_limit);
  if (watch.sink) {
    close_log_sink(*watch.sink);
    flush_log_batch(*watch.sink);
  }
  if (watch.argument_file) {
    std::error_code ec;
    std::filesystem::remove(*watch.argument_file, ec);
  }

  // Forgotten first, so the game no longer counts as running while the rest is done;
  // a launch meanwhile waits for the end below.
  pending.clear_status();
  // Both pid and start time must match, so a lock that names another game stays, even if the pid
  // was reused.
  remove_game_lock_if(watch.root, [&](const GameLock& lock) {
    return lock.pid == static_cast<uint32_t>(pid) && lock.proc_start == watch.game.start_time;
  });
  reached(ExitStep::Cleared);
  record_play_session(watch.root, session);
  // Reading and resetting in one step keeps this stop request from marking a later game's crash as
  // a stop.
  const bool stop_requested = state.stop_requested.exchange(false);
  GameEnd end = game_end(watch, ended, stop_requested);
  pending.report([&] { emit_launch_state(watch.app, end.status, std::move(end.message), end.code); });
}

void start_exit_watcher(GameExitWatch watch) {
  // The shared pointer keeps the closure copyable even if the watch itself can only be moved.
  auto held = std::make_shared<GameExitWatch>(std::move(watch));
  tasks::spawn([held] {
    try {
      watch_game_exit(std::move(*held));
    } catch (...) {
      // Nothing may escape a task; the status stays as it was.
    }
  });
}

}  // namespace zl::core
