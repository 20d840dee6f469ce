// Start-up: the launcher binary's failure paths before any window (no display
// is given, so a start that gets through ends at the window), and the set-up
// hook's lines and decisions.
#include "lib.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

#include "settings.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#ifndef ZL_LAUNCHER_PATH
#error "ZL_LAUNCHER_PATH names the launcher executable under test"
#endif

namespace zl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The status is the exit code, or 128 plus the signal number when the child was killed; for
// example, signal 11 gives 139.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Launch {
  std::map<std::string, std::string> env;  // the child's whole environment
  std::optional<uid_t> uid;                // run as this user (needs root)
};

// Runs the launcher with no display, so it cannot get past its window.
Outcome run_launcher(const Launch& launch) {
  // The child opens its output files before it changes user, so the other user needs no access to
  // this folder.
  testing::TempDir io;
  const fs::path out = io / "stdout", err = io / "stderr";
  // Another user may not reach the build folder (a checkout under a private
  // folder); give it its own copy of the launcher in a folder it can enter.
  testing::TempDir exe_dir;
  fs::path program = ZL_LAUNCHER_PATH;
  if (launch.uid) {
    fs::permissions(exe_dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(program, exe_dir / "zarvo-launcher");
    program = exe_dir / "zarvo-launcher";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }
  // Everything the child needs is made before the fork: after it, in a
  // process with other threads, only async-signal-safe calls are made.
  std::vector<std::string> entries;
  for (const auto& [k, v] : launch.env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers are taken in a second loop, once entries has stopped growing. Taken while it was
  // still being filled, they could dangle when the vector reallocates and moves its strings.
  for (auto& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Codes 120 to 122 tell a failed child set-up from the launcher's own exit status. _exit is
    // used because exit would run the test process's exit handlers and flush its copied buffers a
    // second time.
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(120);
    if (launch.uid) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. The group id simply takes the same number as the uid.
      if (setgroups(0, nullptr) != 0 || setgid(*launch.uid) != 0 || setuid(*launch.uid) != 0) _exit(121);
    }
    // execve returns only when it fails, so the line after it is reached only then.
    execve(program.c_str(), argv, envp.data());
    _exit(122);
  }
  int status = 0;
  // Waiting for the child to end comes before reading the files, so its output is complete.
  waitpid(pid, &status, 0);
  Outcome r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = testing::read_file(out);
  r.err = testing::read_file(err);
  return r;
}

// Leaves out the display variables, and as run_launcher passes on nothing of the test's own
// environment, the launcher finds no display even on a desktop. HOME keeps its files inside the
// temporary folder.
std::map<std::string, std::string> plain_env(const fs::path& home) {
  return {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
}

// A uid that has no entry in the user database.
std::optional<uid_t> uid_without_entry() {
  // Tries 100 ids from 54321 on. If all of them have entries the caller gets nullopt, which the
  // test treats as a failure.
  for (uid_t uid = 54321; uid < 54421; ++uid) {
    if (!getpwuid(uid)) return uid;
  }
  return std::nullopt;
}

constexpr const char* kNoDisplayLine = "Zarvo Launcher cannot start: there is no display to open the window on\n";

TEST(StartupTest, WithoutAHomeFolderItSaysSoAndStopsBeforeAnyWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "running as a user without a user-database entry needs root";
  const auto uid = uid_without_entry();
  ASSERT_TRUE(uid);
  // Both sources of a home folder are missing here: HOME is not in the environment, and the uid
  // has no user-database entry to take one from.
  const Outcome r = run_launcher({{{"PATH", "/usr/bin:/bin"}}, uid});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Zarvo Launcher cannot start: Could not determine your user data directory, so the launcher has nowhere "
            "to install to.\n");
  EXPECT_EQ(r.out, "");
}

TEST(StartupTest, AClientFolderThatCannotBeCreatedStopsTheStart) {
  testing::TempDir home;
  const fs::path root = home / "Library/Application Support/Zarvo";
  // A plain file already has the name of the folder, so creating the folder fails even for root,
  // whom file permissions would not stop.
  testing::write_file(root / "client", "a plain file where the client folder belongs");
  // The settings' own client folder does not matter at this step.
  testing::write_file(root / "settings.json", R"({"clientDir": ")" + (home / "games").string() + R"("})");
  const Outcome r = run_launcher({plain_env(home.path()), std::nullopt});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 tests only the start of the text. The rest comes from the system's error
  // and is not compared.
  EXPECT_EQ(r.err.rfind("Zarvo Launcher cannot start: Filesystem error: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(root / "logs")) << "the folders after the client folder are not made";
}

TEST(StartupTest, ARefusedEndpointsFileStopsTheStartNamingIt) {
  testing::TempDir home;
  // The key is one the launcher does not know. It has to be refused instead of ignored, and the
  // message must name both the file and the key.
  testing::write_file(home / "endpoints.json", R"({"backnd": "https://x.example"})");
  auto env = plain_env(home.path());
  env["ZARVO_ENDPOINTS_FILE"] = (home / "endpoints.json").string();
  const Outcome r = run_launcher({env, std::nullopt});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Zarvo Launcher cannot start: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("endpoints.json"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("backnd"), std::string::npos) << r.err;
}

// Each start gets through the settings and stops at the window: the
// application cannot be built without a display.
TEST(StartupTest, SettingsThatDoNotParseGiveTheWarnLineAndTheStartGoesOn) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool warns;
  };
  // A missing file and an empty object are both silent. An empty file is not: it exists but holds
  // no JSON value, so it gives the same warning as broken text.
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"empty object", "{}", false},
      {"empty file", "", true},
      {"not JSON", "not json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const fs::path root = home / "Library/Application Support/Zarvo";
    if (c.file) testing::write_file(root / "settings.json", *c.file);
    const Outcome r = run_launcher({plain_env(home.path()), std::nullopt});

    EXPECT_EQ(r.status, 1);
    // The whole of stderr is compared, so the settings warning must not show up there; it belongs
    // in stdout and the log file.
    EXPECT_EQ(r.err, kNoDisplayLine);
    const std::string log = testing::read_file(root / "logs/launcher.log");
    const std::string warn =
        "[WARN][zarvo_launcher_lib::settings] settings.json at " + (root / "settings.json").string() +
        " is not readable (";
    // Both places must agree: the warning appears in stdout and in the log when c.warns is set,
    // and in neither when it is not.
    for (const std::string* text : {&r.out, &log}) {
      const size_t at = text->find(warn);
      EXPECT_EQ(at != std::string::npos, c.warns) << *text;
      if (at != std::string::npos) {
        // The search starts at the warning, so the ending cannot be matched earlier in the text.
        // The parser's reason between the brackets is left open.
        EXPECT_NE(text->find("); using defaults\n", at), std::string::npos) << *text;
      }
      EXPECT_NE(text->find("[ERROR][zarvo_launcher_lib] the launcher stopped unexpectedly: there is no display to "
                           "open the window on\n"),
                std::string::npos)
          << *text;
    }
    // Start-up writes no settings, whatever it found.
    EXPECT_EQ(fs::exists(root / "settings.json"), c.file.has_value());
    if (c.file) {
      EXPECT_EQ(testing::read_file(root / "settings.json"), *c.file);
    }
    // These folders exist although the start failed, which shows that they are made before the
    // window is tried.
    for (const char* dir : {"client/mods", "client/shaderpacks", "cache", "logs", "versions", "assets", "libraries"}) {
      EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
    }
  }
}

// The set-up hook, called as the shell calls it.
class SetupTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  AppState state = testing::test_app_state();
  std::promise<void> update_started;
  int update_builds = 0;

  // Puts the default settings under the temporary home, so a test that keeps the default client
  // folder does not touch the real one.
  void SetUp() override { state.settings = settings_default(home.data_root()); }

  LauncherUpdateDeps counting_deps() {
    LauncherUpdateDeps deps;
    // Stands in for building the update client: it records the attempt and returns an error, so no
    // update client is created. The promise can be set only once, so a second call in the same
    // test would throw.
    deps.build_client = [this]() -> Result<update::UpdaterClient> {
      // The count goes up before the promise is set. A test that has waited on the future
      // therefore sees the new value, even if the update runs on another thread.
      ++update_builds;
      update_started.set_value();
      return LauncherError::message("no update client in this test");
    };
    deps.data_root = home.data_root();
    return deps;
  }
  AppHandle app() const {
    // Accepts each event and reports success without delivering it anywhere.
    return AppHandle{[](const std::string&, const std::string&) -> Status { return {}; }};
  }
};

TEST_F(SetupTest, LogsTheStartLineWithTheHostsNamesAndPreparesTheGameFolder) {
  testing::LogCapture log("zarvo_launcher_lib");
  const fs::path games = home.path() / "games";
  state.settings.clientDir = games.string();
  state.settings.autoCheckUpdates = false;
  // The two calls differ only in the identity passed in, so the names in the log must come from
  // that argument and not from the machine running the test.
  setup(app(), state, counting_deps(), os::macos_identity());
  setup(app(), state, counting_deps(), os::linux_identity());

  const auto records = log.records();
  // Two calls give exactly two records, so preparing the game folder successfully logs nothing at
  // this capture.
  ASSERT_EQ(records.size(), 2u) << log.text();
  EXPECT_EQ(records[0].level, spdlog::level::info);
  EXPECT_EQ(records[0].message, "Zarvo Launcher 1.0.0 starting on macos (" + os::macos_identity().arch + ")");
  EXPECT_EQ(records[1].message, "Zarvo Launcher 1.0.0 starting on linux (" + os::linux_identity().arch + ")");
  EXPECT_TRUE(fs::is_directory(games / "mods"));
  EXPECT_TRUE(fs::is_directory(games / "shaderpacks"));
  EXPECT_EQ(update_builds, 0) << "automatic update checks are off";
}

TEST_F(SetupTest, AGameFolderThatCannotBeMadeOnlyWarns) {
  testing::LogCapture log("zarvo_launcher_lib");
  testing::write_file(home.path() / "blocked", "a plain file");
  // The client folder is itself a plain file, so no folder can be made below it. Here setup
  // returns normally and leaves a warning after the start line, whereas the launcher stops when
  // its own client folder cannot be created.
  state.settings.clientDir = (home.path() / "blocked").string();
  state.settings.autoCheckUpdates = false;
  setup(app(), state, counting_deps(), os::linux_identity());

  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u) << log.text();
  EXPECT_EQ(records[1].level, spdlog::level::warn);
  EXPECT_EQ(records[1].message.rfind("could not prepare the game folder at " + (home.path() / "blocked").string() +
                                         ": Filesystem error: ",
                                     0),
            0u)
      << records[1].message;
}

TEST_F(SetupTest, StartsTheUpdateWhenTheSettingsAskForIt) {
  state.settings.autoCheckUpdates = true;
  setup(app(), state, counting_deps(), os::linux_identity());
  // Waits for the attempt instead of checking at once, since the update may begin after setup
  // returns. The 20 seconds are only an upper bound; the wait ends as soon as the promise is set.
  ASSERT_EQ(update_started.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(update_builds, 1);
}

}  // namespace
}  // namespace zl
