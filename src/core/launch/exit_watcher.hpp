// The end of a game this launcher started: wait for it, let its output
// drain, forget it and remove its lock, count the session, explain a crash,
// and tell the window "stopped" or "error". From the reap until that event
// the end is pending, so a launch records its game only after it, and the
// self-update and a quitting launcher wait for it. Whatever fails on the way
// (a throw, a file it cannot read), the status and the lock are cleared and
// the end is sent exactly once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app_handle.hpp"
#include "core/launch/game_output.hpp"
#include "platform/child_process.hpp"
#include "state.hpp"

namespace zl::core {

inline constexpr const char* kGameClosedText = "Minecraft закрыт.";
inline constexpr const char* kLostTrackText = "Потерян контроль над процессом Minecraft: {}";

// The points of the watcher's way a test may hold it at.
enum class ExitStep {
  Watching,  // before it waits for the game
  Reaped,    // the game has ended and been reaped; its output may still be draining
  Cleared,   // the status and the lock are cleared; the statistics and the event follow
};

// What the launch hands over once the game runs.
struct GameExitWatch {
  explicit GameExitWatch(platform::LongRunningChild game) : child(std::move(game)) {}
  platform::LongRunningChild child;
  std::shared_ptr<AppState> state;
  GameStatus game;  // as the launch recorded it: the watcher clears only this game's status and lock
  AppHandle app;
  std::filesystem::path root, logs, client;
  // Right after "running"; none when the game was stopped before "running" was said: no session to count.
  std::optional<std::chrono::steady_clock::time_point> session_start;
  std::chrono::system_clock::time_point game_start;     // right before the process started
  std::shared_ptr<LogSink> sink;
  std::shared_ptr<RecentLines> ring;
  std::unique_ptr<GameOutputReaders> readers;
  SecretMask mask;
  std::optional<std::filesystem::path> argument_file;  // removed once the game has ended
  std::chrono::milliseconds drain_limit = kOutputDrainLimit;
  std::function<void(ExitStep)> step_reached;  // for tests (one that throws plays a failing watcher)
};

// The watcher's body; returns when the end has been reported.
void watch_game_exit(GameExitWatch watch);

// Runs the watcher as a detached task; when no task can be started, here,
// returning once the game has ended and its end has gone out. `on_its_way`
// is called once the watcher is sure to run: its task started, or before it
// watches here.
void start_exit_watcher(GameExitWatch watch, const std::function<void()>& on_its_way);

}  // namespace zl::core
