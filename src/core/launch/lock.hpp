// "game.lock" in the data root: the game a launcher started, remembered past
// a restart of the launcher. Beside the pid it records the process's start
// time and the boot it ran in, because a pid alone may name an unrelated
// program once the game has ended or the machine has restarted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "platform/process_facts.hpp"

namespace zl {

inline constexpr const char* kGameLockFileName = "game.lock";

struct GameLock {
  uint32_t pid = 0;
  uint64_t started_at = 0;                 // unix seconds when written; informative only
  std::optional<uint64_t> proc_start;      // the game's process start time (process facts' unit)
  std::optional<std::string> boot_id;      // the boot the game was started in
  bool operator==(const GameLock&) const = default;
};

constexpr auto describe_json(json::Tag<GameLock>) {
  using namespace json;
  return record<GameLock>("struct GameLock", required("pid", &GameLock::pid),
                          defaulted("started_at", &GameLock::started_at),
                          optional("proc_start", &GameLock::proc_start), optional("boot_id", &GameLock::boot_id));
}

// What the lock checks and the stop use to learn about processes; the
// system's own facts unless a test hands in others.
struct ProcessFacts {
  pid_t own_pid = 0;
  std::function<bool(pid_t)> exists;
  std::function<std::optional<process::StartTime>(pid_t)> start_time;
  std::function<std::optional<std::string>()> boot_id;
  std::function<process::SignalResult(pid_t, process::StartTime, int)> signal;
};
const ProcessFacts& system_process_facts();

// A game process as the launcher knows it: its id and its start time.
struct GameProcess {
  pid_t pid = 0;
  process::StartTime start = 0;
};

std::filesystem::path game_lock_path(const std::filesystem::path& root);

// The lock in `root`, or nothing when it is missing, unreadable or not a
// valid lock (silently).
std::optional<GameLock> read_game_lock(const std::filesystem::path& root);

// The lock of the game with `pid`: now, its start time and the boot id.
GameLock game_lock_for(uint32_t pid, std::chrono::system_clock::time_point now, const ProcessFacts& facts);

// Replaces the lock whole (temporary sibling, then rename); a failure is only logged.
void write_game_lock(const std::filesystem::path& root, const GameLock& lock);
void write_game_lock(const std::filesystem::path& root, uint32_t pid);

// Deletes the lock; a missing one is fine, other failures are logged.
void remove_game_lock(const std::filesystem::path& root);
// Deletes the lock only while what it holds still satisfies `stale`, so a
// lock written meanwhile by a new launch is kept.
void remove_game_lock_if(const std::filesystem::path& root, const std::function<bool(const GameLock&)>& stale);

// The game the lock names, when that very process still runs: a pid that may
// be signalled (2..2^31-1, not ours), alive, in this boot and with the
// recorded start time. Anything else, a lock without those facts included,
// is stale.
std::optional<GameProcess> live_game_of(const GameLock& lock, const ProcessFacts& facts);

// Whether `game` is still that process.
bool game_process_alive(const GameProcess& game, const ProcessFacts& facts);

}  // namespace zl
