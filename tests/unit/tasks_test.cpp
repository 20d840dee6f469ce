#include "platform/tasks.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zl {
namespace {

using namespace std::chrono_literals;

// The first `limit` items wait until `limit` of them run at once, so the
// peak is exactly the limit however the threads are scheduled.
TEST(ForEachTest, RunsExactlyItsLimitAtOnce) {
  for (size_t limit : {1u, 3u, 8u}) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, peak = 0, done = 0;
    bool all_met = false;
    auto status = tasks::for_each(40, limit, [&](size_t) {
      std::unique_lock lock(mutex);
      peak = std::max(peak, ++running);
      if (running == static_cast<int>(limit)) all_met = true;
      changed.notify_all();
      // A generous guard: only a for_each that never runs `limit` items at once waits it out.
      changed.wait_for(lock, 30s, [&] { return all_met; });
      --running;
      ++done;
      return Status();
    });
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(done, 40);
    EXPECT_TRUE(all_met) << "never " << limit << " items at once";
    EXPECT_EQ(peak, static_cast<int>(limit));
  }
}

// One worker: nothing after the failing item starts.
TEST(ForEachTest, StopsStartingWorkAfterTheFirstError) {
  std::vector<size_t> started;
  auto status = tasks::for_each(100, 1, [&](size_t i) -> Status {
    started.push_back(i);
    if (i == 5) return LauncherError::message("item 5 failed");
    return {};
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(), "item 5 failed");
  EXPECT_EQ(started, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));

  // Several workers: the first failure is the answer, and the items that had
  // not begun when every worker saw it are never run.
  std::atomic<int> ran{0};
  auto parallel = tasks::for_each(1000, 4, [&](size_t i) -> Status {
    ++ran;
    if (i == 0) return LauncherError::message("item 0 failed");
    return {};
  });
  ASSERT_FALSE(parallel.ok());
  EXPECT_EQ(parallel.error().display(), "item 0 failed");
}

// A body that throws fails its item like an error.
TEST(ForEachTest, AThrowingItemIsAnError) {
  auto status = tasks::for_each(10, 3, [](size_t i) -> Status {
    if (i == 4) throw std::bad_alloc();
    return {};
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(), "The launcher ran out of memory.");
}

TEST(ForEachTest, RunAllReturnsEveryResultInOrder) {
  auto results = tasks::for_each_collect(10, 3, [](size_t i) -> Status {
    if (i % 3 == 0) return LauncherError::message("bad " + std::to_string(i));
    return {};
  });
  ASSERT_EQ(results.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(results[i].ok(), i % 3 != 0) << i;
    if (!results[i].ok()) {
      EXPECT_EQ(results[i].error().display(), "bad " + std::to_string(i));
    }
  }
}

// Under a process limit no worker thread can start: the batch ends as an
// error (every item not run carries it) instead of ending the process.
TEST(ForEachTest, AWorkerThatCannotStartIsAnErrorNotAnEnd) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root passes the limit: the child becomes an unprivileged user first.
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(120);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(121);
    std::atomic<int> ran{0};
    const Status stopped = tasks::for_each(8, 4, [&](size_t) -> Status {
      ++ran;
      return {};
    });
    if (stopped.ok() || stopped.error().display().rfind("could not start a worker thread: ", 0) != 0) _exit(1);
    const auto results = tasks::for_each_collect(8, 4, [&](size_t) -> Status {
      ++ran;
      return {};
    });
    if (results.size() != 8) _exit(2);
    for (const Status& r : results) {
      if (r.ok() || r.error().display() != stopped.error().display()) _exit(3);
    }
    if (ran.load() != 0) _exit(4);  // the calling thread starts nothing before its workers did
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the batch ended the process";
  ASSERT_NE(WEXITSTATUS(status), 120) << "could not become an unprivileged user";
  ASSERT_NE(WEXITSTATUS(status), 121) << "could not set the process limit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ForEachTest, EmptyListRunsNothing) {
  EXPECT_TRUE(tasks::for_each(0, 4, [](size_t) -> Status { ADD_FAILURE(); return {}; }).ok());
  EXPECT_TRUE(tasks::for_each_collect(0, 4, [](size_t) -> Status { return {}; }).empty());
}

TEST(TickerTest, TicksUntilStopped) {
  std::atomic<int> ticks{0};
  std::promise<void> three;
  tasks::Ticker ticker(5ms, [&] {
    if (++ticks == 3) three.set_value();
  });
  ASSERT_EQ(three.get_future().wait_for(5s), std::future_status::ready);
  ticker.stop();
  const int after = ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, after);
}

TEST(PostToMainTest, RunsInOrderOnOneThread) {
  std::mutex m;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> done;
  for (int i = 0; i < 50; ++i) {
    tasks::post_to_main([&, i] {
      std::lock_guard lock(m);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      if (i == 49) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lock(m);
  EXPECT_EQ(threads.size(), 1u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace zl
