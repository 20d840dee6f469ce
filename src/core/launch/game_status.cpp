#include "core/launch/game_status.hpp"

#include <signal.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/launch/log_target.hpp"
#include "platform/child_process.hpp"
#include "platform/log.hpp"
#include "platform/no_throw.hpp"

namespace zl {

namespace fs = std::filesystem;

namespace {


GameStatus status_snapshot(AppState& state) {
  std::lock_guard lock(state.game_mutex);
  return state.game;
}

bool same_adopted_game(const GameStatus& now, const GameStatus& seen) {
  return now.running && now.adopted && now.pid == seen.pid && now.start_time == seen.start_time;
}

GameStatus record_own_game(AppState& state, std::optional<uint32_t> pid, StoppableWork* launch,
                           const ProcessFacts& facts) {
  // Our own child is not reaped before its watcher waits for it, so its start time is still there to read.
  std::optional<uint64_t> start;
  if (pid) start = facts.start_time(static_cast<pid_t>(*pid));
  GameStatus recorded;
  {
    std::lock_guard lock(state.game_mutex);
    state.game = GameStatus{pid, true, false, start, ++state.games_recorded};
    recorded = state.game;
    if (launch) launch->started_the_game = true;
  }
  state.stop_requested.exchange(false);
  return recorded;
}

}  // namespace

GameStatus mark_game_running(AppState& state, std::optional<uint32_t> pid, const ProcessFacts& facts) {
  return record_own_game(state, pid, nullptr, facts);
}

GameStatus mark_game_running(AppState& state, std::optional<uint32_t> pid, StoppableWork& launch,
                             const ProcessFacts& facts) {
  return record_own_game(state, pid, &launch, facts);
}

void adopt_running_game(AppState& state, const GameProcess& game) {
  {
    std::lock_guard lock(state.game_mutex);
    state.game = GameStatus{static_cast<uint32_t>(game.pid), true, true, game.start, ++state.games_recorded};
  }
  state.stop_requested.exchange(false);
}

std::optional<uint32_t> running_game_pid(AppState& state) { return status_snapshot(state).pid; }

void clear_game_status(AppState& state) {
  std::lock_guard lock(state.game_mutex);
  state.game = GameStatus{};
}

bool clear_game_status_if(AppState& state, uint64_t generation) {
  std::lock_guard lock(state.game_mutex);
  if (state.game.generation != generation) return false;
  state.game = GameStatus{};
  return true;
}

PendingGameEnd::PendingGameEnd(AppState& state, const GameStatus& recorded)
    : state_(state), generation_(recorded.generation) {
  std::lock_guard lock(state_.game_mutex);
  state_.game_end_pending = true;
}

PendingGameEnd::~PendingGameEnd() {
  clear_status();
  report();
}

void PendingGameEnd::clear_status() {
  if (cleared_) return;
  cleared_ = true;
  clear_game_status_if(state_, generation_);
}

void PendingGameEnd::prepare(std::function<void()> send) noexcept { send_ = std::move(send); }

void PendingGameEnd::report() noexcept {
  if (!pending_) return;
  // Sent outside the status mutex: a launch waits for the lift below, not for the mutex.
  if (send_) {
    platform::logging_failure(core::kLaunchLogTarget, spdlog::level::warn, "the game's end could not be sent", send_);
  }
  lift();
}

void PendingGameEnd::lift() {
  {
    std::lock_guard lock(state_.game_mutex);
    if (!pending_) return;
    pending_ = false;
    state_.game_end_pending = false;
  }
  state_.game_end_sent.notify_all();
}

namespace {

// Read under the status mutex.
bool own_game_or_its_end_locked(const AppState& state) {
  return state.game_end_pending || (state.game.running && !state.game.adopted);
}

}  // namespace

bool own_game_or_its_end(AppState& state) {
  std::lock_guard lock(state.game_mutex);
  return own_game_or_its_end_locked(state);
}

bool own_game_after_its_end(AppState& state, std::chrono::milliseconds limit, const std::function<bool()>& give_up) {
  std::unique_lock lock(state.game_mutex);
  if (state.game_end_pending && limit.count() > 0) {
    log::get(core::kLaunchLogTarget)->info("waiting for the end of the last game to be sent");
    state.game_end_sent.wait_for(lock, limit, [&] { return !state.game_end_pending || give_up(); });
  }
  return own_game_or_its_end_locked(state);
}

bool game_end_sent_within(AppState& state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool own_game = false;
    std::optional<uint32_t> own_pid;
    {
      std::unique_lock lock(state.game_mutex);
      if (!state.game_end_sent.wait_until(lock, deadline, [&] { return !state.game_end_pending; })) return false;
      own_game = state.game.running && !state.game.adopted;
      if (own_game) own_pid = state.game.pid;
    }
    // A game of ours that has ended, in the moment before its watcher marks
    // its end pending, is on its way to its end as well; so is one a stop has
    // asked to end, which may take a moment to exit.
    const bool on_its_way = own_game && (state.stop_requested.load() ||
                                         (own_pid && platform::child_has_ended(static_cast<pid_t>(*own_pid))));
    if (!on_its_way) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
  // One stop at a time, so one whose signal fails knows whether the stop request is its own to take back.
  std::lock_guard one_stop_at_a_time(state.stop_mutex);
  GameStatus status;
  {
    // Decided under the status mutex, so a launch that records its game right now either sees this
    // request or its game is seen here.
    std::lock_guard lock(state.game_mutex);
    const bool own_game = state.game.running && !state.game.adopted;
    // A launch or sync asked for ends itself, and a launch stops a game it has just started: the
    // status and the lock it may be writing this moment are its own, never cleared from here.
    // So is one asked for while the last game's end is still on its way (it may be waiting for it).
    const bool asked = (!state.game.running && request_work_stop(state)) ||
                       (own_game && state.game_end_pending && request_work_stop(state, WorkToStop::WithoutStartedGame));
    if (asked) {
      state.game_end_sent.notify_all();
      return ok_status();
    }
    // A game whose launch has not reported it running yet: that launch stops it and reports "stopped".
    if (own_game && request_work_stop(state, WorkToStop::WithStartedGame)) return ok_status();
    status = state.game;
  }
  std::optional<uint32_t> pid = status.pid;
  std::optional<process::StartTime> start = status.start_time;
  // A child of ours with its exit watcher; an adopted game or a pid from the lock has nobody to clear it.
  const bool own_child = pid.has_value() && !status.adopted;
  if (!pid) {
    const auto lock = read_game_lock(root);
    if (!lock) {
      if (clear_game_status_if(state, status.generation)) remove_game_lock(root);
      return ok_status();
    }
    pid = lock->pid;
    const auto game = live_game_of(*lock, facts);
    start = game ? std::optional<process::StartTime>(game->start) : std::nullopt;
  }

  bool asked_here = false;  // the stop request is this stop's own, not one made before it
  {
    std::lock_guard lock(state.game_mutex);
    // A game of ours recorded since is not the one this stop was pressed for, nor is its end.
    if (state.game.generation != status.generation && state.game.running && !state.game.adopted) {
      return ok_status();
    }
    asked_here = !state.stop_requested.exchange(true);
  }

  // A pid that is out of range, ours, or no longer the recorded process is
  // never signalled: it is treated as a game that already exited.
  process::SignalResult result{process::SignalOutcome::Gone, 0};
  const auto target = process::validated_pid(*pid, facts.own_pid);
  if (target && start) result = facts.signal(*target, *start, SIGTERM);
  // A child of ours is there until its watcher reaps it: refused, it runs on unstopped.
  const bool refused_child = own_child && result.outcome == process::SignalOutcome::Refused;
  if (result.outcome == process::SignalOutcome::Failed || refused_child) {
    const std::string text = fmt::format(kStopFailedText, *pid,
                                         LauncherError::from_errno(refused_child ? EPERM : result.error).display());
    log::get(core::kLaunchLogTarget)->warn("{}", text);
    // The game runs on: its end is told as it comes (a crash as a crash), and a quit does not wait for it.
    // A request of a game recorded since is that game's, not this stop's.
    if (asked_here) {
      std::lock_guard lock(state.game_mutex);
      if (state.game.generation == status.generation) state.stop_requested.store(false);
    }
    return LauncherError::message(text);
  }
  if (result.outcome != process::SignalOutcome::Sent) {
    log::get(core::kLaunchLogTarget)->warn("kill for pid {} reported failure; assuming it already exited", *pid);
  }
  // A child of ours ends through its exit watcher, also one that is gone already: the watcher may still be
  // sending its output, and it clears the status and the lock and reports the end.
  if (own_child) return ok_status();
  if (clear_game_status_if(state, status.generation)) {
    remove_game_lock_if(root, [&](const GameLock& lock) { return lock.pid == *pid; });
  }
  return ok_status();
}

}  // namespace zl
