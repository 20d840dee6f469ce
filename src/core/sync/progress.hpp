// Progress of a sync on "sync://progress": a ticker samples the shared
// counters of the check and download phases every 200 ms, and the sync
// sends its cleaning, done and error events itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app_handle.hpp"
#include "json/record.hpp"

namespace zl::sync {

inline constexpr std::string_view kSyncProgressEvent = "sync://progress";
inline constexpr std::chrono::milliseconds kTickerPeriod{200};

// "verifying" is never sent by this sync; the page has a label for it all the same.
enum class SyncPhase { Checking, Downloading, Verifying, Cleaning, Done, Error };
constexpr auto describe_json(json::Tag<SyncPhase>) {
  using namespace json;
  return keywords<SyncPhase>("enum SyncPhase", keyword("checking", SyncPhase::Checking),
                             keyword("downloading", SyncPhase::Downloading),
                             keyword("verifying", SyncPhase::Verifying), keyword("cleaning", SyncPhase::Cleaning),
                             keyword("done", SyncPhase::Done), keyword("error", SyncPhase::Error));
}

// The event payload; every key is always written, absent texts as null.
struct SyncProgress {
  SyncPhase phase = SyncPhase::Checking;
  std::optional<std::string> currentFile;
  std::uint64_t completedFiles = 0;
  std::uint64_t totalFiles = 0;
  std::uint64_t downloadedBytes = 0;
  std::uint64_t totalBytes = 0;
  std::optional<std::string> message;
};
constexpr auto describe_json(json::Tag<SyncProgress>) {
  using namespace json;
  return record<SyncProgress>("struct SyncProgress", required("phase", &SyncProgress::phase),
                              optional("currentFile", &SyncProgress::currentFile),
                              required("completedFiles", &SyncProgress::completedFiles),
                              required("totalFiles", &SyncProgress::totalFiles),
                              required("downloadedBytes", &SyncProgress::downloadedBytes),
                              required("totalBytes", &SyncProgress::totalBytes),
                              optional("message", &SyncProgress::message));
}

// What one phase shares with its ticker; fresh for every phase.
struct SyncCounters {
  SyncCounters(std::uint64_t total_files, std::uint64_t total_bytes)
      : totalFiles(total_files), totalBytes(total_bytes) {}
  std::atomic<std::uint64_t> completedFiles{0};
  const std::uint64_t totalFiles;
  std::atomic<std::uint64_t> downloadedBytes{0};  // fed by the downloads
  const std::uint64_t totalBytes;

  std::optional<std::string> current_file() const;

 private:
  friend void set_current_file(SyncCounters& counters, std::string path);
  mutable std::mutex mutex_;
  std::optional<std::string> current_file_;
};

// The file most recently started in the phase.
void set_current_file(SyncCounters& counters, std::string path);

// The phase's counters as an event of `phase`.
SyncProgress snapshot(const SyncCounters& counters, SyncPhase phase, const std::optional<std::string>& message);

// Sends the payload; an event nobody could receive is dropped.
void emit_sync_progress(const AppHandle& app, const SyncProgress& progress);

// A ticker of one phase: it waits a period, emits a snapshot, and only then
// looks at its stop flag, so it always sends at least one event and its last
// one shows the phase's finished counters.
class SyncTicker {
 public:
  SyncTicker(AppHandle app, std::shared_ptr<const SyncCounters> counters, SyncPhase phase,
             std::optional<std::string> message, std::chrono::milliseconds period);
  ~SyncTicker();  // stops and joins
  SyncTicker(const SyncTicker&) = delete;
  SyncTicker& operator=(const SyncTicker&) = delete;

  // Sets the stop flag and waits for the last emission. Idempotent.
  void stop_and_join();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

std::unique_ptr<SyncTicker> spawn_sync_ticker(AppHandle app, std::shared_ptr<const SyncCounters> counters,
                                              SyncPhase phase, std::optional<std::string> message,
                                              std::chrono::milliseconds period = kTickerPeriod);

}  // namespace zl::sync
