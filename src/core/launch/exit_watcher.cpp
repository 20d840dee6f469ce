#include "core/launch/exit_watcher.hpp"

#include <fmt/format.h>

#include "core/launch/log_target.hpp"
#include "core/launch/crash_analysis.hpp"
#include "core/launch/game_status.hpp"
#include "core/launch/stats.hpp"
#include "events.hpp"
#include "platform/log.hpp"
#include "platform/no_throw.hpp"
#include "platform/tasks.hpp"

namespace zl::core {

namespace {


struct GameEnd {
  LaunchStatus status;
  std::string message;
  std::optional<int32_t> code;
};

// A step of the watcher's way that fails is logged, and the way goes on: the
// game's end is still sent, once, and its status and lock are still cleared.
template <typename Step>
void survive(std::string_view what, Step&& step) noexcept {
  platform::logging_failure(kLaunchLogTarget, spdlog::level::warn, what, std::forward<Step>(step));
}

// The game's exit status as the Part reads it; a wait that throws is a wait that failed.
Result<platform::ChildExit> wait_for_the_game(platform::LongRunningChild& child) {
  std::optional<Result<platform::ChildExit>> ended;
  if (auto failed = platform::catching([&] { ended.emplace(child.wait()); })) return std::move(*failed);
  return std::move(*ended);
}

// A crash told without its analysis: the first line of every crash message.
std::string crash_without_analysis(std::optional<int32_t> code) {
  return code ? fmt::format("Minecraft завершился с кодом {}.", *code) : std::string("Minecraft завершился аварийно.");
}

// What the window is told of the game's end: a stop or a clean exit, or why it failed.
GameEnd game_end(const GameExitWatch& watch, const Result<platform::ChildExit>& ended, bool stop_requested) {
  if (!ended.ok()) {
    if (stop_requested) return {LaunchStatus::Stopped, kGameClosedText, std::nullopt};
    const std::string why = ended.error().display();
    log::get(kLaunchLogTarget)->warn("lost track of the Minecraft process: {}", why);
    return {LaunchStatus::Error, fmt::format(kLostTrackText, why), std::nullopt};
  }
  const std::optional<int32_t> code = ended.value().exit_code;
  if (stop_requested || code == 0) return {LaunchStatus::Stopped, kGameClosedText, code};
  GameEnd end{LaunchStatus::Error, crash_without_analysis(code), code};
  survive("the exit watcher could not explain the crash", [&] {
    CrashInputs inputs;
    inputs.logs = watch.logs;
    inputs.client = watch.client;
    inputs.game_start = watch.game_start;
    inputs.output = watch.ring ? watch.ring->snapshot() : std::vector<std::string>{};
    inputs.exited = code.has_value();
    inputs.exit_status = code.value_or(0);
    inputs.mask = watch.mask;
    end.message = analyze_crash(inputs);
  });
  return end;
}

}  // namespace

void watch_game_exit(GameExitWatch watch) {
  // A test's hook, guarded here once: one that throws plays a watcher that fails at that point.
  const auto reached = [&](ExitStep step) {
    if (watch.step_reached) survive("the exit watcher's test hook failed", [&] { watch.step_reached(step); });
  };
  AppState& state = *watch.state;
  reached(ExitStep::Watching);
  const pid_t pid = watch.child.pid();
  const Result<platform::ChildExit> ended = wait_for_the_game(watch.child);
  const auto session_end = std::chrono::steady_clock::now();
  // From here on the end is pending, and every step may fail on its own: the
  // status and the lock are cleared and the end is sent, once, whatever failed.
  PendingGameEnd pending(state, watch.game);
  const auto prepare = [&](GameEnd end) {
    survive("the exit watcher could not prepare the end", [&] {
      pending.prepare([app = watch.app, end = std::move(end)]() mutable {
        emit_launch_state(app, end.status, std::move(end.message), end.code);
      });
    });
  };
  // Should even the telling fail, the end still goes out, as an end nobody asked for.
  prepare({LaunchStatus::Error, crash_without_analysis(std::nullopt), std::nullopt});
  reached(ExitStep::Reaped);

  survive("the exit watcher could not finish the game's output", [&] {
    if (watch.readers) watch.readers->finish(watch.drain_limit);
    if (watch.sink) {
      close_log_sink(*watch.sink);
      flush_log_batch(*watch.sink);
    }
  });
  survive("the exit watcher could not remove the argument file", [&] {
    if (!watch.argument_file) return;
    std::error_code ec;
    std::filesystem::remove(*watch.argument_file, ec);
  });

  // Forgotten first, so the game no longer counts as running while the rest is done;
  // a launch meanwhile waits for the end below.
  pending.clear_status();
  survive("the exit watcher could not remove the game lock", [&] {
    remove_game_lock_if(watch.root, [&](const GameLock& lock) {
      return lock.pid == static_cast<uint32_t>(pid) && lock.proc_start == watch.game.start_time;
    });
  });
  reached(ExitStep::Cleared);
  // A game stopped before it was said to run played no session.
  if (watch.session_start) {
    survive("the exit watcher could not count the session",
            [&] { record_play_session(watch.root, session_end - *watch.session_start); });
  }
  const bool stop_requested = state.stop_requested.exchange(false);
  survive("the exit watcher could not tell how the game ended",
          [&] { prepare(game_end(watch, ended, stop_requested)); });
  pending.report();
}

void start_exit_watcher(GameExitWatch watch, const std::function<void()>& on_its_way) {
  auto held = std::make_shared<GameExitWatch>(std::move(watch));
  const auto failed = platform::catching([&] {
    tasks::spawn([held] {
      // Nothing may escape a task; the watcher clears and reports on its own whatever fails on its way.
      platform::logging_throws("the exit watcher failed", [&] { watch_game_exit(std::move(*held)); });
    });
  });
  on_its_way();
  if (!failed) return;
  // With no task of its own the game is watched here, until it ends, so that its end still goes out.
  platform::log_failure(kLaunchLogTarget, spdlog::level::warn,
                        "the exit watcher could not start on its own, so the launch watches its game", *failed);
  platform::logging_throws("the exit watcher failed", [&] { watch_game_exit(std::move(*held)); });
}

}  // namespace zl::core
