// The game status in AppState and the questions asked of it: is a game
// running (here, or left by an earlier run of the launcher), and stop it.
//
// Each status operation holds AppState::game_mutex only while it reads or
// writes the fields; process checks and signals happen outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/lock.hpp"
#include "error.hpp"
#include "state.hpp"

namespace zl {

inline constexpr const char* kStopFailedText = "Could not stop Minecraft (process {}): {}";

// A game this launcher started: running with that pid (none when the
// runtime gave none), not adopted; clears the stop request.
void mark_game_running(AppState& state, std::optional<uint32_t> pid,
                       const ProcessFacts& facts = system_process_facts());
// The same for the game `launch` has just started, recorded as its own in
// one step with the status, so a stop decides on both together.
void mark_game_running(AppState& state, std::optional<uint32_t> pid, StoppableWork& launch,
                       const ProcessFacts& facts = system_process_facts());
// A live game found through the lock of an earlier run; clears the stop request.
void adopt_running_game(AppState& state, const GameProcess& game);
std::optional<uint32_t> running_game_pid(AppState& state);
// Idle: no pid, not running, not adopted. The stop request is left alone.
void clear_game_status(AppState& state);
// Clears the status and runs `report` (which sends the game's end) in one
// step under the status mutex: a launch records its game only after the end
// of the one before was sent, so that end never reaches the launch after it.
void clear_game_status_reporting(AppState& state, const std::function<void()>& report);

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
// status and lock until its exit watcher sees it end; otherwise (an adopted
// game, a game known only from the lock, one already gone) both are cleared
// at once. Only the process with the recorded start time is ever signalled.
// While no game runs, a launch or sync asked for is only asked to stop: it
// ends itself, and a launch stops a game it started meanwhile. So is a launch
// whose game runs but has not been reported running yet.
Status stop_game(AppState& state, const std::filesystem::path& root,
                 const ProcessFacts& facts = system_process_facts());

}  // namespace zl
