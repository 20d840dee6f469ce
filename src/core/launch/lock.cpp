/*
 * Keeps a record of the running game on disk and later decides whether that same process is still
 * alive. A lock is built from the pid plus facts read from the system at that moment, then written
 * whole. Checking goes the other way: the stored pid, boot id and start time are compared with
 * fresh facts, and one mismatch makes the lock stale. The facts come in through ProcessFacts, so
 * the checks themselves make no direct system calls.
 */
#include "core/launch/lock.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "json/owned_file.hpp"
#include "json/write.hpp"
#include "platform/log.hpp"

namespace zl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "zarvo_launcher_lib::core::lock";

uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

}  // namespace

const ProcessFacts& system_process_facts() {
  static const ProcessFacts facts{::getpid(), process::process_exists, process::process_start_time,
                                  process::boot_id, process::signal_if_same_process};
  return facts;
}

fs::path game_lock_path(const fs::path& root) { return root / kGameLockFileName; }

std::optional<GameLock> read_game_lock(const fs::path& root) {
  const auto text = json::read_owned_file(game_lock_path(root));
  if (!text) return std::nullopt;
  auto lock = json::read<GameLock>(*text);
  if (!lock) return std::nullopt;
  return std::move(lock).value();
}

// The start time and boot id may come back empty. The lock is still built then, but live_game_of
// will treat it as stale.
GameLock game_lock_for(uint32_t pid, std::chrono::system_clock::time_point now, const ProcessFacts& facts) {
  GameLock lock;
  lock.pid = pid;
  lock.started_at = unix_seconds(now);
  lock.proc_start = facts.start_time(static_cast<pid_t>(pid));
  lock.boot_id = facts.boot_id();
  return lock;
}

void write_game_lock(const fs::path& root, const GameLock& lock) {
  // Written through a temporary sibling, so a reader never sees half a lock
  // (which would count as none and let a second game start).
  const Status written = json::write_owned_file(game_lock_path(root), json::to_compact_text(lock));
  if (!written) log::get(kTarget)->warn("could not write game lock: {}", written.error().display());
}

void write_game_lock(const fs::path& root, uint32_t pid) {
  write_game_lock(root, game_lock_for(pid, std::chrono::system_clock::now(), system_process_facts()));
}

void remove_game_lock(const fs::path& root) {
  std::error_code ec;
  fs::remove(game_lock_path(root), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log::get(kTarget)->warn("could not clear game lock: {}", LauncherError::from_error_code(ec).display());
  }
}

// An unreadable or malformed lock reads as none, so `stale` is not asked about it and the file
// stays.
void remove_game_lock_if(const fs::path& root, const std::function<bool(const GameLock&)>& stale) {
  const auto current = read_game_lock(root);
  if (current && stale(*current)) remove_game_lock(root);
}

bool game_process_alive(const GameProcess& game, const ProcessFacts& facts) {
  // The cast turns a negative pid into a huge number, so -1 becomes 2^64-1 and falls outside the
  // accepted range.
  if (!process::validated_pid(static_cast<uint64_t>(game.pid), facts.own_pid)) return false;
  if (!facts.exists(game.pid)) return false;
  const auto start = facts.start_time(game.pid);
  // A reused pid shows up here: recorded start 100, current start 900, so it is another process.
  return start && *start == game.start;
}

std::optional<GameProcess> live_game_of(const GameLock& lock, const ProcessFacts& facts) {
  const auto pid = process::validated_pid(lock.pid, facts.own_pid);
  if (!pid || !lock.proc_start || !lock.boot_id) return std::nullopt;
  // Start times count from boot, so they mean nothing across a restart.
  const auto boot = facts.boot_id();
  // Must precede the start time comparison, because equal start times from two different boots
  // would prove nothing.
  if (!boot || *boot != *lock.boot_id) return std::nullopt;
  const GameProcess game{*pid, *lock.proc_start};
  if (!game_process_alive(game, facts)) return std::nullopt;
  return game;
}

}  // namespace zl
