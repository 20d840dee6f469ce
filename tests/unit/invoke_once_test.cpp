// Running one command outside the window: waiting for a task's answer, the
// shell's answer for an unknown name, and events as whole JSON lines.
#include "commands/invoke_once.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/tasks.hpp"

namespace zl::commands {
namespace {

// A handler returns true when it has taken the call over and false when it does not know the name.
// invoke_once then either waits for the responder or produces the not-found answer itself. Names
// are compared with their case, so "Later" is unknown.
TEST(InvokeOnceTest, WaitsForTheAnswerOfATaskAndAnswersUnknownNamesAsTheShell) {
  InvokeHandler handler = [](Invocation&& call) {
    if (call.name != "later") return false;
    // Shared ownership keeps the call, and with it the responder, alive after the handler has
    // returned and until the task has answered.
    auto held = std::make_shared<Invocation>(std::move(call));
    tasks::spawn([held] {
      std::this_thread::yield();
      held->responder.resolve(held->payload.json);
    });
    return true;
  };
  const OnceAnswer later = invoke_once(handler, "later", R"({"a":[1,2]})");
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(later.printed(), R"({"a":[1,2]})");

  const OnceAnswer unknown = invoke_once(handler, "Later", "{}");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, R"("Command Later not found")");
  // The answer is a JSON string, and printed() shows its text without the quotes. An object, as
  // above, is printed as it stands.
  EXPECT_EQ(unknown.printed(), "Command Later not found");

  // A call dropped without an answer still ends the wait.
  InvokeHandler dropping = [](Invocation&& call) {
    // gone is destroyed as the handler returns, which rejects the call. The wait ends through that
    // rejection although the handler claimed the call.
    Responder gone = std::move(call.responder);
    return true;
  };
  EXPECT_EQ(invoke_once(dropping, "x", "{}").printed(), kDroppedAnswerText);
}

TEST(InvokeOnceTest, EventsAreWholeJsonLinesInTheOrderEachThreadSentThem) {
  EXPECT_EQ(event_line("launch://state", R"({"status":"running","message":null})"),
            R"({"channel":"launch://state","payload":{"status":"running","message":null}})");
  // A quote in the channel name is escaped, and an empty payload becomes null so that the line
  // stays valid JSON.
  EXPECT_EQ(event_line("odd\"name", ""), R"({"channel":"odd\"name","payload":null})");

  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const AppHandle app = event_printer(out);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&app, t] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(app.emit("mc://log", nlohmann::json{{"thread", t}, {"index", i}}.dump()).ok());
      }
    });
  }
  for (auto& th : threads) th.join();

  // Repositioning is required between writing and reading the same C stream.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);

  // Holds the index expected next for each thread, starting at zero. Lines of different threads
  // may mix freely, but each thread's own must arrive in the order 0 to 49.
  std::map<int, int> next;
  int lines = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    // The final event needs its line feed too. Interleaved writes would show up below as a line
    // that does not parse.
    ASSERT_NE(end, std::string::npos);
    const auto line = nlohmann::json::parse(text.substr(start, end - start));
    EXPECT_EQ(line["channel"], "mc://log");
    const int t = line["payload"]["thread"];
    EXPECT_EQ(line["payload"]["index"], next[t]++);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kEach);
}

}  // namespace
}  // namespace zl::commands
