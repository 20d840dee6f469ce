// Lines from raw output bytes, the ring of recent lines, the queue's limits
// and the masking of secrets.
#include "core/launch/game_output.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events.hpp"
#include "platform/log.hpp"
#include "support/event_recorder.hpp"
#include "support/log_capture.hpp"

namespace zl::core {
namespace {

using Strings = std::vector<std::string>;

Strings split(const std::vector<std::string>& chunks, size_t cap = kGameLineCap) {
  LineSplitter splitter(cap);
  Strings out;
  for (const std::string& c : chunks) splitter.feed(c, out);
  splitter.finish(out);
  return out;
}

TEST(GameOutputTest, BytesBecomeLines) {
  struct Case {
    std::vector<std::string> chunks;
    Strings lines;
  };
  const std::string long_line(20000, 'x');
  const std::vector<Case> cases = {
      {{"one\r\r\ntwo\n"}, {"one", "two"}},
      {{"\r\n", "\n", "a\n"}, {"a"}},
      {{"ab", "c\nd", "e"}, {"abc", "de"}},
      {{"bad \xff\xfe bytes\n"}, {"bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"}},
      {{long_line.substr(0, 9000), long_line.substr(9000) + "\n"}, {long_line}},
      {{"0123456789abc\nnext\n"}, {"0123456789…", "next"}},
      {{"01234", "56789", "xyz", "\n", "next"}, {"0123456789…", "next"}},
      // A cut never leaves half a character: "é" is two bytes.
      {{"012345678\xC3\xA9zz\n"}, {"012345678…"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(split(cases[i].chunks, i >= 5 ? 10 : kGameLineCap), cases[i].lines) << i;
  }
}

TEST(GameOutputTest, RingKeepsTheNewest250AndTheQueueDropsTheOldestHalf) {
  RecentLines ring;
  for (int i = 1; i <= 300; ++i) ring.remember(std::to_string(i));
  const Strings kept = ring.snapshot();
  ASSERT_EQ(kept.size(), 250u);
  EXPECT_EQ(kept.front(), "51");
  EXPECT_EQ(kept.back(), "300");

  testing::EventRecorder recorder;
  LogSink sink(recorder.handle());
  flush_log_batch(sink);
  EXPECT_TRUE(recorder.events().empty());
  for (int i = 1; i <= 1200; ++i) push_log_line(sink, i % 2 ? LogStream::Stdout : LogStream::Stderr, std::to_string(i));
  EXPECT_EQ(sink.pending.size(), 700u);
  flush_log_batch(sink);
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].channel, "mc://logs");
  ASSERT_EQ(events[0].payload.size(), 500u);
  EXPECT_EQ(events[0].payload[0], (nlohmann::json{{"stream", "stdout"}, {"line", "701"}}));
  EXPECT_EQ(events[0].payload[499], (nlohmann::json{{"stream", "stderr"}, {"line", "1200"}}));
  EXPECT_TRUE(sink.pending.empty());
}

TEST(GameOutputTest, TheLastBatchIsSentBeforeTheEndOfTheGameEvenWhileATickIsStillSending) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> sent;  // channels, in the order their events went out
  bool tick_sending = false, tick_may_finish = false;
  AppHandle app{[&](const std::string& channel, const std::string&) -> Status {
    std::unique_lock lock(mutex);
    if (channel == kLogBatchEvent && sent.empty() && !tick_sending) {
      // The flush task's tick: its lines are taken, its event not yet out.
      tick_sending = true;
      changed.notify_all();
      changed.wait(lock, [&] { return tick_may_finish; });
    }
    sent.push_back(channel);
    changed.notify_all();
    return ok_status();
  }};
  LogSink sink(app);
  push_log_line(sink, LogStream::Stdout, "last words");
  std::thread tick([&] { flush_log_batch(sink); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tick_sending; });
  }
  // The exit watcher: close, the final flush, then the end of the game.
  std::thread watcher([&] {
    close_log_sink(sink);
    flush_log_batch(sink);
    emit_launch_state(app, LaunchStatus::Stopped, "Minecraft закрыт.", std::nullopt);
  });
  {
    // Given time to overtake the tick, the end must still wait for it.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return !sent.empty(); });
    tick_may_finish = true;
    changed.notify_all();
  }
  tick.join();
  watcher.join();
  EXPECT_EQ(sent, (Strings{std::string(kLogBatchEvent), "launch://state"}));
}

// A flush task whose send throws (no memory for the batch) ends with a log
// line instead of ending the launcher; the exit watcher's last flush still
// sends what came after.
TEST(GameOutputTest, AFlushTaskThatThrowsEndsLoggedAndTheLastFlushStillSends) {
  testing::LogCapture log(log::kRootTarget);
  std::mutex mutex;
  std::vector<nlohmann::json> sent;
  int calls = 0;
  AppHandle app{[&](const std::string&, const std::string& payload) -> Status {
    std::lock_guard lock(mutex);
    if (calls++ == 0) throw std::bad_alloc();
    sent.push_back(nlohmann::json::parse(payload));
    return ok_status();
  }};
  const auto sink = open_log_sink(app);
  push_log_line(*sink, LogStream::Stdout, "lost with the failed batch");
  bool logged = false;
  for (int i = 0; i < 1000 && !logged; ++i) {
    logged = log.text().find("the game's output could not be sent to the window: ") != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(logged);
  push_log_line(*sink, LogStream::Stderr, "last words");
  close_log_sink(*sink);
  flush_log_batch(*sink);
  std::lock_guard lock(mutex);
  EXPECT_EQ(sent, (std::vector<nlohmann::json>{
                      nlohmann::json::array({{{"stream", "stderr"}, {"line", "last words"}}})}));
}

TEST(GameOutputTest, SecretsAreMasked) {
  const SecretMask mask({"eyJ.token.value", "abc", ""});
  EXPECT_EQ(mask.apply("--accessToken eyJ.token.value x eyJ.token.valueeyJ.token.value"), "--accessToken *** x ******");
  EXPECT_EQ(mask.apply("abc stays: too short to tell from text"), "abc stays: too short to tell from text");
}

}  // namespace
}  // namespace zl::core
