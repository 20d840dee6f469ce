// The lock's record, the process facts it is checked against, and which
// process ids may ever be signalled. No process is signalled here.
#include "core/launch/lock.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "json/record.hpp"
#include "json/write.hpp"
#include "platform/process_facts.hpp"

namespace zl {
namespace {

TEST(ValidatedPidTest, OnlyIdsThatNameOneOtherProcessPass) {
  // The launcher's own id is passed in, so the case for it does not depend on which id the test
  // run happens to get.
  constexpr pid_t own = 4321;
  struct Case {
    // The id is 64 bits wide so that large values reach the check whole. Narrowed to pid_t first,
    // 4294967295 would already have become -1.
    uint64_t pid;
    std::optional<pid_t> expected;
  };
  const Case cases[] = {
      {0, std::nullopt},                        // the caller's own process group
      {1, std::nullopt},                        // init
      {2, 2},
      {own, std::nullopt},                      // the launcher itself
      {4320, 4320},
      {static_cast<uint64_t>(INT32_MAX), INT32_MAX},
      {static_cast<uint64_t>(INT32_MAX) + 1, std::nullopt},  // negative as pid_t: a process group
      {4294967295u, std::nullopt},              // -1: every process the user may signal
      {UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(process::validated_pid(c.pid, own), c.expected) << c.pid;
  // Without a second argument, the id of the running process is the one held back.
  EXPECT_EQ(process::validated_pid(static_cast<uint64_t>(::getpid())), std::nullopt);
}

TEST(ProcessFactsTest, StartTimeIsFieldTwentyTwoCountedAfterTheCommandName) {
  // Fields 3..21 as "1".."19" after the name, then the start time.
  std::string tail;
  // Nineteen fields after the name fill positions 3 to 21, so whatever is appended next is field
  // 22.
  for (int i = 1; i <= 19; ++i) tail += " " + std::to_string(i);
  struct Case {
    std::string line;
    std::optional<process::StartTime> expected;
  };
  // A command name may itself contain closing parentheses, so the count has to start after the
  // last one in the line. A number of 23 digits does not fit in 64 bits and gives no value rather
  // than a wrapped one.
  const Case cases[] = {
      {"77 (java)" + tail + " 123456 4096 1\n", 123456},
      // A name holding blanks and parentheses does not shift the count.
      {"77 (a) (b c) 9)" + tail + " 98765 4096 1\n", 98765},
      {"77 (java)" + tail + "\n", std::nullopt},            // the line ends before field 22
      {"77 (java)" + tail + " 12x 4096\n", std::nullopt},   // not a number
      {"77 (java)" + tail + " 99999999999999999999999 1\n", std::nullopt},
      {"77 java 1 2 3", std::nullopt},                      // no name in parentheses
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(process::start_time_from_stat(c.line), c.expected) << c.line;
}

TEST(ProcessFactsTest, ThisProcessAndThisBootHaveFacts) {
  const auto self = process::process_start_time(::getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(process::process_start_time(::getpid()), self);  // stable between readings
  EXPECT_TRUE(process::process_exists(::getpid()));
  const auto boot = process::boot_id();
  ASSERT_TRUE(boot.has_value());
  // A boot id is the text of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(boot->size(), 36u) << *boot;
  EXPECT_EQ(process::process_start_time(0), std::nullopt);
  EXPECT_EQ(process::process_start_time(-1), std::nullopt);
}

TEST(GameLockTest, ReadingFollowsTheRecordRules) {
  struct Case {
    const char* text;
    std::optional<GameLock> expected;
  };
  // Only `pid` is required, and it must be a whole number that fits in 32 bits unsigned. Unknown
  // keys are skipped and null optional fields count as absent, but a repeated `pid` or text after
  // the object refuses the whole record.
  const Case cases[] = {
      {R"({"pid":4242,"started_at":1765780000})", GameLock{4242, 1765780000, {}, {}}},
      {R"({"pid":4242})", GameLock{4242, 0, {}, {}}},                      // started_at defaults to 0
      {R"( {"pid":7,"extra":{"a":[1]},"boot_id":"b"} )", GameLock{7, 0, {}, "b"}},
      {R"({"pid":7,"started_at":1,"proc_start":88,"boot_id":"b"})", GameLock{7, 1, 88, "b"}},
      {R"({"pid":7,"proc_start":null,"boot_id":null})", GameLock{7, 0, {}, {}}},
      {R"({"pid":"4242"})", std::nullopt},
      {R"({"pid":-1})", std::nullopt},
      {R"({"pid":4294967296})", std::nullopt},
      {R"({"pid":1.5})", std::nullopt},
      {R"({"started_at":1})", std::nullopt},
      {R"({"pid":1,"pid":2})", std::nullopt},
      {R"({"pid":1} x)", std::nullopt},
      {R"([4242, 0])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto lock = json::read<GameLock>(c.text);
    EXPECT_EQ(lock.ok(), c.expected.has_value()) << c.text;
    // The check above already reports a mismatch between the two, so values are compared only when
    // both exist and neither empty side is dereferenced.
    if (lock && c.expected) {
      EXPECT_EQ(*lock, *c.expected) << c.text;
    }
  }
}

TEST(GameLockTest, WrittenCompactlyWithThePidFirstAndTheIdentityAfter) {
  ProcessFacts facts = system_process_facts();
  // Any other pid would get 0, so the 5150 in the written text shows that the lock's own pid was
  // looked up.
  facts.start_time = [](pid_t pid) -> std::optional<process::StartTime> { return pid == 4242 ? 5150 : 0; };
  facts.boot_id = [] { return std::optional<std::string>("5e1f-boot"); };
  const auto lock = game_lock_for(4242, std::chrono::system_clock::time_point(std::chrono::seconds(1765780000)), facts);
  EXPECT_EQ(json::to_compact_text(lock),
            R"({"pid":4242,"started_at":1765780000,"proc_start":5150,"boot_id":"5e1f-boot"})");
  // A clock before the epoch writes 0.
  EXPECT_EQ(game_lock_for(4242, std::chrono::system_clock::time_point(std::chrono::seconds(-5)), facts).started_at, 0u);
}

// The facts of a made-up machine: one process 4242 started at tick 5150, in boot "boot-a".
ProcessFacts made_up_facts() {
  // Pid 100 is the launcher itself. It exists and has a start time like any other process, so only
  // the rule about the own pid can rule it out.
  ProcessFacts facts;
  facts.own_pid = 100;
  facts.exists = [](pid_t pid) { return pid == 4242 || pid == 100; };
  facts.start_time = [](pid_t pid) -> std::optional<process::StartTime> {
    if (pid == 4242) return 5150;
    if (pid == 100) return 10;
    return std::nullopt;
  };
  facts.boot_id = [] { return std::optional<std::string>("boot-a"); };
  // Does nothing and returns a default result, so no real process can be reached through these
  // facts.
  facts.signal = [](pid_t, process::StartTime, int) { return process::SignalResult{}; };
  return facts;
}

TEST(GameLockTest, OnlyTheVerySameProcessCountsAsTheLocksGame) {
  struct Case {
    const char* name;
    GameLock lock;
    bool live;
  };
  // The pid, the start time and the boot must all match, since a pid alone can be reused. A field
  // missing from the lock counts as a mismatch, so older or partial records name no live game. The
  // lock {100, 1, 10, "boot-a"} agrees with the facts in full and is still refused, as it names
  // the launcher. started_at is 1 in every row and decides nothing.
  const Case cases[] = {
      {"same pid, start and boot", {4242, 1, 5150, "boot-a"}, true},
      {"the pid was reused", {4242, 1, 5151, "boot-a"}, false},
      {"another boot", {4242, 1, 5150, "boot-b"}, false},
      {"no such process", {4243, 1, 5150, "boot-a"}, false},
      {"no start time recorded", {4242, 1, {}, "boot-a"}, false},
      {"no boot recorded", {4242, 1, 5150, {}}, false},
      {"the launcher itself", {100, 1, 10, "boot-a"}, false},
      {"process group 0", {0, 1, 5150, "boot-a"}, false},
      {"every process", {4294967295u, 1, 5150, "boot-a"}, false},
  };
  const ProcessFacts facts = made_up_facts();
  for (const Case& c : cases) {
    const auto game = live_game_of(c.lock, facts);
    EXPECT_EQ(game.has_value(), c.live) << c.name;
    if (game) {
      EXPECT_EQ(game->pid, 4242);
      EXPECT_EQ(game->start, 5150u);
    }
  }
  // When the current boot cannot be read, even a lock that matched above is not live: what cannot
  // be confirmed is treated as no game.
  ProcessFacts no_boot = facts;
  no_boot.boot_id = [] { return std::optional<std::string>(); };
  EXPECT_FALSE(live_game_of({4242, 1, 5150, "boot-a"}, no_boot).has_value());
}

}  // namespace
}  // namespace zl
