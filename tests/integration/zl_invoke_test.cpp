// The command-line driver end to end: a real process with its own HOME and no
// session bus, the launcher's state read from that HOME, answers on standard
// output, everything else on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_zl_invoke;
using testing::write_file;

// Every test has a fresh home, and root is the data folder the launcher uses below it. root is
// built from home, so home must be declared first.
class ZlInvokeTest : public ::testing::Test {
 protected:
  testing::TempDir home;
  fs::path root = home.path() / "Library" / "Application Support" / "Zarvo";
};

TEST_F(ZlInvokeTest, AnswersWithTheStateOfTheLaunchersHome) {
  // The settings are on disk before the process starts, so the answer can only come from reading
  // this home.
  write_file(root / "settings.json", nlohmann::json{{"ramMb", 6144}, {"clientDir", (home / "game").string()}}.dump());
  auto settings = run_zl_invoke(home.path(), "get_settings", std::nullopt);
  EXPECT_EQ(settings.status, 0) << settings.err;
  const auto read = nlohmann::json::parse(settings.answer());
  EXPECT_EQ(read["ramMb"], 6144);
  EXPECT_EQ(read["clientDir"], (home / "game").string());

  // A null clientDir falls back to the one saved in the settings, so "client" below is the game
  // folder written above.
  auto paths = run_zl_invoke(home.path(), "get_paths", R"({"clientDir":null})");
  EXPECT_EQ(paths.status, 0) << paths.err;
  EXPECT_EQ(nlohmann::json::parse(paths.answer())["root"], root.string());
  EXPECT_EQ(nlohmann::json::parse(paths.answer())["client"], (home / "game").string());
  // Asking for the paths also creates folders: the test itself never made "game" or "mods".
  EXPECT_TRUE(fs::is_directory(home / "game" / "mods"));
  EXPECT_TRUE(settings.events.empty() && paths.events.empty());
}

TEST_F(ZlInvokeTest, TheSessionOutlivesTheProcessInTheFallbackFile) {
  const fs::path file = root / "session.dat";
  auto before = run_zl_invoke(home.path(), "secure_load_session", "{}");
  EXPECT_EQ(before.status, 0) << before.err;
  // With nothing stored, the answer is null and the exit status is 0; a missing session is not a
  // failure.
  EXPECT_EQ(before.out, "null\n");

  // The data is a string that itself contains JSON, hence the escaped quotes. The file receives
  // the inner text as it is, without the outer quoting.
  auto stored = run_zl_invoke(home.path(), "secure_store_session", R"({"data":"{\"refresh\":\"r-1\"}"})");
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(stored.out, "null\n");  // the keychain warning went to standard error
  EXPECT_NE(stored.err.find("no usable OS credential store"), std::string::npos) << stored.err;
  EXPECT_EQ(stored.err.find("r-1"), std::string::npos) << "the secret reached a log line";
  struct stat st {};
  // lstat describes the path itself, so a link there would not pass for the file it points to. The
  // mask 07777 also covers the setuid, setgid and sticky bits.
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(file), R"({"refresh":"r-1"})");

  auto loaded = run_zl_invoke(home.path(), "secure_load_session", std::nullopt);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  // The answer is a JSON string; parsing removes its quoting and gives back the exact text that
  // was stored.
  EXPECT_EQ(nlohmann::json::parse(loaded.answer()), R"({"refresh":"r-1"})");

  auto cleared = run_zl_invoke(home.path(), "secure_clear_session", "{}");
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ZlInvokeTest, RejectionsPrintTheirTextAndExitWithOne) {
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  };
  // A null text means that only a non-empty answer is required. Column 29 is counted inside the
  // settings value: the second "halloween" with its quotes takes columns 19 to 29. The name with a
  // trailing space is looked up as it stands, which is why its message has two spaces.
  const Case cases[] = {
      // From a task: the driver waits for it.
      {"open_url", "{}", "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", R"({"url":"http://example.org"})", "Only secure https links can be opened."},
      {"read_skin_preview", R"({"path":"/nonexistent/skin.png"})", nullptr},
      // Inline.
      {"save_settings", R"({"settings":{"halloween":true,"halloween":false}})",
       "invalid args `settings` for command `save_settings`: duplicate field `halloween` at line 1 column 29"},
      // The shell's answer.
      {"get_stats ", "{}", "Command get_stats  not found"},
      {"Get_settings", "{}", "Command Get_settings not found"},
  };
  for (const Case& c : cases) {
    auto run = run_zl_invoke(home.path(), c.name, c.args);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.out << run.err;
    if (c.text) EXPECT_EQ(run.out, std::string(c.text) + "\n") << c.name;
    else EXPECT_FALSE(run.answer().empty()) << c.name;
  }
  // The rejected save must not leave a file, and the other commands must not create one either.
  EXPECT_FALSE(fs::exists(root / "settings.json"));
}

TEST_F(ZlInvokeTest, HelpPrintsTheUsageAndAnUnknownOptionIsNoCommand) {
  for (const char* flag : {"--help", "-h"}) {
    auto help = run_zl_invoke(home.path(), flag, std::nullopt);
    EXPECT_EQ(help.status, 0) << flag;
    EXPECT_EQ(help.out.rfind("usage: zl-invoke [--until-game-ends] NAME ['JSON-ARGS']\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--until-game-ends  after a command that started the game"), std::string::npos);
  }
  // If the option were taken for a command name, it would end with status 1 and a "not found" text
  // on standard output. Instead it gets status 2 and the usage line on standard error.
  auto unknown = run_zl_invoke(home.path(), "--verbose", "{}");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.out.empty());
  EXPECT_EQ(unknown.err, "usage: zl-invoke [--until-game-ends] NAME ['JSON-ARGS']\n");
}

// Status 2 with nothing on standard output means that the driver gave no answer, while status 1 is
// a command's rejection with its text on standard output. Scripts can rely on that difference.
TEST_F(ZlInvokeTest, UsageAndSetUpFailuresAreNotAnswers) {
  auto not_json = run_zl_invoke(home.path(), "get_settings", "{nope");
  EXPECT_EQ(not_json.status, 2);
  EXPECT_TRUE(not_json.out.empty());
  EXPECT_NE(not_json.err.find("the arguments are not JSON"), std::string::npos) << not_json.err;

  // A plain http address on another host makes the set-up fail, although get_settings itself would
  // not need the backend.
  write_file(home / "endpoints.json", R"({"backend":"http://example.org"})");
  auto endpoints = run_zl_invoke(home.path(), "get_settings", "{}",
                                 {{"ZARVO_ENDPOINTS_FILE", (home / "endpoints.json").string()}});
  EXPECT_EQ(endpoints.status, 2);
  EXPECT_TRUE(endpoints.out.empty());

  // Plain http passes for a loopback address when the file allows it. The test starts no server on
  // that port; the command answers without one.
  write_file(home / "loopback.json", R"({"backend":"http://127.0.0.1:9","allowLoopbackHttp":true})");
  auto loopback = run_zl_invoke(home.path(), "get_system_ram_mb", "{}",
                                {{"ZARVO_ENDPOINTS_FILE", (home / "loopback.json").string()}});
  EXPECT_EQ(loopback.status, 0) << loopback.err;
  // stoull throws if the answer does not start with a number, which also fails the test.
  EXPECT_GT(std::stoull(loopback.answer()), 0u);
}

}  // namespace
}  // namespace zl
