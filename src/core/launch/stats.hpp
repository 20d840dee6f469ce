// Play statistics in "stats.json" in the data root: total play time, the
// number of sessions and when the last one ended. The exit watcher counts
// each session; `get_stats` shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/record.hpp"

namespace zl {

inline constexpr const char* kStatsFileName = "stats.json";

struct Stats {
  uint64_t playTimeSecs = 0;
  uint64_t sessions = 0;
  std::optional<uint64_t> lastPlayed;  // unix seconds
  bool operator==(const Stats&) const = default;
};

constexpr auto describe_json(json::Tag<Stats>) {
  using namespace json;
  return record<Stats>("struct Stats", defaulted("playTimeSecs", &Stats::playTimeSecs),
                       defaulted("sessions", &Stats::sessions), optional("lastPlayed", &Stats::lastPlayed));
}

std::filesystem::path stats_path(const std::filesystem::path& root);

// The statistics in `root`; zeros when the file is missing or not valid as
// a whole; an error naming the file when it is there but cannot be read
// (no permission, too large, not a regular file).
Result<Stats> read_stats(const std::filesystem::path& root);

// The same with zeros for a file that cannot be read. Never fails and logs nothing.
Stats load_stats(const std::filesystem::path& root);

// Creates `root` when missing and replaces "stats.json" whole (through a
// temporary sibling).
Status save_stats(const std::filesystem::path& root, const Stats& stats);

// One more session of `length` ended at `now`: both counters saturate,
// lastPlayed becomes `now` (none before 1970).
Stats with_session(Stats stats, std::chrono::seconds length, std::chrono::system_clock::time_point now);

// What the exit watcher calls when a game ends: a session shorter than one
// whole second is not counted at all; a file that cannot be read is never
// replaced (the session is not counted); a failure to read or save is
// logged as a warning and otherwise ignored.
void record_play_session(const std::filesystem::path& root, std::chrono::steady_clock::duration length,
                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The `get_stats` answer: {playTimeSecs, sessions, lastPlayed}.
nlohmann::ordered_json stats_to_json(const Stats& stats);

}  // namespace zl
