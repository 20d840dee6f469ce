/*
 * Turns one phase's shared counters into progress events, sent at a steady pace from a background
 * thread. The counts are atomics and the current file sits behind a mutex, so the phase can update
 * them while the ticker copies them into a payload. Stopping a ticker joins its thread, so none of
 * its events can follow what the caller sends next.
 */
#include "core/sync/progress.hpp"

#include "json/write.hpp"

namespace zl::sync {

std::optional<std::string> SyncCounters::current_file() const {
  std::lock_guard lock(mutex_);
  return current_file_;
}

void set_current_file(SyncCounters& counters, std::string path) {
  std::lock_guard lock(counters.mutex_);
  counters.current_file_ = std::move(path);
}

SyncProgress snapshot(const SyncCounters& counters, SyncPhase phase, const std::optional<std::string>& message) {
  SyncProgress p;
  p.phase = phase;
  p.currentFile = counters.current_file();
  // Each count is loaded on its own, so one event may pair a new file count with a slightly older
  // byte count.
  p.completedFiles = counters.completedFiles.load(std::memory_order_relaxed);
  p.totalFiles = counters.totalFiles;
  p.downloadedBytes = counters.downloadedBytes.load(std::memory_order_relaxed);
  p.totalBytes = counters.totalBytes;
  p.message = message;
  return p;
}

void emit_sync_progress(const AppHandle& app, const SyncProgress& progress) {
  if (!app.emit) return;
  try {
    static_cast<void>(app.emit(std::string(kSyncProgressEvent), json::to_compact_text(progress)));
  } catch (...) {
    // A lost event must not end the ticker's thread or the sync.
  }
}

SyncTicker::SyncTicker(AppHandle app, std::shared_ptr<const SyncCounters> counters, SyncPhase phase,
                       std::optional<std::string> message, std::chrono::milliseconds period)
    : stop_(std::make_shared<std::atomic<bool>>(false)) {
  // The thread holds its own copies, the stop flag through a shared pointer, and never touches the
  // SyncTicker object.
  thread_ = std::thread([app = std::move(app), counters = std::move(counters), phase, message = std::move(message),
                         period, stop = stop_] {
    for (;;) {
      std::this_thread::sleep_for(period);
      emit_sync_progress(app, snapshot(*counters, phase, message));
      if (stop->load()) return;
    }
  });
}

SyncTicker::~SyncTicker() { stop_and_join(); }

void SyncTicker::stop_and_join() {
  // The flag does not cut a sleep short: the join can take a whole period, 200 ms by default, plus
  // the last emission.
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<SyncTicker> spawn_sync_ticker(AppHandle app, std::shared_ptr<const SyncCounters> counters,
                                              SyncPhase phase, std::optional<std::string> message,
                                              std::chrono::milliseconds period) {
  return std::make_unique<SyncTicker>(std::move(app), std::move(counters), phase, std::move(message), period);
}

}  // namespace zl::sync
