// Short child processes: arguments reach the program untouched (no shell),
// both outputs are kept apart and capped, and the time limit ends the child
// together with everything it started.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace zl::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// For children that are meant to run out of time; the others get a generous limit.
// Long enough for a shell to start and write on a loaded machine before the limit ends it.
const CaptureLimits kQuick{std::chrono::seconds(3), 1 << 20};
const CaptureLimits kPatient{std::chrono::seconds(30), 1 << 20};

fs::path script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  write_file(p, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
  return p;
}

TEST(ChildProcess, ArgumentsArriveAsGivenAndOutputsStayApart) {
  testing::TempDir dir;
  const auto p = script(dir, "echo-args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\nprintf 'e' >&2\nexit 7\n");
  auto run =
      run_captured(p, {"-version", "two words", "$(touch " + (dir / "pwned").string() + ")", "; x", ""}, kPatient);
  ASSERT_TRUE(run.ok()) << run.error().display();
  EXPECT_EQ(run->out, "[-version][two words][$(touch " + (dir / "pwned").string() + ")][; x][]");
  EXPECT_EQ(run->err, "e");
  EXPECT_EQ(run->exit_code, 7);
  EXPECT_FALSE(run->timed_out);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// A child gets exactly the environment it is given, whatever this process's
// own holds now (the window's font set-up): short children and the game alike.
TEST(ChildProcess, ChildrenRunInTheEnvironmentTheyAreGiven) {
  testing::TempDir dir;
  const auto p = script(dir, "env-of", "printf '%s|%s' \"${FONTCONFIG_FILE-unset}\" \"${ZL_ONLY_GIVEN-unset}\"\n");
  ASSERT_EQ(setenv("FONTCONFIG_FILE", "/data/cache/web-fonts.conf", 1), 0);
  const auto given = std::make_shared<const ProcessEnvironment>(
      std::vector<std::string>{"PATH=/usr/bin:/bin", "ZL_ONLY_GIVEN=yes"});
  CaptureLimits limits = kPatient;
  limits.environment = given;
  auto run = run_captured(p, {}, limits);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->out, "unset|yes");

  auto game = LongRunningChild::start({p, {}, dir.path(), given});
  ASSERT_TRUE(game.ok());
  const int out = game->take_stdout();
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out);
  ASSERT_TRUE(game->wait().ok());
  EXPECT_EQ(text, "unset|yes");
  unsetenv("FONTCONFIG_FILE");
}

TEST(ChildProcess, OutputBeyondTheCapIsReadAndDropped) {
  testing::TempDir dir;
  // 200 KB on each stream: a child that is not drained would block on a full pipe.
  const auto p = script(dir, "loud", "head -c 200000 /dev/zero\nhead -c 200000 /dev/zero >&2\n");
  auto run = run_captured(p, {}, CaptureLimits{std::chrono::seconds(30), 1000});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_EQ(run->err.size(), 1000u);
  EXPECT_EQ(run->exit_code, 0);
}

TEST(ChildProcess, TheEndOfEachOutputCanBeKeptAndTheFolderChosen) {
  testing::TempDir dir;
  fs::create_directories(dir / "work");
  const auto p = script(dir, "tail", "head -c 200000 /dev/zero\necho end\nhead -c 100000 /dev/zero >&2\npwd >&2\n");
  CaptureLimits tail{std::chrono::seconds(30), 1000};
  tail.keep_tail = true;
  auto run = run_captured(p, {}, tail, dir / "work");
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->out, std::string(996, '\0') + "end\n");
  const std::string where = (dir / "work").string() + "\n";
  EXPECT_EQ(run->err, std::string(1000 - where.size(), '\0') + where);
  EXPECT_FALSE(run_captured(p, {}, tail, dir / "absent").ok());
}

TEST(ChildProcess, TheTimeLimitEndsTheChildAndWhatItStarted) {
  testing::TempDir dir;
  const fs::path pid_file = dir / "grandchild";
  const auto p = script(dir, "hangs", "sleep 600 &\necho $! > '" + pid_file.string() + "'\nprintf 'partial'\nwait\n");
  auto run = run_captured(p, {}, kQuick);
  ASSERT_TRUE(run.ok());
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->out, "partial");
  const pid_t grandchild = std::stoi(read_file(pid_file));
  // Killed with the group; reaped by init, so it may linger as a zombie only briefly.
  const fs::path stat = "/proc/" + std::to_string(grandchild) + "/stat";
  for (int i = 0; i < 500 && fs::exists(stat) && read_file(stat).find(") Z") == std::string::npos; ++i) {
    ::usleep(10'000);  // the kernel delivers SIGKILL asynchronously
  }
  EXPECT_TRUE(!fs::exists(stat) || read_file(stat).find(") Z") != std::string::npos) << "sleep 600 still runs";

  // Also a child that writes without pause.
  const auto spam = script(dir, "spam", "while :; do echo y; done\n");
  auto spammed = run_captured(spam, {}, kQuick);
  ASSERT_TRUE(spammed.ok());
  EXPECT_TRUE(spammed->timed_out);
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
  testing::TempDir dir;
  write_file(dir / "not-executable", "#!/bin/sh\n");
  for (const fs::path& p : {dir / "missing", dir / "not-executable", dir.path()}) {
    EXPECT_FALSE(run_captured(p, {}, kPatient).ok()) << p;
  }
}

}  // namespace
}  // namespace zl::platform
