/*
 * Checks that a Responder gives its sink exactly one answer, whether it is resolved, rejected,
 * dropped, moved or raced for by several threads. Answers records what arrives, and the tests
 * count the records after the responder has been answered or destroyed. The last tests fix the
 * wording of the error texts and the escaping of JSON strings.
 */
#include "commands/invocation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zl {
namespace {

// Records what reaches the page's side of a responder.
struct Answers {
  // Guards seen, because a sink can be called from whichever thread answers.
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> seen;
  Responder::Sink sink() {
    // The sink captures this, so the Answers object must be declared before the responder and
    // outlive it: destroying a pending responder still calls the sink.
    return [this](bool ok, std::string json) {
      std::lock_guard lock(mutex);
      seen.emplace_back(ok, std::move(json));
    };
  }
};

TEST(ResponderTest, TheFirstAnswerWinsAndLaterOnesAreIgnored) {
  Answers answers;
  {
    Responder r(answers.sink());
    EXPECT_TRUE(r.pending());
    EXPECT_TRUE(r.resolve(R"({"a":1})"));
    EXPECT_FALSE(r.pending());
    // The return value tells whether this call delivered the answer, so a late one reports false
    // and its text is discarded.
    EXPECT_FALSE(r.reject(R"("late")"));
    EXPECT_FALSE(r.resolve("2"));
  }  // answered, so destruction adds nothing
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0], std::make_pair(true, std::string(R"({"a":1})")));
}

TEST(ResponderTest, AnswersExactlyOnceWhenThreadsRace) {
  for (int round = 0; round < 50; ++round) {
    Answers answers;
    std::atomic<int> winners{0};
    {
      Responder r(answers.sink());
      std::atomic<bool> go{false};
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          // Threads spin here until all eight exist, so that they reach the responder close
          // together. Odd threads resolve and even ones reject, which makes the two paths compete
          // with each other.
          while (!go) {}
          const bool won = t % 2 ? r.resolve(std::to_string(t)) : r.reject_text("thread " + std::to_string(t));
          if (won) ++winners;
        });
      }
      go = true;
      // The threads hold references to r and go, so they must be joined before the inner scope
      // ends.
      for (auto& th : threads) th.join();
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(answers.seen.size(), 1u);
  }
}

TEST(ResponderTest, ADroppedCallIsRejectedOnceWhereverItIsDropped) {
  Answers answers;
  {
    Responder r(answers.sink());
    // The call is moved twice, into the closure and then into gone, which is destroyed on the
    // other thread while still pending. That destruction sends the rejection; the emptied closure
    // and r add nothing.
    std::thread([moved = std::move(r)]() mutable { Responder gone = std::move(moved); }).join();
    EXPECT_FALSE(r.pending());  // moved-from: holds nothing, answers nothing
  }
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_FALSE(answers.seen[0].first);
  EXPECT_EQ(answers.seen[0].second, json_string(kDroppedAnswerText));
}

TEST(ResponderTest, AssigningOverAPendingResponderRejectsTheOldCall) {
  Answers first, second;
  Responder r(first.sink());
  // The assignment must reject the old call before it takes over the new one, and the emptied
  // temporary must not answer the second sink when it dies.
  r = Responder(second.sink());
  ASSERT_EQ(first.seen.size(), 1u);
  EXPECT_FALSE(first.seen[0].first);
  EXPECT_TRUE(second.seen.empty());
  r.resolve("null");
  ASSERT_EQ(second.seen.size(), 1u);
  EXPECT_TRUE(second.seen[0].first);
}

TEST(ResponderTest, AnInvocationTravelsWithItsResponder) {
  Answers answers;
  Invocation call{"get_settings", InvokePayload::from_json("{}"), Responder(answers.sink()), {"main", "zl://localhost", true}};
  Invocation taken = std::move(call);
  std::thread([&] { taken.responder.resolve("true"); }).join();
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].second, "true");
}

TEST(ShellTextsTest, AreTheTextsThePageReceives) {
  // The name is quoted exactly as received, trailing blank included, hence the two spaces before
  // "not".
  EXPECT_EQ(command_not_found_text("Get_settings "), "Command Get_settings  not found");
  EXPECT_EQ(invalid_args_text("url", "open_url", missing_key_reason("open_url", "url")),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(bytes_payload_reason("save_settings", "settings"),
            "command save_settings expected a value for key settings but the IPC call used a bytes payload");
}

TEST(ShellTextsTest, JsonStringEscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(json_string("say \"hi\"\n"), R"("say \"hi\"\n")");
  // The literal is split because a is a hex digit and would otherwise be read as part of the \xff
  // escape. The invalid byte becomes U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(json_string("\xff" "a"), "\"\xef\xbf\xbd" "a\"");
  EXPECT_EQ(json_string(std::string("a\0b", 3)), R"("a\u0000b")");
}

}  // namespace
}  // namespace zl
