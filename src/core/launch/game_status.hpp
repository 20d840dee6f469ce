// The game status in AppState and the questions asked of it: is a game
// running (here, or left by an earlier run of the launcher), and stop it.
//
// Each status operation holds AppState::game_mutex only while it reads or
// writes the fields; process checks and signals happen outside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/launch/lock.hpp"
#include "error.hpp"
#include "state.hpp"

namespace zl {

inline constexpr const char* kStopFailedText = "Could not stop Minecraft (process {}): {}";

// A game this launcher started: running with that pid (none when the
// runtime gave none), not adopted, under a generation of its own; clears the
// stop request. Returns what was recorded (its exit watcher keeps it).
GameStatus mark_game_running(AppState& state, std::optional<uint32_t> pid,
                             const ProcessFacts& facts = system_process_facts());
// The same for the game `launch` has just started, recorded as its own in
// one step with the status, so a stop decides on both together.
GameStatus mark_game_running(AppState& state, std::optional<uint32_t> pid, StoppableWork& launch,
                             const ProcessFacts& facts = system_process_facts());
// A live game found through the lock of an earlier run; clears the stop request.
void adopt_running_game(AppState& state, const GameProcess& game);
std::optional<uint32_t> running_game_pid(AppState& state);
// Idle: no pid, not running, not adopted. The stop request is left alone.
void clear_game_status(AppState& state);
// The same only while the status still holds the game of `generation` (0: idle); whether it did.
bool clear_game_status_if(AppState& state, uint64_t generation);

// How long a launch waits for the end of a game that has just ended to be
// sent: the drain of its output and the crash analysis fit in it.
inline constexpr std::chrono::milliseconds kGameEndWaitLimit{10'000};

// How long the launcher, as it quits, waits for the end of a game that has
// just ended (a few seconds), so that game's session is counted.
inline constexpr std::chrono::milliseconds kQuitGameEndWaitLimit{5'000};

// The end of a game of ours, from its reap to the final event, as its exit
// watcher goes through it. The status is cleared early, so the game no longer
// counts as running while the session is counted and a crash explained; until
// the end has been sent the end stays pending, and a launch waits for it
// (`own_game_after_its_end`) before it looks for a running game. So a later
// game is recorded, and reported "running", only after this one's end.
class PendingGameEnd {
 public:
  // The game `recorded` has ended and been reaped: its end is pending from now on.
  PendingGameEnd(AppState& state, const GameStatus& recorded);
  // Should the watcher never get to them (a failure on the way): clears the
  // status while it still holds this game, sends the end prepared last, and
  // lifts the wait.
  ~PendingGameEnd();
  PendingGameEnd(const PendingGameEnd&) = delete;
  PendingGameEnd& operator=(const PendingGameEnd&) = delete;
  // Clears the status while it still holds this game; a later game's is never touched.
  void clear_status();
  // The end to send, in place of one prepared before.
  void prepare(std::function<void()> send) noexcept;
  // Sends the prepared end, then lets a waiting launch go on. Once: a second
  // call sends nothing; a send that fails is logged and still lifts the wait.
  void report() noexcept;

 private:
  void lift();
  AppState& state_;
  uint64_t generation_;
  std::function<void()> send_;
  bool cleared_ = false;
  bool pending_ = true;
};

// Whether a game of ours runs, or has ended with its end still on its way
// (its session not yet counted): both read in one hold of the status mutex,
// under which the watcher marks the end pending before it clears the status
// and lifts it only after the session was counted and the end sent, so no
// moment between a reap and its end reads as "no game".
bool own_game_or_its_end(AppState& state);

// For a launch: waits, at most `limit` or until `give_up` answers true, while
// the end of a game of ours is still pending; then whether a game of ours
// still counts (it runs, or its end was not sent in time). Decided under the
// status mutex, so no game of ours can end unseen between the two.
bool own_game_after_its_end(AppState& state, std::chrono::milliseconds limit, const std::function<bool()>& give_up);

// For the launcher as it quits: waits, at most `limit`, while the end of a
// game of ours is pending, its process has ended before its watcher got to
// mark the end, or a stop has asked it to end; true once none is (sent, or
// there was none), false when the limit ran out first. A game of ours that
// runs on and that nobody asked to stop is not waited for.
bool game_end_sent_within(AppState& state, std::chrono::milliseconds limit);

// Whether the status says a game runs. An adopted game is checked afresh:
// once it has ended (or its pid names another process) the status is
// cleared, with the lock when it still names that game.
bool game_status_running(AppState& state, const std::filesystem::path& root,
                         const ProcessFacts& facts = system_process_facts());

// The whole check: the status, then "game.lock" in `root`. A live game
// behind the lock is adopted; a stale lock is removed; an unreadable one is
// left as it is.
bool game_is_running(AppState& state, const std::filesystem::path& root,
                     const ProcessFacts& facts = system_process_facts());

// Sends the game TERM without waiting for it to end. An own child keeps its
// status and lock until its exit watcher sees it end, also when it has ended
// already; otherwise (an adopted game, a game known only from the lock) both
// are cleared at once. Only the process with the recorded start time is ever
// signalled. A signal that fails (a child of ours that refuses it too) is
// logged and returned as an error, and takes back the stop request it made:
// the game runs on, and its end is told as it comes. While no game runs, or
// the last game's end is still being sent, a launch or sync asked for is only
// asked to stop: it ends itself, and a launch stops a game it started
// meanwhile. So is a launch whose game runs but has not been reported running yet.
Status stop_game(AppState& state, const std::filesystem::path& root,
                 const ProcessFacts& facts = system_process_facts());

}  // namespace zl
