#include "platform/tasks.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace zl {
namespace {

using namespace std::chrono_literals;

// Counts concurrently running items and remembers the peak.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  void enter() {
    const int n = ++now;
    int p = peak.load();
    while (n > p && !peak.compare_exchange_weak(p, n)) {}
  }
  void leave() { --now; }
};

TEST(ForEachTest, NeverExceedsItsLimit) {
  for (size_t limit : {1u, 3u, 8u}) {
    Concurrency c;
    std::atomic<int> done{0};
    auto status = tasks::for_each(40, limit, [&](size_t) {
      c.enter();
      std::this_thread::sleep_for(2ms);
      c.leave();
      ++done;
      return Status();
    });
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(done, 40);
    EXPECT_LE(c.peak, static_cast<int>(limit));
    EXPECT_GE(c.peak, 1);
  }
}

TEST(ForEachTest, StopsStartingWorkAfterTheFirstError) {
  std::atomic<int> started{0};
  std::atomic<bool> failure_returned{false};
  std::atomic<int> started_after_failure{0};
  auto status = tasks::for_each(100, 4, [&](size_t i) -> Status {
    ++started;
    if (failure_returned) ++started_after_failure;
    if (i == 5) {
      failure_returned = true;
      return LauncherError::message("item 5 failed");
    }
    std::this_thread::sleep_for(1ms);
    return {};
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(), "item 5 failed");
  // Each of the other three workers may have taken one item in the instant
  // between the failure and its being recorded; none after that.
  EXPECT_LE(started_after_failure, 3);
  EXPECT_LT(started, 100);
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
