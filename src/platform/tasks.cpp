#include "platform/tasks.hpp"

#include <deque>

#include "platform/no_throw.hpp"

namespace zl::tasks {

// A throw that left a thread would end the process: each thread's body catches.
void spawn(std::function<void()> work) {
  std::thread([work = std::move(work)] { platform::logging_throws("a task failed", work); }).detach();
}

namespace {

// Stand-in for the main loop until the shell installs its hook: one thread
// that runs posted functions in order.
class Dispatcher {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    if (!started_) {
      started_ = true;
      std::thread([this] { loop(); }).detach();
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      platform::logging_throws("work on the main thread failed", fn);
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
};

std::mutex hook_mutex;
MainHook& main_hook() {
  static MainHook hook;
  return hook;
}
Dispatcher& dispatcher() {
  static auto* d = new Dispatcher;  // never destroyed: its thread may outlive main
  return *d;
}

}  // namespace

void set_main_hook(MainHook hook) {
  std::lock_guard lock(hook_mutex);
  main_hook() = std::move(hook);
}

void post_to_main(std::function<void()> fn) {
  MainHook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = main_hook();
  }
  if (hook) {
    hook(std::move(fn));
  } else {
    dispatcher().post(std::move(fn));
  }
}

namespace {

// Workers take the next index until none are left (or, when stopping at the
// first error, until one has failed).
std::vector<std::optional<LauncherError>> run_bounded(size_t count, size_t limit, bool stop_at_error,
                                                      const std::function<Status(size_t)>& fn,
                                                      std::optional<LauncherError>& first_error) {
  std::vector<std::optional<LauncherError>> errors(count);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopping{false};
  std::mutex error_mutex;
  auto worker = [&] {
    for (;;) {
      if ((stop_at_error && failed.load()) || stopping.load()) return;
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      Status status = ok_status();
      if (auto thrown = platform::catching([&] { status = fn(i); })) status = std::move(*thrown);
      if (!status.ok()) {
        std::lock_guard lock(error_mutex);
        if (!failed.exchange(true)) first_error = status.error();
        errors[i] = std::move(status).error();
      }
    }
  };
  const size_t threads = std::max<size_t>(1, std::min(limit, count));
  if (count == 0) return errors;
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  // A thread that cannot start (a process limit) ends the batch as an error:
  // no new item starts, and the workers that did start are joined.
  std::optional<LauncherError> start_failure;
  for (size_t t = 1; t < threads && !start_failure; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::exception& e) {
      start_failure = LauncherError::message(std::string("could not start a worker thread: ") + e.what());
    }
  }
  if (start_failure) {
    {
      std::lock_guard lock(error_mutex);
      stopping.store(true);
      if (!failed.exchange(true)) first_error = *start_failure;
    }
  } else {
    worker();  // the calling thread is one of the workers
  }
  for (auto& th : pool) th.join();
  if (start_failure) {
    // Items no worker took carry the failure too.
    for (size_t i = std::min(next.load(), count); i < count; ++i) errors[i] = *start_failure;
  }
  return errors;
}

}  // namespace

Status for_each(size_t count, size_t limit, const std::function<Status(size_t)>& fn) {
  std::optional<LauncherError> first;
  run_bounded(count, limit, true, fn, first);
  if (first) return std::move(*first);
  return {};
}

std::vector<Status> for_each_collect(size_t count, size_t limit, const std::function<Status(size_t)>& fn) {
  std::optional<LauncherError> first;
  auto errors = run_bounded(count, limit, false, fn, first);
  std::vector<Status> results;
  results.reserve(count);
  for (auto& e : errors) results.push_back(e ? Status(std::move(*e)) : Status());
  return results;
}

struct Ticker::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  bool stopped = false;
};

Ticker::Ticker(std::chrono::milliseconds period, std::function<void()> tick)
    : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([shared = shared_, period, tick = std::move(tick)] {
    std::unique_lock lock(shared->mutex);
    auto next = std::chrono::steady_clock::now() + period;
    while (!shared->cv.wait_until(lock, next, [&] { return shared->stopped; })) {
      lock.unlock();
      platform::logging_throws("a periodic task failed", tick);
      lock.lock();
      next += period;
    }
  });
}

Ticker::~Ticker() { stop(); }

void Ticker::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
  }
  shared_->cv.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // stopped from inside its own tick
    } else {
      thread_.join();
    }
  }
}

}  // namespace zl::tasks
