/*
 * Accumulates play time across sessions in a small JSON file. Recording a session is a read,
 * change and replace cycle: the old totals are loaded, with_session computes the new ones without
 * touching the disk, and save_stats writes them back. A file that cannot be read is kept apart
 * from one that is missing or invalid: the first stops the update, the others start again from
 * zero.
 */
#include "core/launch/stats.hpp"

#include <limits>
#include <system_error>

#include "json/owned_file.hpp"
#include "json/write.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"

namespace zl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "zarvo_launcher_lib::core::stats";

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Compares against the room left instead of adding first, since the unsigned sum would wrap to a
  // small number before it could be tested.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

fs::path stats_path(const fs::path& root) { return root / kStatsFileName; }

Result<Stats> read_stats(const fs::path& root) {
  ZL_TRY(const auto text, platform::read_file_if_present(stats_path(root), json::kMaxOwnedFileBytes));
  if (!text) return Stats{};
  auto stats = json::read<Stats>(*text);
  // A partly valid file counts for nothing: all three values start again.
  if (!stats) return Stats{};
  return std::move(stats).value();
}

Stats load_stats(const fs::path& root) {
  // Suited to display only: saving these fallback zeros would wipe totals that merely could not be
  // read.
  auto stats = read_stats(root);
  return stats ? std::move(stats).value() : Stats{};
}

Status save_stats(const fs::path& root, const Stats& stats) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return LauncherError::from_error_code(ec);
  return json::write_owned_json(stats_path(root), stats);
}

Stats with_session(Stats stats, std::chrono::seconds length, std::chrono::system_clock::time_point now) {
  // A negative length adds no time, yet the session itself is still counted below.
  const auto secs = length.count() > 0 ? static_cast<uint64_t>(length.count()) : 0;
  stats.playTimeSecs = saturating_add(stats.playTimeSecs, secs);
  stats.sessions = saturating_add(stats.sessions, 1);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  stats.lastPlayed = since_epoch >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(since_epoch)) : std::nullopt;
  return stats;
}

void record_play_session(const fs::path& root, std::chrono::steady_clock::duration length,
                         std::chrono::system_clock::time_point now) {
  // The cast drops fractions: 999 ms becomes 0 and is ignored, 61.9 s counts as 61.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(length);
  if (whole.count() < 1) return;
  // A file there that cannot be read holds the player's play time: it stays.
  auto stats = read_stats(root);
  if (!stats) {
    log::get(kTarget)->warn("play statistics cannot be read, so this session is not counted and the file stays: {}",
                            stats.error().display());
    return;
  }
  const Status saved = save_stats(root, with_session(std::move(stats).value(), whole, now));
  if (!saved) log::get(kTarget)->warn("could not save play statistics: {}", saved.error().display());
}

nlohmann::ordered_json stats_to_json(const Stats& stats) { return json::to_json(stats); }

}  // namespace zl
