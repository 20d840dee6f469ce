/*
 * Splits the game's output into lines, masks secrets in them and sends them to the window in
 * batches. For each pipe, a reader thread feeds raw bytes to a splitter, masks the finished lines
 * and puts them both in the ring of recent lines and in the sink's queue. A detached thread
 * empties that queue once a period until the sink is closed. Closing sends nothing, so the readers
 * have to finish first and one more flush has to follow for the last lines to go out.
 */
#include "core/launch/game_output.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include "core/launch/log_target.hpp"
#include "platform/child_process.hpp"
#include "platform/no_throw.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

constexpr size_t kShortestSecret = 4;  // shorter values would mask ordinary text
constexpr std::string_view kMasked = "***";
constexpr std::string_view kCutMark = "…";

std::string strip_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

SecretMask::SecretMask(std::vector<std::string> secrets) {
  for (std::string& s : secrets) {
    // Lengths are in bytes: "abc" is dropped, "abcd" kept. This also keeps out an empty secret,
    // which would match at every position and make the loop in apply endless.
    if (s.size() >= kShortestSecret) secrets_.push_back(std::move(s));
  }
}

std::string SecretMask::apply(std::string text) const {
  for (const std::string& secret : secrets_) {
    // Resumes after the mask just written: with "abcd", "x=abcd&abcd" matches at 2, then at 6 in
    // the shortened text, and gives "x=***&***".
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMasked.size())) {
      text.replace(at, secret.size(), kMasked);
    }
  }
  return text;
}

RecentLines::RecentLines() = default;

void RecentLines::remember(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= kRecentLinesKept) lines_.pop_front();
  lines_.push_back(line);
}

std::vector<std::string> RecentLines::snapshot() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void push_log_line(LogSink& sink, LogStream stream, std::string line) {
  std::lock_guard lock(sink.mutex);
  // A full queue loses a block of its oldest lines, so its size never passes kPendingLinesMax.
  // kPendingLinesDropped must not exceed that limit, or the erase would run past the end.
  if (sink.pending.size() >= kPendingLinesMax) {
    sink.pending.erase(sink.pending.begin(), sink.pending.begin() + kPendingLinesDropped);
  }
  sink.pending.push_back(LogLine{std::move(line), stream});
}

void flush_log_batch(LogSink& sink) {
  // Held until the batch is sent, so batches from two threads go out in the order they were taken.
  // The queue's own mutex is released before that, so readers can go on pushing during a slow
  // send.
  std::lock_guard in_order(sink.flushing);
  std::deque<LogLine> taken;
  {
    std::lock_guard lock(sink.mutex);
    if (sink.pending.empty()) return;
    taken.swap(sink.pending);
  }
  if (taken.size() > kBatchLinesMax) taken.erase(taken.begin(), taken.end() - kBatchLinesMax);
  std::string payload = "[";
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i) payload += ',';
    log_line_to_json(taken[i], payload);
  }
  payload += ']';
  if (sink.app.emit) static_cast<void>(sink.app.emit(std::string(kLogBatchEvent), payload));
}

void close_log_sink(LogSink& sink) {
  {
    // Set under the mutex the flusher holds while testing the flag; otherwise the notify could
    // fall between its test and its sleep and be missed.
    std::lock_guard lock(sink.mutex);
    sink.closed.store(true);
  }
  sink.closed_cv.notify_all();
}

std::shared_ptr<LogSink> open_log_sink(AppHandle app) {
  auto sink = std::make_shared<LogSink>(std::move(app));
  std::thread([sink] {
    // A flush that fails ends this task; the exit watcher's last flush still sends what waits.
    platform::logging_throws("the game's output could not be sent to the window", [&] {
      auto next = std::chrono::steady_clock::now();
      for (;;) {
        {
          std::unique_lock lock(sink->mutex);
          // The first deadline is already due, so the first flush comes at once. True means
          // closed, and whatever is still queued is left to the closer's flush.
          if (sink->closed_cv.wait_until(lock, next, [&] { return sink->closed.load(); })) return;
        }
        flush_log_batch(*sink);
        next += kLogFlushPeriod;
      }
    });
  }).detach();
  return sink;
}

void LineSplitter::complete(std::vector<std::string>& out) {
  // Decoded only once the line is whole, so a character split between two reads is joined first.
  // The strip removes the "\r" of a "\r\n" ending; blank lines are dropped.
  std::string line = strip_line_end(utf8_lossy(current_));
  if (cut_) line += kCutMark;
  current_.clear();
  cut_ = false;
  if (!line.empty()) out.push_back(std::move(line));
}

// An unfinished line is carried to the next call: "ab" then "c\nd" gives "abc" and keeps "d".
void LineSplitter::feed(std::string_view bytes, std::vector<std::string>& out) {
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (!cut_) {
      const size_t room = cap_ - current_.size();
      if (piece.size() > room) {
        // Back off to the start of a UTF-8 sequence, so the cut leaves no broken character.
        size_t keep = room;
        while (keep > 0 && (static_cast<unsigned char>(piece[keep]) & 0xC0) == 0x80) --keep;
        // With 2 bytes of room, "aé" (3 bytes) would be cut inside "é", so only "a" is kept. The
        // rest of the line is then skipped up to its line feed.
        current_.append(piece.substr(0, keep));
        cut_ = true;
      } else {
        current_.append(piece);
      }
    }
    if (lf == std::string_view::npos) return;
    complete(out);
    bytes.remove_prefix(lf + 1);
  }
}

void LineSplitter::finish(std::vector<std::string>& out) {
  if (!current_.empty() || cut_) complete(out);
}

struct GameOutputReaders::Shared {
  std::shared_ptr<RecentLines> ring;
  std::shared_ptr<LogSink> sink;
  SecretMask mask;
  std::function<void(LogStream)> chunk_read;
  int stop_fd = -1;
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  ~Shared() {
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

namespace {


// Reads `pipe` into lines until its end (which closes it) or until the readers
// are stopped, and delivers them; the pipe is left as it is when this throws.
void read_game_stream(int& pipe, LogStream stream, RecentLines& ring, LogSink& sink, const SecretMask& mask,
                      const std::function<void(LogStream)>& chunk_read, int stop_fd) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto deliver = [&] {
    for (std::string& line : lines) {
      // Masked by whole line, not by chunk, so a secret split between two reads is still found.
      std::string shown = mask.apply(std::move(line));
      ring.remember(shown);
      push_log_line(sink, stream, std::move(shown));
    }
    lines.clear();
  };
  platform::drain_pipes({&pipe, 1}, platform::DrainEnd{stop_fd, {}}, [&](std::size_t, std::string_view bytes) {
    if (chunk_read) chunk_read(stream);
    splitter.feed(bytes, lines);
    deliver();
  });
  splitter.finish(lines);
  deliver();
}

}  // namespace

GameOutputReaders::GameOutputReaders(std::shared_ptr<RecentLines> ring, std::shared_ptr<LogSink> sink,
                                     SecretMask mask, std::function<void(LogStream)> chunk_read)
    : shared_(std::make_shared<Shared>()) {
  shared_->ring = std::move(ring);
  shared_->sink = std::move(sink);
  shared_->mask = std::move(mask);
  shared_->chunk_read = std::move(chunk_read);
  shared_->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

bool GameOutputReaders::read(int fd, LogStream stream) noexcept {
  if (fd < 0) return true;  // nothing to read
  {
    std::lock_guard lock(shared_->mutex);
    // Counted before the thread starts, so finish cannot see zero while a reader is still
    // starting.
    ++shared_->running;
  }
  try {
    threads_.emplace_back([shared = shared_, fd, stream] {
      int pipe = fd;
      const bool read_whole = platform::logging_failure(
          kLaunchLogTarget, spdlog::level::warn, "a reader of the game's output failed, so the rest of it is dropped",
          [&] {
            read_game_stream(pipe, stream, *shared->ring, *shared->sink, shared->mask, shared->chunk_read,
                             shared->stop_fd);
          });
      // Drained to its end all the same (the drain allocates nothing), so the
      // game never blocks on a full pipe; the other reader and the watcher carry on.
      if (!read_whole) platform::drain_pipes({&pipe, 1}, platform::DrainEnd{shared->stop_fd, {}});
      // Still open here if the reader was stopped before the pipe's end.
      if (pipe >= 0) ::close(pipe);
      {
        std::lock_guard lock(shared->mutex);
        --shared->running;
      }
      shared->cv.notify_all();
    });
    return true;
  } catch (...) {
    // No thread took the pipe: the count is undone and the descriptor stays open, still the
    // caller's to give back.
    std::lock_guard lock(shared_->mutex);
    --shared_->running;
    return false;
  }
}

// Waits up to `limit` for the pipes to end by themselves, then stops the readers left and joins
// them. The mutex is released before joining, since each reader needs it to count itself out. A
// second call finds no threads.
void GameOutputReaders::finish(std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(shared_->mutex);
    shared_->cv.wait_for(lock, limit, [&] { return shared_->running == 0; });
  }
  const uint64_t one = 1;
  if (shared_->stop_fd >= 0) static_cast<void>(::write(shared_->stop_fd, &one, sizeof one));
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

GameOutputReaders::~GameOutputReaders() { finish(std::chrono::milliseconds(0)); }

}  // namespace zl::core
