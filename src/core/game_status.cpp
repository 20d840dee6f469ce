#include "core/game_status.hpp"

#include <signal.h>

#include <mutex>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace zl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLaunchTarget = "zarvo_launcher_lib::core::launch";

GameStatus status_snapshot(AppState& state) {
  std::lock_guard lock(state.game_mutex);
  return state.game;
}

bool same_adopted_game(const GameStatus& now, const GameStatus& seen) {
  return now.running && now.adopted && now.pid == seen.pid && now.start_time == seen.start_time;
}

void record_own_game(AppState& state, std::optional<uint32_t> pid, StoppableWork* launch, const ProcessFacts& facts) {
  // Our own child is not reaped before its watcher waits for it, so its start time is still there to read.
  std::optional<uint64_t> start;
  if (pid) start = facts.start_time(static_cast<pid_t>(*pid));
  {
    std::lock_guard lock(state.game_mutex);
    state.game = GameStatus{pid, true, false, start};
    if (launch) launch->started_the_game = true;
  }
  state.stop_requested.exchange(false);
}

}  // namespace

void mark_game_running(AppState& state, std::optional<uint32_t> pid, const ProcessFacts& facts) {
  record_own_game(state, pid, nullptr, facts);
}

void mark_game_running(AppState& state, std::optional<uint32_t> pid, StoppableWork& launch, const ProcessFacts& facts) {
  record_own_game(state, pid, &launch, facts);
}

void adopt_running_game(AppState& state, const GameProcess& game) {
  {
    std::lock_guard lock(state.game_mutex);
    state.game = GameStatus{static_cast<uint32_t>(game.pid), true, true, game.start};
  }
  state.stop_requested.exchange(false);
}

std::optional<uint32_t> running_game_pid(AppState& state) { return status_snapshot(state).pid; }

void clear_game_status(AppState& state) {
  std::lock_guard lock(state.game_mutex);
  state.game = GameStatus{};
}

void clear_game_status_reporting(AppState& state, const std::function<void()>& report) {
  std::lock_guard lock(state.game_mutex);
  state.game = GameStatus{};
  report();
}

bool game_status_running(AppState& state, const fs::path& root, const ProcessFacts& facts) {
  const GameStatus seen = status_snapshot(state);
  if (!seen.running) return false;
  // An own game has its exit watcher; an adopted one has nobody to notice its end.
  if (!seen.adopted) return true;
  if (seen.pid && seen.start_time &&
      game_process_alive(GameProcess{static_cast<pid_t>(*seen.pid), *seen.start_time}, facts)) {
    return true;
  }
  {
    std::lock_guard lock(state.game_mutex);
    // Something else (a launch, a stop) changed the status meanwhile: its word counts.
    if (!same_adopted_game(state.game, seen)) return state.game.running;
    state.game = GameStatus{};
  }
  remove_game_lock_if(root, [&](const GameLock& lock) {
    return seen.pid && lock.pid == *seen.pid && lock.proc_start == seen.start_time;
  });
  return false;
}

bool game_is_running(AppState& state, const fs::path& root, const ProcessFacts& facts) {
  if (game_status_running(state, root, facts)) return true;
  const auto lock = read_game_lock(root);
  if (!lock) return false;
  if (const auto game = live_game_of(*lock, facts)) {
    {
      std::lock_guard guard(state.game_mutex);
      // A game recorded meanwhile (a launch that just started one) is not overwritten.
      if (state.game.running) return true;
    }
    adopt_running_game(state, *game);
    return true;
  }
  remove_game_lock_if(root, [&](const GameLock& now) { return now == *lock; });
  return false;
}

Status stop_game(AppState& state, const fs::path& root, const ProcessFacts& facts) {
  {
    // Decided under the status mutex, so a launch that records its game right now either sees this
    // request or its game is seen here.
    std::lock_guard lock(state.game_mutex);
    // A launch or sync asked for ends itself, and a launch stops a game it has just started: the
    // status and the lock it may be writing this moment are its own, never cleared from here.
    if (!state.game.running && request_work_stop(state)) return ok_status();
    // A game whose launch has not reported it running yet: that launch stops it and reports "stopped".
    if (state.game.running && !state.game.adopted && request_work_stop(state, true)) return ok_status();
  }
  const GameStatus status = status_snapshot(state);
  std::optional<uint32_t> pid = status.pid;
  std::optional<process::StartTime> start = status.start_time;
  // The pid came from the lock, or belongs to an adopted game: no watcher of ours will clear the status.
  const bool own_child = pid.has_value() && !status.adopted;
  if (!pid) {
    const auto lock = read_game_lock(root);
    if (!lock) {
      clear_game_status(state);
      remove_game_lock(root);
      return ok_status();
    }
    pid = lock->pid;
    const auto game = live_game_of(*lock, facts);
    start = game ? std::optional<process::StartTime>(game->start) : std::nullopt;
  }

  state.stop_requested.store(true);

  // A pid that is out of range, ours, or no longer the recorded process is
  // never signalled: it is treated as a game that already exited.
  process::SignalResult result{process::SignalOutcome::Gone, 0};
  const auto target = process::validated_pid(*pid, facts.own_pid);
  if (target && start) result = facts.signal(*target, *start, SIGTERM);
  if (result.outcome == process::SignalOutcome::Failed) {
    return LauncherError::message(
        fmt::format(kStopFailedText, *pid, LauncherError::from_errno(result.error).display()));
  }
  const bool delivered = result.outcome == process::SignalOutcome::Sent;
  if (!delivered) {
    log::get(kLaunchTarget)->warn("kill for pid {} reported failure; assuming it already exited", *pid);
  }
  if (!delivered || !own_child) {
    clear_game_status(state);
    remove_game_lock(root);
  }
  return ok_status();
}

}  // namespace zl
