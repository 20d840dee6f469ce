/*
 * Checks that work posted from different threads runs on the main thread, in the order each thread
 * posted it, and that a throw does not stop the queue. Each test installs the queue, posts work,
 * and then turns GLib's default context through run_main_until, because queued work runs only
 * while that context is being turned.
 */
#include "shell/main_queue.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/tasks.hpp"
#include "support/log_capture.hpp"

namespace zl::shell {
namespace {

// Turns the default main context until `done` holds (or a generous guard fires).
void run_main_until(const std::function<bool()>& done) {
  bool expired = false;
  // The timer also wakes the blocking iteration below, so a queue that never runs fails after 20
  // seconds and does not hang.
  const guint guard = g_timeout_add_seconds(20, [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A guard that fired has already removed itself by returning G_SOURCE_REMOVE. One still pending
  // must go, since it holds a pointer to this function's local flag.
  if (!expired) g_source_remove(guard);
  ASSERT_FALSE(expired) << "the main loop never ran the queued work";
}

TEST(MainQueueTest, KeepsEachThreadsOrderAcrossThreads) {
  main_queue::install();
  constexpr int kThreads = 4, kItems = 2000;
  std::mutex mutex;
  std::map<int, std::vector<int>> seen;  // only touched on the main thread, but checked under the lock
  std::atomic<int> ran{0};
  const auto main_thread = std::this_thread::get_id();
  std::atomic<bool> all_on_main{true};

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    workers.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) {
        // Half through post_to_main: both roads are the one queue.
        auto fn = [&, t, i] {
          if (std::this_thread::get_id() != main_thread) all_on_main = false;
          std::lock_guard lock(mutex);
          seen[t].push_back(i);
          ++ran;
        };
        // Even items take one road and odd items the other, so the sequence 0, 1, 2 and so on
        // holds only if both end in the same queue.
        if (i % 2) {
          tasks::post_to_main(fn);
        } else {
          main_queue::post(fn);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  run_main_until([&] { return ran == kThreads * kItems; });
  EXPECT_TRUE(all_on_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(MainQueueTest, WorkPostedOnTheMainThreadRunsAfterItsCallerAndAfterEarlierWork) {
  main_queue::install();
  std::vector<std::string> order;
  // Joining makes sure this work is queued before the main thread posts its own.
  std::thread([&] { main_queue::post([&] { order.push_back("from worker"); }); }).join();
  main_queue::post([&] {
    main_queue::post([&] { order.push_back("posted inside"); });
    order.push_back("outer done");
  });
  order.push_back("caller done");
  run_main_until([&] { return order.size() == 4; });
  EXPECT_EQ(order, (std::vector<std::string>{"caller done", "from worker", "outer done", "posted inside"}));
}

// A throw in queued work stops at GLib's edge: it is logged as an error, and
// the work queued after it still runs.
TEST(MainQueueTest, WorkThatThrowsBecomesALoggedErrorAndTheQueueGoesOn) {
  main_queue::install();
  testing::LogCapture log("zarvo_launcher_lib");
  std::atomic<bool> after{false};
  main_queue::post([] { throw std::bad_alloc(); });
  main_queue::post([] { throw std::system_error(std::make_error_code(std::errc::io_error)); });
  // Queued last, so once it has run both throwing pieces have been handled and logged.
  main_queue::post([&] { after = true; });
  run_main_until([&] { return after.load(); });
  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u) << log.text();
  EXPECT_EQ(records[0].level, spdlog::level::err);
  EXPECT_EQ(records[0].message, "work on the main thread failed: The launcher ran out of memory.");
  // rfind from position 0 tests for a prefix; the system's own error text follows it and is left
  // open.
  EXPECT_EQ(records[1].message.rfind("work on the main thread failed: Filesystem error: ", 0), 0u) << records[1].message;
}

}  // namespace
}  // namespace zl::shell
