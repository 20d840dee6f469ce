#include "core/launch/game_output.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "text.hpp"

namespace zl::core {

namespace {

constexpr size_t kReadBuffer = 8192;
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
    if (s.size() >= kShortestSecret) secrets_.push_back(std::move(s));
  }
}

std::string SecretMask::apply(std::string text) const {
  for (const std::string& secret : secrets_) {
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
  if (sink.pending.size() >= kPendingLinesMax) {
    sink.pending.erase(sink.pending.begin(), sink.pending.begin() + kPendingLinesDropped);
  }
  sink.pending.push_back(LogLine{std::move(line), stream});
}

void flush_log_batch(LogSink& sink) {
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
    std::lock_guard lock(sink.mutex);
    sink.closed.store(true);
  }
  sink.closed_cv.notify_all();
}

std::shared_ptr<LogSink> open_log_sink(AppHandle app) {
  auto sink = std::make_shared<LogSink>(std::move(app));
  std::thread([sink] {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      {
        std::unique_lock lock(sink->mutex);
        if (sink->closed_cv.wait_until(lock, next, [&] { return sink->closed.load(); })) return;
      }
      flush_log_batch(*sink);
      next += kLogFlushPeriod;
    }
  }).detach();
  return sink;
}

void LineSplitter::complete(std::vector<std::string>& out) {
  std::string line = strip_line_end(utf8_lossy(current_));
  if (cut_) line += kCutMark;
  current_.clear();
  cut_ = false;
  if (!line.empty()) out.push_back(std::move(line));
}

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
  int stop_fd = -1;
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  ~Shared() {
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

namespace {

void read_game_stream(int fd, LogStream stream, const std::shared_ptr<void>& keep_alive, RecentLines& ring,
                      LogSink& sink, const SecretMask& mask, int stop_fd) {
  static_cast<void>(keep_alive);
  LineSplitter splitter;
  std::vector<std::string> lines;
  char buffer[kReadBuffer];
  auto deliver = [&] {
    for (std::string& line : lines) {
      std::string shown = mask.apply(std::move(line));
      ring.remember(shown);
      push_log_line(sink, stream, std::move(shown));
    }
    lines.clear();
  };
  auto read_once = [&]() -> bool {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      splitter.feed(std::string_view(buffer, static_cast<size_t>(n)), lines);
      deliver();
      return true;
    }
  };
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) {
      // Stopped: take what the pipe holds now (a bounded amount), then end.
      for (int i = 0; i < 16; ++i) {
        pollfd now{fd, POLLIN, 0};
        if (::poll(&now, 1, 0) <= 0 || !(now.revents & (POLLIN | POLLHUP)) || !read_once()) break;
      }
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !read_once()) break;
  }
  splitter.finish(lines);
  deliver();
  ::close(fd);
}

}  // namespace

GameOutputReaders::GameOutputReaders(std::shared_ptr<RecentLines> ring, std::shared_ptr<LogSink> sink,
                                     SecretMask mask)
    : shared_(std::make_shared<Shared>()) {
  shared_->ring = std::move(ring);
  shared_->sink = std::move(sink);
  shared_->mask = std::move(mask);
  shared_->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

bool GameOutputReaders::read(int fd, LogStream stream) noexcept {
  if (fd < 0) return true;  // nothing to read
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->running;
  }
  try {
    threads_.emplace_back([shared = shared_, fd, stream] {
      try {
        read_game_stream(fd, stream, shared, *shared->ring, *shared->sink, shared->mask, shared->stop_fd);
      } catch (...) {
        // A reader that fails ends quietly; the other reader and the watcher carry on.
      }
      {
        std::lock_guard lock(shared->mutex);
        --shared->running;
      }
      shared->cv.notify_all();
    });
    return true;
  } catch (...) {
    std::lock_guard lock(shared_->mutex);
    --shared_->running;
    return false;
  }
}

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
