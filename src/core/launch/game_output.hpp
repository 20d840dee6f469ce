// The game's output while it runs: two readers (standard output and error)
// split it into lines, keep the newest 250 for the crash analysis and queue
// them for the window, which receives them in batches on "mc://logs" every
// 250 ms. Secrets of the launch are masked before a line goes anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_handle.hpp"
#include "events.hpp"

namespace zl::core {

inline constexpr std::string_view kLogBatchEvent = "mc://logs";
inline constexpr size_t kRecentLinesKept = 250;
inline constexpr size_t kPendingLinesMax = 1000;
inline constexpr size_t kPendingLinesDropped = 500;
inline constexpr size_t kBatchLinesMax = 500;
inline constexpr std::chrono::milliseconds kLogFlushPeriod{250};
// A line longer than this is cut (and marked with "…"): a runaway writer
// without line feeds must not grow one string without bound.
inline constexpr size_t kGameLineCap = 64 * 1024;
// How long the readers may still drain once the game has exited: a helper
// process the game left behind may hold its pipes open forever.
inline constexpr std::chrono::milliseconds kOutputDrainLimit{2000};

// Values that must never appear in what the launcher shows or writes (the
// session token and the like); each is replaced by "***".
class SecretMask {
 public:
  SecretMask() = default;
  explicit SecretMask(std::vector<std::string> secrets);
  std::string apply(std::string text) const;

 private:
  std::vector<std::string> secrets_;
};

// The newest lines of both streams, oldest first.
class RecentLines {
 public:
  RecentLines();
  void remember(const std::string& line);
  std::vector<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// The lines not yet sent to the window.
struct LogSink {
  explicit LogSink(AppHandle app) : app(std::move(app)) {}
  AppHandle app;
  std::mutex mutex;
  std::deque<LogLine> pending;
  std::atomic<bool> closed{false};
  std::condition_variable closed_cv;  // wakes the flush task when the sink closes
  // Held by one flush from taking the lines until their event is out, so a
  // later flush (the exit watcher's last) never sends before an earlier one.
  std::mutex flushing;
};

// A sink whose flush task runs every 250 ms (the first at once) until the sink is closed.
std::shared_ptr<LogSink> open_log_sink(AppHandle app);
// Queues one line; at 1,000 waiting lines the oldest 500 go first.
void push_log_line(LogSink& sink, LogStream stream, std::string line);
// Sends what waits (at most the newest 500) as one "mc://logs" event; nothing
// when empty. Returns once every batch taken before it has been sent.
void flush_log_batch(LogSink& sink);
// Closes the sink and wakes its flush task; the caller flushes once more after.
void close_log_sink(LogSink& sink);

// Turns the bytes of one stream into lines: split at line feeds, trailing
// carriage returns and line feeds removed, empty lines dropped, invalid UTF-8
// replaced, lines longer than the cap cut.
class LineSplitter {
 public:
  explicit LineSplitter(size_t cap = kGameLineCap) : cap_(cap) {}
  // Appends the finished lines of `bytes` to `out`.
  void feed(std::string_view bytes, std::vector<std::string>& out);
  // The last line without a final line feed, if any.
  void finish(std::vector<std::string>& out);

 private:
  void complete(std::vector<std::string>& out);
  size_t cap_;
  std::string current_;
  bool cut_ = false;  // the current line was cut; the rest up to its line feed is dropped
};

// The reader threads of one game, one per output pipe. Each line goes to the ring first, then to the sink.
// A reader that fails on its way (no memory for a line) drops the rest of its
// pipe, so the game never blocks on it, and closes it at its end all the same.
class GameOutputReaders {
 public:
  // `chunk_read`, for tests: called as each reader takes a chunk it has read;
  // one that throws plays a reader that fails there.
  GameOutputReaders(std::shared_ptr<RecentLines> ring, std::shared_ptr<LogSink> sink, SecretMask mask,
                    std::function<void(LogStream)> chunk_read = {});
  // Starts a reader of `fd`, which closes it at its end. False when none can
  // start: the pipe is then still the caller's, open, for it to drain.
  bool read(int fd, LogStream stream) noexcept;
  ~GameOutputReaders();
  GameOutputReaders(const GameOutputReaders&) = delete;
  GameOutputReaders& operator=(const GameOutputReaders&) = delete;

  // Waits for both readers to reach the end of their pipes, at most `limit`;
  // then stops them (what they had read is still delivered) and joins them.
  void finish(std::chrono::milliseconds limit = kOutputDrainLimit);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
};

}  // namespace zl::core
