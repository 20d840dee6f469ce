// Crash explanations from real-shaped game output and crash reports: the
// player's message and the crash log beside it.
#include "core/launch/crash_analysis.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The path is built from the source folder given at compile time, so the fixtures are found
// whatever the working directory is.
const fs::path kFixtures = fs::path(ZL_SOURCE_DIR) / "tests" / "fixtures" / "crash";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    // A last line without a newline still counts, and a final newline adds no empty line, while
    // empty lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
    if (lf == std::string::npos) lf = text.size();
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // The time is split into whole seconds and the remaining nanoseconds, so 1500000000 ns becomes 1
  // s and 500000000 ns. The same value is set as access and modification time.
  struct timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  // An ASSERT needs a function that returns void, and on failure it leaves only this helper, not
  // the test that called it.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The fixture pairs a real start time with a fixed present. The start has to be real because
// reports written during the test get real modification times, while the fixed value gives the
// crash log a name known in advance.
class CrashAnalysisTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path logs = dir / "logs";
  fs::path client = dir / "client";
  std::chrono::system_clock::time_point start = std::chrono::system_clock::now() - std::chrono::minutes(5);
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1765800000);
  std::string crash_log = (dir / "logs" / "crash-1765800000.log").string();

  CrashInputs inputs(const std::string& output_fixture, bool exited, int status) {
    CrashInputs in;
    in.logs = logs;
    in.client = client;
    in.game_start = start;
    in.output = lines_of(read_file(kFixtures / output_fixture));
    in.exited = exited;
    in.exit_status = status;
    // The fixtures contain this session value, so the tests can check that it never reaches the
    // crash log.
    in.mask = SecretMask({"sess-0123456789"});
    in.now = now;
    return in;
  }
};

TEST_F(CrashAnalysisTest, EachKindOfCrashIsExplained) {
  fs::create_directories(client / "crash-reports");
  const fs::path report = client / "crash-reports" / "crash-2026-12-15_11.02.13-client.txt";
  // The copy is a new file with the current modification time, which falls after the start of the
  // run, so it qualifies as this run's report.
  fs::copy_file(kFixtures / "mod-exception-report.txt", report);
  // A report of an earlier run is never taken for this one.
  testing::write_file(client / "crash-reports" / "old.txt", "Description: an old crash\n");
  set_mtime(client / "crash-reports" / "old.txt", start - std::chrono::hours(1));

  struct Case {
    std::string output;
    bool exited;
    int status;
    std::string message;
  };
  const std::string saved = " Журнал сохранён: " + crash_log;
  // The first case must stay first, since it is the one that needs the report. A process that did
  // not exit normally gets no code in its message, and the memory message replaces both the code
  // 137 and the note about the saved log.
  const std::vector<Case> cases = {
      {"mod-exception-output.log", true, 1,
       "Minecraft завершился с кодом 1. Игра неожиданно закрылась. Похоже, сбой вызвали моды: Sodium (sodium), "
       "Entity Culling (entityculling). Если они из вашей сборки, отключите их в «Сборках»." +
           saved},
      {"missing-dependency-output.log", true, 1,
       "Minecraft завершился с кодом 1. Игра неожиданно закрылась. Похоже, сбой вызвали моды: Sodium Extra "
       "(sodium-extra), Iris (iris). Если они из вашей сборки, отключите их в «Сборках»." +
           saved},
      {"out-of-memory-output.log", true, 137,
       "Игра вылетела из-за нехватки памяти. Откройте «Настройки» и увеличьте объём выделенной оперативной памяти, "
       "затем запустите снова."},
      {"unknown-output.log", false, 0, "Minecraft завершился аварийно. Игра неожиданно закрылась." + saved},
  };
  for (const Case& c : cases) {
    // Later cases must be explained from their output alone. Removing a file that is already gone
    // is no error, so this may run each time.
    if (c.output != "mod-exception-output.log") fs::remove(report);
    EXPECT_EQ(analyze_crash(inputs(c.output, c.exited, c.status)), c.message) << c.output;
    // The log is written for the memory case too, although its message does not mention it.
    ASSERT_TRUE(fs::exists(crash_log));
    const std::string log = read_file(crash_log);
    EXPECT_EQ(log.find("sess-0123456789"), std::string::npos) << c.output;
    EXPECT_EQ(log.find("an old crash"), std::string::npos) << c.output;
    if (c.output == "mod-exception-output.log") {
      EXPECT_TRUE(
          log.starts_with("Minecraft завершился с кодом 1.\n\nВероятно, виноват мод: Sodium (sodium), Entity "
                          "Culling (entityculling)\n\n=== Причина ===\nDescription: Ticking entity\n"
                          "java.lang.NullPointerException: Cannot invoke"))
          << log;
      EXPECT_NE(log.find("\n\n=== Отчёт игры: " + report.string() + " ===\n---- Minecraft Crash Report ----\n"),
                std::string::npos);
      EXPECT_NE(log.find("-Dzarvo.session=*** "), std::string::npos);
      // The log ends with the game output exactly as it is in the fixture, so the masked session
      // value checked above comes from the report section.
      EXPECT_TRUE(log.ends_with("=== Последние строки вывода игры ===\n" + read_file(kFixtures / c.output)));
    }
    if (c.output == "missing-dependency-output.log") {
      EXPECT_NE(log.find("=== Причина ===\n[11:10:01] [main/ERROR]: Incompatible mods found!\n- Mod 'Sodium Extra' "
                         "(sodium-extra) 0.5.7 requires any version of fabric-api, which is missing!\n- Mod 'Iris' "
                         "(iris) 1.8.0 requires version 0.6.x of Sodium, which is missing!\n"
                         "net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("=== Отчёт игры"), std::string::npos);
    }
  }
}

TEST_F(CrashAnalysisTest, SuspectsAreMergedFilteredAndCapped) {
  std::vector<Suspect> s;
  // Keys are trimmed and lower-cased before they are compared, so these three calls make one
  // suspect. The second display text replaces the first, and the third leaves it alone.
  add_suspect(s, "Sodium", "Sodium");
  add_suspect(s, " sodium ", "Sodium (sodium)");
  add_suspect(s, "SODIUM", "x");
  // Names of the game, Java and the loader are not mods to blame. An id with a dot or a space, or
  // an empty one, is dropped as well.
  for (const char* ignored : {"minecraft", "Java", "fabricloader", "mixinextras", "dotted.id", "", "sp ace"}) {
    add_suspect(s, ignored, ignored);
  }
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].key, "sodium");
  EXPECT_EQ(s[0].display, "Sodium (sodium)");

  CrashInputs in;
  in.logs = logs;
  in.client = client;
  in.now = now;
  in.exited = true;
  in.exit_status = 1;
  // Seven mods are reported, but the message names just the first five.
  for (int i = 1; i <= 7; ++i) in.output.push_back("Mixin apply for mod mod" + std::to_string(i) + " failed");
  for (int i = 0; i < 20; ++i)
    in.output.push_back("Caused by: java.lang.RuntimeException: number " + std::to_string(i));
  const std::string message = analyze_crash(in);
  EXPECT_NE(message.find("моды: mod1, mod2, mod3, mod4, mod5. "), std::string::npos) << message;
  const std::string log = read_file(crash_log);
  const size_t cause = log.find("=== Причина ===\n");
  const size_t end = log.find("\n\n", cause);
  // The range begins at the section title and stops before the blank line. The title's newline and
  // the 13 between the lines make 14, so the cause section keeps 14 lines although the output has
  // 20 exceptions.
  EXPECT_EQ(std::count(log.begin() + cause, log.begin() + end, '\n'), 14);

  // A logs folder that cannot be made: no crash log, so no "Журнал" part.
  testing::write_file(dir / "blocked", "");
  // The parent is a regular file, so creating the folder fails. The player must still get an
  // explanation.
  in.logs = dir / "blocked" / "logs";
  in.output = {"plain"};
  EXPECT_EQ(analyze_crash(in), "Minecraft завершился с кодом 1. Игра неожиданно закрылась.");
}

TEST_F(CrashAnalysisTest, TheReportNamedLastWinsAndOnlyItsHeadIsRead) {
  fs::create_directories(client);
  std::string big;
  for (int i = 1; i <= 500; ++i) big += (i == 170 ? "Description: too late" : "line " + std::to_string(i)) + "\n";
  testing::write_file(dir / "big report.txt", big);
  CrashInputs in;
  in.logs = logs;
  in.client = client;
  in.now = now;
  in.exited = true;
  in.exit_status = 1;
  // After the marker and the spaces are removed, the second line names no file, so the report from
  // the first line stays in use.
  in.output = {"Crash report saved to: " + (dir / "big report.txt").string(), "Crash report saved to: #@!@#   "};
  analyze_crash(in);
  const std::string log = read_file(crash_log);
  EXPECT_NE(log.find("line 160\n\n"), std::string::npos);
  EXPECT_EQ(log.find("line 161"), std::string::npos);
  EXPECT_EQ(log.find("too late"), std::string::npos);

  // Text after the closing parenthesis, here a version, is ignored. An id with a space or an empty
  // name means that the text is no mod entry.
  EXPECT_EQ(parse_mod_entry("Fabric API (fabric-api) 0.92"),
            (std::pair<std::string, std::string>{"Fabric API", "fabric-api"}));
  EXPECT_FALSE(parse_mod_entry("Name (two words)"));
  EXPECT_FALSE(parse_mod_entry(" (id)"));
  // Leading spaces and a missing message are both accepted, but the class name must include a
  // package, so "NoDotsException" does not count.
  EXPECT_TRUE(is_exception_line("  java.lang.IllegalStateException: x"));
  EXPECT_TRUE(is_exception_line("org.lwjgl.LWJGLError"));
  EXPECT_FALSE(is_exception_line("Exception in thread main"));
  EXPECT_FALSE(is_exception_line("NoDotsException: x"));
}

}  // namespace
}  // namespace zl::core
