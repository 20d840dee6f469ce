// Tasks: detached work, bounded parallel loops, periodic tickers, and the way
// back to the main (UI) thread. No fixed pool: a task never waits for a worker
// that another task holds, so nothing can deadlock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "error.hpp"

namespace zl::tasks {

// Runs `work` on a new detached thread.
void spawn(std::function<void()> work);

// Runs `fn` on the main thread. The shell installs the real hook (its main
// loop); until then functions run in order on one dispatcher thread.
void post_to_main(std::function<void()> fn);
using MainHook = std::function<void(std::function<void()>)>;
void set_main_hook(MainHook hook);

// Runs `fn(i)` for i in [0, count) on at most `limit` threads at once (the
// calling thread is one of them). After the first error no new item starts;
// items already running finish, and the first error is returned.
Status for_each(size_t count, size_t limit, const std::function<Status(size_t)>& fn);

// The run-all mode: every item runs, and each one's result comes back in item order.
std::vector<Status> for_each_collect(size_t count, size_t limit, const std::function<Status(size_t)>& fn);

// Calls `tick` every `period` on its own thread until stopped (or destroyed).
class Ticker {
 public:
  Ticker(std::chrono::milliseconds period, std::function<void()> tick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  // Stops the ticker and waits for a running tick to finish. Idempotent.
  void stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace zl::tasks
