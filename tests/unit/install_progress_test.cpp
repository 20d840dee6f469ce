/*
 * Drives an InstallReporter with a hand-moved clock and a recording window, then compares what
 * reached the window. Plain reports go out at once, throttled ones only when 200 ms have passed
 * since the last report sent, and a held-back one waits for a flush. Both kinds of report share
 * one timestamp, so the order of calls and clock steps in each test decides the outcome.
 */
#include "core/install/install_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace zl::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window that keeps the messages of the "installing" events it is sent,
// and a clock that moves only when told.
struct Fixture {
  std::mutex mutex;
  std::vector<std::string> payloads;
  // Starting one hour in leaves room to move the clock back without a negative time.
  Clock::time_point now = Clock::time_point(1h);

  // Runs parallel to payloads: entry i of both belongs to the same event, so the two must be
  // appended together.
  std::vector<std::string> channels;

  AppHandle app() {
    // The handle captures this, so the fixture must outlive the reporter. The same holds for the
    // clock, which reads now afresh on each call.
    return AppHandle{[this](const std::string& channel, const std::string& payload) -> Status {
      std::lock_guard lock(mutex);
      channels.push_back(channel);
      payloads.push_back(payload);
      return ok_status();
    }};
  }
  MonotonicClock clock() {
    return [this] { return now; };
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (size_t i = 0; i < payloads.size(); ++i) {
      // Only state events carry a message. Console lines are skipped here, and a null message
      // would throw on the conversion to a string.
      if (channels[i] == "launch://state") out.push_back(nlohmann::json::parse(payloads[i])["message"]);
    }
    return out;
  }
};

TEST(InstallProgressTest, ReportsAreInstallingStatesAndLinesAreConsoleLines) {
  Fixture f;
  InstallReporter reporter(f.app(), f.clock());
  report_install_progress(reporter, "Checking Minecraft 1.20.1\u2026");
  report_install_line(reporter, "Java 17.0.8 \u2014 /usr/bin/java");
  report_install_progress_throttled(reporter, "held back");  // a line does not reset the throttle
  EXPECT_EQ(f.channels, (std::vector<std::string>{"launch://state", "mc://log"}));
  // The payloads are compared as text, which also fixes the key order and the explicit null for
  // exitCode.
  EXPECT_EQ(f.payloads, (std::vector<std::string>{
                            "{\"status\":\"installing\",\"message\":\"Checking Minecraft 1.20.1\u2026\",\"exitCode\":null}",
                            "{\"stream\":\"launcher\",\"line\":\"Java 17.0.8 \u2014 /usr/bin/java\"}"}));
}

TEST(InstallProgressTest, FirstReportIsNeverHeldBack) {
  // Each kind of report gets a fresh reporter, since the first report would otherwise set the
  // timestamp for the second.
  for (const bool throttled : {false, true}) {
    Fixture f;
    InstallReporter reporter(f.app(), f.clock());
    throttled ? report_install_progress_throttled(reporter, "first") : report_install_progress(reporter, "first");
    EXPECT_EQ(f.messages(), std::vector<std::string>{"first"});
  }
}

// The interval is measured from the last report sent, of either kind, and exactly 200 ms is
// enough. On a running clock the sends fall at 0, 200, 210, 410 and 410 ms: the plain report at
// 210 restarts the wait, so the attempts at 310 and 409 are dropped. Dropped attempts do not
// restart it.
TEST(InstallProgressTest, ThrottleSharesOneTimestamp) {
  Fixture f;
  InstallReporter reporter(f.app(), f.clock());
  struct Step {
    std::chrono::milliseconds advance;
    bool throttled;
    const char* message;
  };
  const Step steps[] = {
      {0ms, true, "t0 sent"},
      {199ms, true, "t199 dropped"},
      {1ms, true, "t200 sent"},
      {10ms, false, "plain 10ms later sent"},
      {100ms, true, "throttled 100ms after the plain one dropped"},
      {99ms, true, "199ms after the plain one dropped"},
      {1ms, true, "200ms after the plain one sent"},
      {0ms, false, "plain at once sent"},
  };
  std::vector<std::string> expected;
  for (const auto& s : steps) {
    f.now += s.advance;
    s.throttled ? report_install_progress_throttled(reporter, s.message) : report_install_progress(reporter, s.message);
    // The expectation comes from the wording of the step, so a message must end in "sent" exactly
    // when it should get through.
    if (std::string_view(s.message).ends_with("sent")) expected.push_back(s.message);
  }
  EXPECT_EQ(f.messages(), expected);
}

TEST(InstallProgressTest, ClockGoingBackHoldsReportsBack) {
  Fixture f;
  InstallReporter reporter(f.app(), f.clock());
  report_install_progress(reporter, "a");
  // The elapsed time is now minus one second, which must count as less than the interval and not
  // wrap to a huge value.
  f.now -= 1s;
  report_install_progress_throttled(reporter, "b");
  EXPECT_EQ(f.messages(), std::vector<std::string>{"a"});
}

TEST(InstallProgressTest, OnePerIntervalAndTheLastIsNeverLost) {
  Fixture f;
  InstallReporter reporter(f.app(), f.clock());
  report_install_progress(reporter, "Checking libraries\u2026");
  // 40 items finishing 30 ms apart: one report per 200 ms gets through.
  for (int done = 1; done <= 40; ++done) {
    // Item 35 goes out at 1050 ms and item 40 finishes at 1200 ms, only 150 ms later, so it is
    // still held back when the loop ends.
    f.now += 30ms;
    report_install_progress_throttled(reporter, fmt::format("Libraries: {} / 40", done));
  }
  flush_install_progress(reporter);
  // Items 7, 14, ... finish 210 ms after the previous report; 40 would be
  // lost to the throttle without the flush.
  const std::vector<std::string> want = {"Checking libraries\u2026", "Libraries: 7 / 40",  "Libraries: 14 / 40",
                                         "Libraries: 21 / 40",       "Libraries: 28 / 40", "Libraries: 35 / 40",
                                         "Libraries: 40 / 40"};
  const auto got = f.messages();
  EXPECT_EQ(got, want);

  // Nothing is held back once the last one went out: a second flush sends nothing.
  flush_install_progress(reporter);
  EXPECT_EQ(f.messages().size(), got.size());
}

TEST(InstallProgressTest, FlushSendsNothingWhenTheLastWentOut) {
  Fixture f;
  InstallReporter reporter(f.app(), f.clock());
  report_install_progress_throttled(reporter, "Libraries: 1 / 2");
  f.now += 10ms;
  report_install_progress_throttled(reporter, "Libraries: 2 / 2");  // held back
  // A plain report must discard the held-back one. Otherwise the flush would send the older
  // library count after the newer message.
  report_install_progress(reporter, "Unpacking native libraries\u2026");  // supersedes it
  flush_install_progress(reporter);
  EXPECT_EQ(f.messages(), (std::vector<std::string>{"Libraries: 1 / 2", "Unpacking native libraries\u2026"}));
}

}  // namespace
}  // namespace zl::core
