/*
 * Checks what the window is sent for launch states and console lines, byte for byte, and what
 * happens when sending fails. A recording AppHandle stands in for the window: the emit functions
 * build a channel name and a JSON text, and the handle stores both for comparison. Other handles
 * refuse, throw or hold no callback, to show that a lost window does not disturb the caller. The
 * rule for event names is checked on its own at the end.
 */
#include "events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace zl {
namespace {

struct Sent {
  std::string channel;
  std::string payload;
};

// A window that records what it is sent.
AppHandle recording(std::vector<Sent>& sent) {
  // The callback keeps a reference to the vector, so the vector must outlive the handle.
  return AppHandle{[&sent](const std::string& channel, const std::string& payload) -> Status {
    sent.push_back({channel, payload});
    return ok_status();
  }};
}

TEST(EventsTest, LaunchStatePayloads) {
  struct Case {
    LaunchStatus status;
    std::optional<std::string> message;
    std::optional<int32_t> exit_code;
    const char* payload;
  };
  // The payloads are compared as text, so the order of keys counts too. All three keys are present
  // each time: a missing message or exit code is written as null, and an empty message stays ""
  // and is distinct from null.
  const Case cases[] = {
      {LaunchStatus::Running, std::nullopt, std::nullopt, R"({"status":"running","message":null,"exitCode":null})"},
      {LaunchStatus::Error, "Java crashed", -1, R"({"status":"error","message":"Java crashed","exitCode":-1})"},
      {LaunchStatus::Stopped, std::nullopt, 0, R"({"status":"stopped","message":null,"exitCode":0})"},
      {LaunchStatus::Stopped, std::nullopt, INT32_MIN,
       R"({"status":"stopped","message":null,"exitCode":-2147483648})"},
      {LaunchStatus::Preparing, "Preparing\u2026", std::nullopt,
       "{\"status\":\"preparing\",\"message\":\"Preparing\u2026\",\"exitCode\":null}"},
      {LaunchStatus::Installing, "a \"quoted\"\nline", std::nullopt,
       R"({"status":"installing","message":"a \"quoted\"\nline","exitCode":null})"},
      {LaunchStatus::Launching, "", std::nullopt, R"({"status":"launching","message":"","exitCode":null})"},
  };
  for (const auto& c : cases) {
    std::vector<Sent> sent;
    emit_launch_state(recording(sent), c.status, c.message, c.exit_code);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, "launch://state");
    EXPECT_EQ(sent[0].payload, c.payload);
  }
}

TEST(EventsTest, ConsoleLinePayloads) {
  struct Case {
    LogLine line;
    const char* payload;
  };
  // The stack trace payload needs the raw string delimiter j, because its text contains a
  // parenthesis followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {{"", LogStream::Launcher}, R"({"stream":"launcher","line":""})"},
      {{"[main/INFO]: Loading", LogStream::Stdout}, R"({"stream":"stdout","line":"[main/INFO]: Loading"})"},
      {{"\tat Foo.bar()", LogStream::Stderr}, R"j({"stream":"stderr","line":"\tat Foo.bar()"})j"},
      // Game output that is not UTF-8 still makes a valid payload.
      {{"bad \xff byte", LogStream::Stdout}, "{\"stream\":\"stdout\",\"line\":\"bad \xEF\xBF\xBD byte\"}"},
  };
  for (const auto& c : cases) {
    std::vector<Sent> sent;
    ASSERT_TRUE(emit_log_line(recording(sent), c.line).ok());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, "mc://log");
    EXPECT_EQ(sent[0].payload, c.payload);
  }

  // Both launcher-line forms send the same thing.
  std::vector<Sent> sent;
  const std::string borrowed = "Downloading Java 21";
  emit_launcher_line(recording(sent), borrowed);
  emit_launcher_line(recording(sent), std::string("Downloading Java 21"));
  emit_launcher_line(recording(sent), "");
  // The empty line counts as well: it is sent as an event of its own and not skipped.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].payload, R"({"stream":"launcher","line":"Downloading Java 21"})");
  EXPECT_EQ(sent[1].payload, sent[0].payload);
  EXPECT_EQ(sent[2].payload, R"({"stream":"launcher","line":""})");
}

TEST(EventsTest, LogLinesAppendForBatches) {
  // log_line_to_json appends a single object and nothing around it. The brackets and the commas
  // are the caller's job, as shown here.
  std::string out = "[";
  log_line_to_json({"a", LogStream::Stdout}, out);
  out += ",";
  log_line_to_json({"b", LogStream::Stderr}, out);
  out += "]";
  EXPECT_EQ(out, R"([{"stream":"stdout","line":"a"},{"stream":"stderr","line":"b"}])");
}

TEST(EventsTest, FailedDeliveryIsDropped) {
  int calls = 0;
  const AppHandle refusing{[&calls](const std::string&, const std::string&) -> Status {
    ++calls;
    return LauncherError::message("window closed");
  }};
  const AppHandle throwing{[&calls](const std::string&, const std::string&) -> Status {
    ++calls;
    throw std::runtime_error("view destroyed");
  }};
  // This handle has no callback at all, so sending must check for one before calling it.
  const AppHandle no_window{};

  for (const AppHandle* app : {&refusing, &throwing, &no_window}) {
    emit_launch_state(*app, LaunchStatus::Running, std::nullopt, std::nullopt);
    emit_launcher_line(*app, "still going");
    // Only emit_log_line reports the failure. The two calls before it drop the error, and an
    // exception from the window must not escape from any of the three.
    EXPECT_FALSE(emit_log_line(*app, {"x", LogStream::Stdout}).ok());
  }
  // Three sends through each of the two handles that count give 6, so a failed send is not tried
  // again. The handle without a callback adds nothing.
  EXPECT_EQ(calls, 6);
}

TEST(EventsTest, EventNameRule) {
  // Between them these names cover letters, digits, and the marks `-`, `/`, `:` and `_`.
  for (const char* ok : {"launch://state", "mc://log", "mc://logs", "sync://progress", "launcher://update", "a-b_c:1/Z"}) {
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  }
  // A dot, a blank, a line break, a question mark and a non-ASCII letter are each enough to spoil
  // a name, and an empty name is refused too.
  for (const char* bad : {"", "launch state", "mc://log?", "caf\xC3\xA9", "a.b", "x\n"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace zl
