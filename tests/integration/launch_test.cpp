// A whole PLAY with a real JVM: the stand-in serves the fixture game's
// version, the real installation puts it in place, and the fixture game
// reports what it received. Then the ways a launch can end or fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "commands/game.hpp"
#include "core/install/java.hpp"
#include "core/launch/game_launch.hpp"
#include "core/launch/game_status.hpp"
#include "core/launch/lock.hpp"
#include "core/launch/stats.hpp"
#include "platform/child_process.hpp"
#include "platform/process_environment.hpp"
#include "text.hpp"
#include "standin/fixture_site.hpp"
#include "standin/fixture_tree.hpp"
#include "standin/standin_process.hpp"
#include "support/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/fixture_tree_suite.hpp"
#include "support/held_step.hpp"
#include "support/install_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/no_new_threads.hpp"
#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using standin::FixtureSite;

// The two secrets reach the game by different routes: kToken as the player's access token, which
// becomes a program argument, and kSession inside an extra JVM argument as a system property. The
// tests search logs, events, crash logs and the process's command line for these exact texts, so
// they must stay distinctive enough not to turn up there by chance.
constexpr const char* kToken = "tok-0123456789abcdef";
constexpr const char* kSession = "sess-fedcba9876543210";

// A file that cannot be opened gives an empty list rather than an error, which lets callers poll a
// report the game has not written yet.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The values of one kind in the fixture game's report ("arg", "jvm", "prop", "cwd", "classpath").
std::vector<std::string> reported(const fs::path& report, const std::string& kind) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(report)) {
    // The tab is part of the match, so a kind does not also catch longer kinds that begin with the
    // same letters. For kind "prop" the line "prop<TAB>file.encoding=UTF-8" is cut at 4 + 1 = 5
    // and gives "file.encoding=UTF-8".
    if (line.starts_with(kind + "\t")) out.push_back(line.substr(kind.size() + 1));
  }
  return out;
}

// Polls up to 6000 times with 10 ms between, so about a minute before it gives up. After the loop
// the condition is asked once more and that answer is returned, so a condition must stay true once
// it has become true.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Collapses runs of the same status, since one phase can send several states as it progresses:
// preparing, installing, installing, launching gives three entries. A status that comes back after
// a different one is kept, so two games in one window show up as two full sequences.
std::vector<std::string> statuses(const testing::EventRecorder& recorder) {
  std::vector<std::string> out;
  for (const auto& s : testing::launch_states(recorder)) {
    if (out.empty() || out.back() != s["status"]) out.push_back(s["status"]);
  }
  return out;
}

// Joins a real installation to a test server: `env_.install` runs the installer against `site_`,
// and the launch then starts a real JVM whose fixture game writes what it received to `report_`.
// Tests observe a launch from three sides: the events in a recorder, the game's report, and what
// is left in `state_` and the data root. Tests that need a failure or a pause copy `env_` and
// replace one of its hooks.
class LaunchTest : public testing::StandardFixtureSuite {
 protected:
  void SetUp() override {
    site_ = std::make_unique<FixtureSite>(server_, fixture_tree());
    state_ = std::make_shared<AppState>(testing::loopback_client(), site_->endpoints(), testing::missing_keychain(),
                                        Settings{});
    // A fixed system version keeps the results independent of the machine's kernel. The first test
    // expects 6.1.0 in the launcher's console line.
    host_.rules = RuleHost{os::linux_identity(), "6.1.0"};
    host_.java.runtime_platform = "linux";
    // The three pause hooks return at once, so the waits the installer makes through them cost the
    // tests no time.
    host_.java.pause = host_.loader.pause = host_.pause = [](std::chrono::milliseconds) {};
    // The hook borrows the fixture and reads `host_` when it is called, so it must not be called
    // after the fixture is gone. It hands over the state's client and endpoints one by one; the
    // font environment test uses the form that takes the whole state, because there the probes
    // need the state's environment as well.
    env_.install = [this](const LaunchOptions& o, AppState& state, const LauncherPaths& paths, InstallReporter& r) {
      return install_for_launch(o.loader.version, o.javaPath, o.minecraft, state.http_client, state.endpoints, paths, r,
                                o.loader.type, host_);
    };
    env_.host = {host_.rules, 4};
    env_.os_version = "6.1.0";
    env_.data_root = home_.data_root();
    env_.default_backend = "https://launcher.zarvo.ru";
  }

  // The mode tells the fixture game how to behave: "exit" ends by itself with code 0, "run" stays
  // up until it is stopped, and "crash" ends with code 255. It travels as a system property next
  // to the path of the report file.
  LaunchOptions options(const std::string& mode) {
    LaunchOptions o;
    // The space in the folder name is deliberate test data: the first test expects the path to
    // arrive in one piece, both as the working directory and as the value of --gameDir.
    o.clientDir = (home_.path() / "the client").string();
    o.minecraft = "fixture-game";
    // Less than the game ends up with: the first test expects the console to name 512 MB while the
    // JVM is started with -Xmx1024M and -Xms1024M.
    o.ramMb = 512;
    o.javaPath = ZL_TEST_JAVA;
    o.username = "Steve";
    o.uuid = "0f1e2d3c";
    o.accessToken = kToken;
    o.extraJvmArgs = {"-Dfixture.report=" + report_.string(), "-Dfixture.mode=" + mode,
                      std::string("-Dzarvo.session=") + kSession, "-Dzarvo.backend=http://127.0.0.1:9/"};
    return o;
  }

  // Waits for the game's end to be reported.
  void wait_for_end() {
    // "error" ends the wait too, so a launch that goes wrong fails at the checks that follow
    // instead of running into the time limit. A refused launch also sends "error", so this wait
    // does not fit a recorder that sees both a refusal and a game.
    ASSERT_TRUE(recorder_.wait_for([](const testing::RecordedEvent& e) {
      return e.channel == "launch://state" && (e.payload["status"] == "stopped" || e.payload["status"] == "error");
    }));
  }

  fs::path root() const { return home_.data_root(); }

  // Waits for a game's end to be reported to `window`.
  static void wait_for_end_on(const testing::EventRecorder& window) {
    // Matched by message and not by status, because a refused PLAY can put an "error" into the
    // same window before the game's own end. The first such end satisfies it, so where a window
    // sees two games the tests count the matching states instead.
    ASSERT_TRUE(window.wait_for([](const testing::RecordedEvent& e) {
      return e.channel == "launch://state" && e.payload["message"] == "Minecraft закрыт.";
    }));
  }

  // A data root of its own has nothing installed in it, which makes the launch a cold one. The
  // install hook is shared with `env_` and works there too, since it takes its folders from the
  // paths it is given.
  LaunchEnvironment env_with_data_root(const fs::path& data_root) const {
    LaunchEnvironment env = env_;
    env.data_root = data_root;
    return env;
  }

  // The declaration order matters. `report_` is initialised from `home_`, and `site_` is built on
  // `server_`, so both must come after what they use. Destruction runs the other way round, and
  // the temporary home goes last.
  testing::TempHome home_;
  standin::Server server_;
  std::unique_ptr<FixtureSite> site_;
  std::shared_ptr<AppState> state_;
  InstallHost host_;
  LaunchEnvironment env_;
  testing::EventRecorder recorder_;
  fs::path report_ = home_.path() / "report.txt";
};
// One launch in "exit" mode is checked from both ends: first the states and console lines the
// window received, then the arguments, properties and folders the game reported, and last what the
// launch left on disk.
TEST_F(LaunchTest, TheGameGetsThePlayerItsFoldersAndItsArgumentsAndItsEndIsReported) {
  // Capturing starts before the launch, so the search for the token at the end covers what this
  // log target recorded during the whole run.
  testing::LogCapture game_log("zarvo_launcher_lib::commands::game");
  const fs::path skin = fs::path(options("exit").clientDir) / "CustomSkinLoader" / "CustomSkinLoader.json";
  testing::write_file(skin, R"({"root":"https://launcher.zarvo.ru/api/skin/csl/"})");

  ASSERT_TRUE(launch_game(state_, recorder_.handle(), options("exit"), env_).ok());
  // launch_game returns once the game is running and does not wait for its end here, and the busy
  // flag must already be free at that point. That is why this check comes before the wait.
  EXPECT_FALSE(state_->busy.load());
  wait_for_end();

  EXPECT_EQ(statuses(recorder_),
            (std::vector<std::string>{"preparing", "installing", "launching", "running", "stopped"}));
  const auto states = testing::launch_states(recorder_);
  EXPECT_EQ(states.front()["message"], "Preparing…");
  EXPECT_EQ(states.back(), (nlohmann::json{{"status", "stopped"}, {"message", "Minecraft закрыт."}, {"exitCode", 0}}));
  std::vector<std::string> console, game_lines;
  for (const auto& e : recorder_.events()) {
    // Launcher lines that begin with "Java " are left out, so the remaining two can be compared
    // exactly.
    if (e.channel == "mc://log" && e.payload["stream"] == "launcher" &&
        !std::string(e.payload["line"]).starts_with("Java ")) {
      console.push_back(e.payload["line"]);
    }
    if (e.channel == "mc://logs") {
      for (const auto& l : e.payload) game_lines.push_back(std::string(l["stream"]) + " " + std::string(l["line"]));
    }
  }
  EXPECT_EQ(console, (std::vector<std::string>{
                         "Zarvo 1.0.0 on Linux 6.1.0 (x86_64)",
                         "\nLaunching fixture-game with Java 17.0.15 and 512 MB of RAM (GC: G1 (клиентский профиль))"}))
      << (console.empty() ? "" : console[0]);
  EXPECT_NE(std::find(game_lines.begin(), game_lines.end(), "stdout [main/INFO]: Setting user: Steve"),
            game_lines.end());
  EXPECT_NE(std::find(game_lines.begin(), game_lines.end(), "stderr [main/WARN]: a line on standard error"),
            game_lines.end());

  const fs::path client = options("exit").clientDir;
  const std::vector<std::string> args = reported(report_, "arg");
  const std::vector<std::string> expected_args = {"--username",    "Steve",
                                                  "--uuid",        "0f1e2d3c",
                                                  "--accessToken", kToken,
                                                  "--userType",    "msa",
                                                  "--version",     "fixture-game",
                                                  "--gameDir",     client.string(),
                                                  "--assetsDir",   (root() / "assets").string(),
                                                  "--assetIndex",  "fixture-game-assets"};
  // The whole list is compared in order, so an argument that is added, dropped or moved fails the
  // test.
  EXPECT_EQ(args, expected_args);
  const auto jvm = reported(report_, "jvm");
  // Guards the two index reads below. Further JVM arguments may follow the heap sizes and are not
  // checked here.
  ASSERT_GE(jvm.size(), 2u);
  EXPECT_EQ(jvm[0], "-Xmx1024M");
  EXPECT_EQ(jvm[1], "-Xms1024M");
  // The report lists the properties by name and not in the order they were passed: fixture.mode
  // comes before fixture.report, although `options` passes them the other way round.
  EXPECT_EQ(
      reported(report_, "prop"),
      (std::vector<std::string>{"file.encoding=UTF-8", "fixture.mode=exit", "fixture.report=" + report_.string(),
                                "java.library.path=" + (root() / "versions" / "fixture-game" / "natives").string(),
                                "zarvo.backend=http://127.0.0.1:9/", std::string("zarvo.session=") + kSession}));
  EXPECT_EQ(reported(report_, "cwd"), std::vector<std::string>{client.string()});
  // The library stands before the game's own jar, joined by the colon that separates class path
  // entries on Linux.
  EXPECT_EQ(reported(report_, "classpath"),
            std::vector<std::string>{(root() / "libraries/org/zarvo/fixture/gamelib/1.0/gamelib-1.0.jar").string() +
                                     ":" + (root() / "versions/fixture-game/fixture-game.jar").string()});

  // The launch has exchanged the backend in the skin loader's settings for the one given with
  // -Dzarvo.backend, and the path behind it has stayed the same.
  EXPECT_EQ(testing::read_file(skin), R"({"root":"http://127.0.0.1:9/api/skin/csl/"})");
  EXPECT_FALSE(read_game_lock(root()));
  // The arguments reach the JVM through a file in this folder, the token among them, so the file
  // must not outlast the game. The folder itself stays: fs::is_empty throws when the path does not
  // exist.
  EXPECT_TRUE(fs::is_empty(root() / kArgumentFilesFolder));
  EXPECT_EQ(game_log.text().find(kToken), std::string::npos);
}

// The window's font set-up is in this process's environment; the programs a
// launch starts (the Java probes, the game) get the environment the launcher
// was started with: no FONTCONFIG_FILE unless the player had one, then his.
TEST_F(LaunchTest, TheProbesAndTheGameRunInTheEnvironmentTheLauncherWasStartedWith) {
  const fs::path seen = home_.path() / "fontconfig-seen.txt";
  const fs::path java = home_.path() / "java-that-records-its-environment";
  // A wrapper that notes the variable and then becomes the real Java. The form ${NAME-unset}
  // prints "unset" only if the variable does not exist, so an empty value would show up as an
  // empty line. Output is appended because the probes and the game run the script in turn, and
  // exec keeps the process id, so the launcher's child is the JVM itself.
  testing::write_file(java, "#!/bin/sh\nprintf '%s\\n' \"${FONTCONFIG_FILE-unset}\" >> '" + seen.string() +
                                "'\nexec '" + std::string(ZL_TEST_JAVA) + "' \"$@\"\n");
  fs::permissions(java, fs::perms(0755));
  // Gives this process the value that must not reach any child. If a child inherited the current
  // environment instead of the recorded one, this path would appear among the lines the wrapper
  // writes.
  ASSERT_EQ(setenv("FONTCONFIG_FILE", (root() / "cache" / "web-fonts.conf").c_str(), 1), 0);

  // The first round stands for a player without the variable, and the children must see "unset".
  // The second stands for one who had set his own, and they must see exactly that.
  for (const char* players : {static_cast<const char*>(nullptr), "/home/p/.config/fontconfig/serif.conf"}) {
    std::vector<std::string> started_with;
    const platform::ProcessEnvironment now = platform::ProcessEnvironment::of_this_process();
    for (const std::string& entry : now.entries()) {
      // The started-with environment is this process's own without the variable, plus the player's
      // value if there is one. The other entries stay as they are, so the children run in an
      // otherwise ordinary environment.
      if (!entry.starts_with("FONTCONFIG_FILE=")) started_with.push_back(entry);
    }
    if (players) started_with.push_back(std::string("FONTCONFIG_FILE=") + players);
    // The environment is handed over when the state is constructed, so each round builds its own
    // state instead of using `state_`.
    auto state = std::make_shared<AppState>(testing::loopback_client(), site_->endpoints(),
                                            testing::missing_keychain(), Settings{},
                                            std::make_shared<const platform::ProcessEnvironment>(started_with));
    LaunchEnvironment env = env_;
    // The pipeline as the launcher runs it: on the state, whose environment its probes take.
    env.install = [this](const LaunchOptions& o, AppState& s, const LauncherPaths& paths, InstallReporter& r) {
      return install_for_launch(o.loader.version, o.javaPath, o.minecraft, s, paths, r, o.loader.type, host_);
    };
    LaunchOptions o = options("exit");
    o.javaPath = java.string();
    testing::EventRecorder recorder;
    ASSERT_TRUE(launch_game(state, recorder.handle(), o, env).ok());
    ASSERT_TRUE(recorder.wait_for([](const testing::RecordedEvent& e) {
      return e.channel == "launch://state" && (e.payload["status"] == "stopped" || e.payload["status"] == "error");
    }));
    EXPECT_EQ(testing::launch_states(recorder).back()["status"], "stopped");
    // Shows that the game itself ran. Without this check, lines written by the Java probes alone
    // could satisfy the comparison below.
    EXPECT_TRUE(fs::exists(report_)) << "the game did not run";
    const std::vector<std::string> lines = lines_of(seen);
    // A loop over no lines would pass without checking anything, so the file must hold at least
    // one.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line, players ? players : "unset");
    // The wrapper appends, so the first round's "unset" lines would fail the second round if they
    // were left here.
    fs::remove(seen);
    fs::remove(report_);
  }
  // The environment belongs to the whole test process, so the variable is taken out again for the
  // tests that run after this one.
  unsetenv("FONTCONFIG_FILE");
}

// The game is started in "run" mode and inspected while it lives: its command line, its argument
// file, the refusal of a second launch. Then it is stopped, and the same places must be empty
// again.
TEST_F(LaunchTest, ARunningGameRefusesASecondAndStopsAsAStopHidingItsToken) {
  ASSERT_TRUE(launch_game(state_, recorder_.handle(), options("run"), env_).ok());
  // The classpath entry is the sign that the game is up and reporting. Waiting for it makes sure
  // that the command line read below is that of a JVM at work, and that the later stop meets one
  // able to answer TERM.
  ASSERT_TRUE(wait_until([&] { return reported(report_, "classpath").size() == 1; }));

  const auto lock = read_game_lock(root());
  ASSERT_TRUE(lock);
  const pid_t pid = static_cast<pid_t>(lock->pid);
  const std::string cmdline = testing::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_EQ(cmdline.find(kToken), std::string::npos);
  EXPECT_EQ(cmdline.find(kSession), std::string::npos);
  // Arguments in /proc's cmdline are separated by NUL, so this takes the text between the first
  // '@' and the NUL after it. For "java\0@/a/b\0" the '@' is at 5 and the NUL at 10, so 10 - 5 - 1
  // = 4 characters from 6 give "/a/b". It relies on there being no '@' earlier in the line.
  const std::string file =
      cmdline.substr(cmdline.find('@') + 1, cmdline.find('\0', cmdline.find('@')) - cmdline.find('@') - 1);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << cmdline;
  // The file holds what the command line no longer shows, so it must be readable and writable by
  // its owner alone, and its folder must be closed to others as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root() / kArgumentFilesFolder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A recorder of its own separates the refusal from the first game's events: the comparison below
  // demands exactly one state, with no "preparing" before it.
  testing::EventRecorder second;
  const Status refused = launch_game(state_, second.handle(), options("run"), env_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), kAlreadyRunningText);
  EXPECT_EQ(
      testing::launch_states(second),
      (std::vector<nlohmann::json>{{{"status", "error"}, {"message", kAlreadyRunningText}, {"exitCode", nullptr}}}));
  // The refused launch must not leave the flag set, or later work would be turned away as busy.
  EXPECT_FALSE(state_->busy.load());

  ASSERT_TRUE(stop_game(*state_, root()).ok());
  wait_for_end();
  // The JVM answers TERM by exiting with 128 + 15.
  EXPECT_EQ(testing::launch_states(recorder_).back(),
            (nlohmann::json{{"status", "stopped"}, {"message", "Minecraft закрыт."}, {"exitCode", 143}}));
  EXPECT_FALSE(read_game_lock(root()));
  // `file` was read from the live command line, so this checks that the very argument file the
  // game used has been removed.
  EXPECT_FALSE(fs::exists(file));
  std::lock_guard guard(state_->game_mutex);
  EXPECT_FALSE(state_->game.running);
}

// "Стоп" at each moment of a game's end, then PLAY: refused while the game has
// not been reaped, waiting while its end is on its way (its output draining,
// its session counted), free once the end has been sent. One game is recorded
// after the first, its "running" comes after the first one's "stopped", and
// the status and the lock are its own until it ends.
TEST_F(LaunchTest, AStopAtEachMomentOfAnEndThenPlayRecordsOneGameAfterThatEnd) {
  // The first three moments are points where the watcher is held by its exit step hook: Watching,
  // Reaped and Cleared. The last one needs no hold, because the test simply waits until the end
  // has reached the window.
  enum class Moment { BeforeTheReap, AfterTheReap, AfterTheClear, AfterTheEnd };
  // One row of the table. A row with "run" has its game ended by the stop and so expects 143; the
  // "exit" rows end by themselves with 0, and the stop then comes to a game that is already over.
  struct Case {
    Moment moment;
    std::string first_mode;
    nlohmann::json first_exit_code;
    bool play_waits;  // otherwise refused (before the reap) or free at once (after the end)
  };
  const std::vector<Case> cases = {
      {Moment::BeforeTheReap, "run", 143, false},
      {Moment::AfterTheReap, "exit", 0, true},
      {Moment::AfterTheClear, "exit", 0, true},
      {Moment::AfterTheEnd, "exit", 0, false},
  };
  const auto is_end = [](const nlohmann::json& s) { return s["status"] == "stopped" || s["status"] == "error"; };
  for (const Case& c : cases) {
    const int row = static_cast<int>(c.moment);
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    testing::EventRecorder window;
    // A report left by the previous row would satisfy the wait for the JVM at once, before this
    // row's game has come up.
    fs::remove(report_);
    const std::optional<ExitStep> hold_at =
        c.moment == Moment::BeforeTheReap   ? std::optional(ExitStep::Watching)
        : c.moment == Moment::AfterTheReap  ? std::optional(ExitStep::Reaped)
        : c.moment == Moment::AfterTheClear ? std::optional(ExitStep::Cleared)
                                            : std::nullopt;
    std::jthread playing;  // declared first: joined after `held` has let the watcher go
    testing::HeldStep held(hold_at);
    LaunchEnvironment first_env = env_;
    // Only the first launch gets the hook. The second one uses the plain `env_`, so its watcher is
    // not held.
    first_env.exit_step = held.hook();
    ASSERT_TRUE(launch_game(state_, window.handle(), options(c.first_mode), first_env).ok()) << row;
    const auto first_lock = read_game_lock(root());
    ASSERT_TRUE(first_lock) << row;
    if (hold_at) {
      ASSERT_TRUE(held.wait_reached()) << row;
    } else {
      ASSERT_TRUE(window.wait_for([&](const testing::RecordedEvent& e) {
        return e.channel == "launch://state" && is_end(e.payload);
      }));
    }

    if (c.first_mode == "run") {
      // The JVM has set itself up (it answers TERM with 143).
      ASSERT_TRUE(wait_until([&] { return reported(report_, "classpath").size() == 1; })) << row;
    }
    // Must succeed in every row, also where the game has already been reaped and there is no
    // process left to stop.
    ASSERT_TRUE(commands::stop_minecraft(*state_, root()).ok()) << row;
    Status second = ok_status();
    // PLAY gets a thread of its own because it may have to wait for the watcher that this thread
    // is still holding; called directly, it would block the release. `second` is written there, so
    // it is read after the join.
    playing = std::jthread([&] { second = launch_game(state_, window.handle(), options("run"), env_); });
    if (c.play_waits) {
      // Let the earlier watcher go on once PLAY waits for it, or once PLAY has got its game past it.
      EXPECT_TRUE(wait_until([&] {
        const auto seen = testing::launch_states(window);
        return log.text().find("waiting for the end of the last game to be sent") != std::string::npos ||
               std::count_if(seen.begin(), seen.end(), [](const nlohmann::json& s) { return s["status"] == "running"; }) == 2;
      })) << row;
    } else if (c.moment == Moment::BeforeTheReap) {
      // Joined while the watcher is still held, which proves that the refusal does not wait for
      // the game's end. Released earlier, the watcher could clear the game first, and PLAY might
      // be accepted.
      playing.join();
    }
    held.release();
    if (playing.joinable()) playing.join();

    const bool refused = c.moment == Moment::BeforeTheReap;
    if (refused) {
      ASSERT_FALSE(second.ok()) << row;
      EXPECT_EQ(second.error().display(), kAlreadyRunningText);
      wait_for_end_on(window);
    } else {
      ASSERT_TRUE(second.ok()) << row << ": " << second.error().display();
    }
    // Checks both directions: the rows that should wait have logged it, and the refused and the
    // free row have not.
    EXPECT_EQ(log.text().find("waiting for the end") != std::string::npos, c.play_waits) << row;

    // The first game's end, then the second game's way to "running" (or its refusal).
    std::vector<std::string> seen;
    for (const auto& s : testing::launch_states(window)) {
      if (seen.empty() || seen.back() != s["status"]) seen.push_back(s["status"]);
    }
    // In the refused row "error" stands before "stopped", because the refusal was sent while the
    // watcher was held. In the other rows the second "preparing" must come after the first game's
    // "stopped", even though PLAY was pressed earlier.
    const std::vector<std::string> expected =
        refused ? std::vector<std::string>{"preparing", "installing", "launching", "running", "error", "stopped"}
                : std::vector<std::string>{"preparing", "installing", "launching", "running", "stopped",
                                           "preparing", "installing", "launching", "running"};
    EXPECT_EQ(seen, expected) << row;
    const auto states = testing::launch_states(window);
    // The first closing state of either kind. In the refused row this is the refusal and not the
    // game's end, so the end itself is looked up separately below by its message.
    const auto first_end = std::find_if(states.begin(), states.end(), is_end);
    ASSERT_NE(first_end, states.end()) << row;
    if (refused) {
      EXPECT_EQ(*first_end, (nlohmann::json{{"status", "error"}, {"message", kAlreadyRunningText}, {"exitCode", nullptr}}));
    }
    const auto game_end = std::find_if(states.begin(), states.end(),
                                       [](const nlohmann::json& s) { return s["message"] == "Minecraft закрыт."; });
    ASSERT_NE(game_end, states.end()) << row;
    EXPECT_EQ((*game_end)["exitCode"], c.first_exit_code) << row;

    const auto lock = read_game_lock(root());
    GameStatus now;
    {
      // The watcher changes this status under the same mutex, so a copy is taken under the lock
      // and the checks work on the copy.
      std::lock_guard guard(state_->game_mutex);
      now = state_->game;
    }
    if (refused) {
      EXPECT_FALSE(now.running) << row;
      EXPECT_FALSE(lock) << row;
      continue;
    }
    // The second game is running, recorded as ours, and the lock names it.
    ASSERT_TRUE(lock) << row;
    EXPECT_NE(lock->pid, first_lock->pid) << row;
    EXPECT_TRUE(now.running && !now.adopted) << row;
    EXPECT_EQ(now.pid, lock->pid) << row;
    // Process ids are reused by the system, so the id counts as the same game only together with
    // the start time. The status and the lock must agree on both.
    EXPECT_EQ(now.start_time, lock->proc_start) << row;
    EXPECT_TRUE(process::process_exists(static_cast<pid_t>(lock->pid))) << row;

    // `state_` and the data root are shared by all rows, so the second game has to be gone before
    // the next row starts its own.
    ASSERT_TRUE(commands::stop_minecraft(*state_, root()).ok());
    ASSERT_TRUE(wait_until([&] {
      const auto ends = testing::launch_states(window);
      return std::count_if(ends.begin(), ends.end(),
                           [](const nlohmann::json& s) { return s["message"] == "Minecraft закрыт."; }) == 2;
    }));
    // Can be checked as soon as the second end is seen, since the watcher clears the lock before
    // it sends the end.
    EXPECT_FALSE(read_game_lock(root())) << row;
  }
}

// An exit watcher that fails on its way, before its clear or after it: the
// game's end still reaches the window once, the status and the lock are
// cleared, and the next PLAY plays (no wait, no "already running").
TEST_F(LaunchTest, AWatcherThatFailsBeforeOrAfterItsClearEndsTheGameOnceAndPlayPlaysAfterIt) {
  const auto closed = [](const nlohmann::json& s) { return s["message"] == "Minecraft закрыт."; };
  // Reaped is the point before the watcher clears the status and the lock, Cleared the point after
  // it. A failure at the first must not skip the clear, and one at the second must not lose the
  // end or send it twice.
  for (const ExitStep fails_at : {ExitStep::Reaped, ExitStep::Cleared}) {
    const int row = static_cast<int>(fails_at);
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    testing::EventRecorder window;
    LaunchEnvironment failing = env_;
    // The exception is thrown on the watcher's own path, out of its step hook, while the launch
    // itself has already succeeded.
    failing.exit_step = [fails_at](ExitStep step) {
      if (step == fails_at) throw std::runtime_error("the watcher fails here");
    };
    ASSERT_TRUE(launch_game(state_, window.handle(), options("exit"), failing).ok()) << row;
    wait_for_end_on(window);
    // The watcher lets a waiting launch go on right after the event has gone out.
    ASSERT_TRUE(game_end_sent_within(*state_, std::chrono::seconds(10))) << row;
    // Proves that the failure really happened and was logged. Otherwise the test could pass on an
    // ordinary end.
    EXPECT_NE(log.text().find("the watcher fails here"), std::string::npos) << row;
    {
      std::lock_guard guard(state_->game_mutex);
      EXPECT_FALSE(state_->game.running) << row;
      EXPECT_FALSE(state_->game_end_pending) << row;
    }
    EXPECT_FALSE(read_game_lock(root())) << row;

    fs::remove(report_);  // the second game's report alone
    const Status second = launch_game(state_, window.handle(), options("run"), env_);
    ASSERT_TRUE(second.ok()) << row << ": " << second.error().display();
    // The previous end has already been waited for above, so this PLAY must find nothing pending
    // and go straight on.
    EXPECT_EQ(log.text().find("waiting for the end"), std::string::npos) << row;
    EXPECT_EQ(statuses(window), (std::vector<std::string>{"preparing", "installing", "launching", "running", "stopped",
                                                          "preparing", "installing", "launching", "running"}))
        << row;
    const auto states = testing::launch_states(window);
    // Counted after the second launch, so a late repeat of the first game's end would be noticed
    // here too.
    EXPECT_EQ(std::count_if(states.begin(), states.end(), closed), 1) << row;
    const auto lock = read_game_lock(root());
    ASSERT_TRUE(lock) << row;
    {
      std::lock_guard guard(state_->game_mutex);
      EXPECT_TRUE(state_->game.running && !state_->game.adopted) << row;
      EXPECT_EQ(state_->game.pid, lock->pid) << row;
    }

    ASSERT_TRUE(wait_until([&] { return reported(report_, "classpath").size() == 1; })) << row;
    ASSERT_TRUE(commands::stop_minecraft(*state_, root()).ok()) << row;
    ASSERT_TRUE(wait_until([&] {
      const auto ends = testing::launch_states(window);
      return std::count_if(ends.begin(), ends.end(), closed) == 2;
    })) << row;
    EXPECT_FALSE(read_game_lock(root())) << row;
  }
}

// The hook throws after the game's process has been started and recorded, but before its watcher
// exists. At that point the game can no longer be treated as not started: the launch must still
// answer ok, something must still wait for the process, and its end must reach the window once.
TEST_F(LaunchTest, ALaunchThatFailsBetweenRecordingItsGameAndItsWatcherStillWatchesItAndEndsItOnce) {
  // Counts every closing state whatever its message, so an extra "error" from the failed launch
  // would be caught as well as a doubled end.
  const auto ends = [](const testing::EventRecorder& window) {
    const auto states = testing::launch_states(window);
    return std::count_if(states.begin(), states.end(), [](const nlohmann::json& s) {
      return s["status"] == "stopped" || s["status"] == "error";
    });
  };
  // A game that ends by itself, and one that runs until it is stopped (and
  // keeps running with its output no longer read).
  for (const std::string mode : {"exit", "run"}) {
    testing::LogCapture log("zarvo_launcher_lib::commands::game");
    testing::EventRecorder window;
    LaunchEnvironment failing = env_;
    failing.game_recorded = [] { throw std::runtime_error("the launch fails here"); };
    fs::remove(report_);
    ASSERT_TRUE(launch_game(state_, window.handle(), options(mode), failing).ok()) << mode;
    // The failure shows in the log and not in the returned status, because the player does have a
    // running game.
    EXPECT_NE(log.text().find("the launch could not follow its game: Internal error: the launch fails here"), std::string::npos)
        << mode << log.text();
    // An "exit" game finishes without help. A "run" game must first be up and then be stopped,
    // which also shows that the stop still finds a game whose launch has failed.
    if (mode == "run") {
      ASSERT_TRUE(wait_until([&] { return reported(report_, "classpath").size() == 1; }));
      ASSERT_TRUE(commands::stop_minecraft(*state_, root()).ok());
    }
    wait_for_end_on(window);
    ASSERT_TRUE(game_end_sent_within(*state_, std::chrono::seconds(10))) << mode;
    EXPECT_EQ(statuses(window), (std::vector<std::string>{"preparing", "installing", "launching", "running", "stopped"}))
        << mode;
    EXPECT_EQ(ends(window), 1) << mode;
    {
      std::lock_guard guard(state_->game_mutex);
      EXPECT_FALSE(state_->game.running) << mode;
    }
    EXPECT_FALSE(read_game_lock(root())) << mode;

    // PLAY plays after it.
    testing::EventRecorder next;
    fs::remove(report_);
    const Status second = launch_game(state_, next.handle(), options("run"), env_);
    ASSERT_TRUE(second.ok()) << mode << ": " << second.error().display();
    ASSERT_TRUE(wait_until([&] { return reported(report_, "classpath").size() == 1; })) << mode;
    ASSERT_TRUE(read_game_lock(root())) << mode;
    ASSERT_TRUE(commands::stop_minecraft(*state_, root()).ok()) << mode;
    wait_for_end_on(next);
    ASSERT_TRUE(game_end_sent_within(*state_, std::chrono::seconds(10))) << mode;
    EXPECT_EQ(ends(window), 1) << mode;
  }
}

// "Стоп" after the game has started and before it was said to run: the
// launch stops it, and the game, never shown running, counts no session,
// however long its end takes.
TEST_F(LaunchTest, APlayStoppedWhileStartingCountsNoSession) {
  LaunchEnvironment env = env_;
  // The hook runs on the launch's path when the game exists but "running" has not been sent, so
  // the stop falls exactly into that gap.
  env.game_recorded = [&] { EXPECT_TRUE(commands::stop_minecraft(*state_, root()).ok()); };
  // Holds the watcher before it reaps, so the test decides how long the game's end seems to take.
  testing::HeldStep held(ExitStep::Watching);
  env.exit_step = held.hook();
  // The launch still answers ok although it was stopped, since the game did start. What tells it
  // apart from an ordinary one is the missing "running" in the states below.
  ASSERT_TRUE(launch_game(state_, recorder_.handle(), options("run"), env).ok());
  ASSERT_TRUE(held.wait_reached());
  const auto lock = read_game_lock(root());
  ASSERT_TRUE(lock);
  // Waits until the process is really over while the watcher is still held. The pause that follows
  // then lies between the end and the reap, and a session measured up to the reap would wrongly be
  // long enough to count.
  ASSERT_TRUE(wait_until([&] { return platform::child_has_ended(static_cast<pid_t>(lock->pid)); }));
  // Longer than the shortest session that counts, between the start and the reap.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  held.release();
  wait_for_end();
  ASSERT_TRUE(game_end_sent_within(*state_, std::chrono::seconds(10)));
  EXPECT_EQ(statuses(recorder_), (std::vector<std::string>{"preparing", "installing", "launching", "stopped"}));
  const Stats stats = load_stats(root());
  EXPECT_EQ(stats.sessions, 0u);
  EXPECT_EQ(stats.playTimeSecs, 0u);
  EXPECT_FALSE(stats.lastPlayed);
}

// With no thread to spare for its exit watcher (nor for the game's output),
// the launch watches its game on its own thread until the game ends. Its busy
// flag is released first, so other work is answered meanwhile, and the
// output nobody reads does not hold the game up.
TEST_F(LaunchTest, AGameWatchedOnTheLaunchsThreadLeavesTheBusyFlagFree) {
  // Installed here, so the launch below only starts the game.
  std::optional<LaunchPlan> plan;
  LaunchEnvironment installing = env_;
  // Runs the ordinary installation and keeps a copy of its plan. fork carries only the calling
  // thread into the child, so the launch there takes this finished plan instead of running the
  // installer again.
  installing.install = [&](const LaunchOptions& o, AppState& s, const LauncherPaths& p, InstallReporter& r) {
    auto installed = env_.install(o, s, p, r);
    if (installed.ok()) plan = installed.value();
    return installed;
  };
  ASSERT_TRUE(launch_game(state_, recorder_.handle(), options("exit"), installing).ok());
  wait_for_end();
  ASSERT_TRUE(game_end_sent_within(*state_, std::chrono::seconds(10)));
  ASSERT_TRUE(plan);

  // These are the child's exit codes, numbered from 0 in order: kNoLimit is 1 and kWatcherOwnTask
  // is 7. The text of the last check names them by number, so the two must be changed together.
  enum Failure { kNone, kNoLimit, kNeverRan, kFlagHeld, kNotAnswered, kLaunchFailed, kWrongStates, kWatcherOwnTask };
  // The ban on new threads would hit the rest of the suite, so it is confined to a child process.
  // The child leaves through _exit on every path, which keeps it from running the remaining tests
  // or the fixture's tear-down a second time.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(120);  // a launch that never returns ends this child, not the suite
    LaunchEnvironment env = env_;
    env.install = [&](const LaunchOptions&, AppState&, const LauncherPaths&, InstallReporter&) {
      return Result<LaunchPlan>(*plan);
    };
    // The ban takes effect when the game has been started and recorded, just before its watcher
    // would get a thread. Set earlier, it would also stop the helper thread below from starting.
    env.game_recorded = [] {
      if (!testing::forbid_new_threads()) _exit(kNoLimit);
    };
    testing::EventRecorder window, other;
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    // Started before the launch, while threads still can start: the other work asked for meanwhile.
    std::thread meanwhile([&] {
      if (!window.wait_for([](const testing::RecordedEvent& e) {
            return e.channel == "launch://state" && e.payload["status"] == "running";
          })) {
        _exit(kNeverRan);
      }
      // The helper works through a chain: it sees "running", waits for the flag to be free, has a
      // second launch refused as already running (not as busy), and then stops the game. That stop
      // is what lets the blocked launch below return.
      if (!wait_until([&] { return !state_->busy.load(); })) _exit(kFlagHeld);
      const Status second = launch_game(state_, other.handle(), options("run"), env);
      if (second.ok() || second.error().display() != kAlreadyRunningText) _exit(kNotAnswered);
      if (!commands::stop_minecraft(*state_, root()).ok()) _exit(kNotAnswered);
    });
    // Does not return until the game has ended, because this thread does the watching itself. The
    // game is in "run" mode, so its end depends on the helper's stop.
    const Status launched = launch_game(state_, window.handle(), options("run"), env);
    meanwhile.join();
    if (!launched.ok()) _exit(kLaunchFailed);
    // Without this line in the log the watcher had a thread of its own after all, and the other
    // checks would have proved nothing about this case.
    if (log.text().find("the exit watcher could not start on its own") == std::string::npos) _exit(kWatcherOwnTask);
    const auto states = testing::launch_states(window);
    // There is no "installing" here, unlike in the other tests, because the replaced install hook
    // reports no progress.
    if (statuses(window) != std::vector<std::string>{"preparing", "launching", "running", "stopped"} ||
        states.back()["message"] != "Minecraft закрыт.") {
      _exit(kWrongStates);
    }
    _exit(kNone);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (14: the launch never returned)";
  // Failing to set the limit means that the test could not be carried out, so it is told apart
  // from the results of the launch itself.
  ASSERT_NE(WEXITSTATUS(status), kNoLimit) << "could not keep threads from starting";
  EXPECT_EQ(WEXITSTATUS(status), kNone) << "2: never ran, 3: the busy flag held while the game ran, "
                                           "4: the other work not answered, 5: the launch failed, 6: other states, "
                                           "7: the watcher had a task of its own";
}

// The crash is followed from the window to the disk: the closing state names the suspected mod and
// the saved log, and that log is then opened. The token must be missing from both.
TEST_F(LaunchTest, ACrashIsExplainedWithoutTheToken) {
  ASSERT_TRUE(launch_game(state_, recorder_.handle(), options("crash"), env_).ok());
  wait_for_end();
  const auto end = testing::launch_states(recorder_).back();
  EXPECT_EQ(end["status"], "error");
  EXPECT_EQ(end["exitCode"], 255);
  const std::string message = end["message"];
  const std::string expected_start =
      "Minecraft завершился с кодом 255. Игра неожиданно закрылась. Похоже, сбой вызвал мод Fixture Mod (fixturemod). "
      "Если он из вашей сборки, отключите его в «Сборках». Журнал сохранён: " +
      (root() / "logs").string() + "/crash-";
  EXPECT_TRUE(message.starts_with(expected_start)) << message;
  const std::string saved = "Журнал сохранён: ";
  // The path is everything behind the marker up to the end of the message, so this works only as
  // long as the message ends with the path.
  const std::string crash_log = testing::read_file(message.substr(message.find(saved) + saved.size()));
  EXPECT_NE(crash_log.find("=== Отчёт игры: "), std::string::npos);
  // The command line is kept in the crash log for diagnosis, with the token's value replaced by
  // asterisks. The check after it makes sure that the value does not appear elsewhere in the log.
  EXPECT_NE(crash_log.find("--accessToken ***"), std::string::npos) << crash_log;
  EXPECT_EQ(crash_log.find(kToken), std::string::npos);
  for (const auto& e : recorder_.events()) EXPECT_EQ(e.payload.dump().find(kToken), std::string::npos);
}

TEST_F(LaunchTest, TheBusyFlagIsReleasedOnEveryPath) {
  // Each entry breaks a different download: the version's description, the game jar, a library and
  // the asset index. The launch thus fails at different stages of the installation.
  const std::vector<std::string> failing = {
      FixtureSite::served_path("vendorMeta", "/v1/packages/versions/fixture-game.json"),
      FixtureSite::served_path("vendorMeta", "/v1/objects/fixture-game/client.jar"),
      FixtureSite::served_path("vendorLibraries", "/org/zarvo/fixture/gamelib/1.0/gamelib-1.0.jar"),
      FixtureSite::served_path("vendorMeta", "/v1/packages/assets/fixture-game-assets.json"),
  };
  for (const std::string& path : failing) {
    server_.fault(path, standin::Fault{});
    testing::EventRecorder recorder;
    const Status failed = launch_game(state_, recorder.handle(), options("exit"), env_);
    // Cleared as soon as the launch has answered, so the next round meets only its own fault.
    server_.clear_fault(path);
    EXPECT_FALSE(failed.ok()) << path;
    EXPECT_FALSE(state_->busy.load()) << path;
    const auto states = testing::launch_states(recorder);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["status"], "error") << path;
    // The window and the caller must be told the same thing: the last state's message is the text
    // of the returned error.
    EXPECT_EQ(states.back()["message"], failed.error().display());
    EXPECT_EQ(statuses(recorder).front(), "preparing");
    EXPECT_FALSE(read_game_lock(root()));
  }

  // A Java that cannot be started.
  LaunchEnvironment broken = env_;
  broken.install = [&](const LaunchOptions& o, AppState& s, const LauncherPaths& p, InstallReporter& r) {
    auto plan = env_.install(o, s, p, r);
    // The path is exchanged after the installation has succeeded with a working Java, so the
    // failure comes from starting the process and not from the check of the Java path.
    if (plan.ok()) plan.value().java.path = (home_.path() / "no-java").string();
    return plan;
  };
  testing::EventRecorder recorder;
  const Status failed = launch_game(state_, recorder.handle(), options("exit"), broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(
      failed.error().display().starts_with("Could not start Java at " + (home_.path() / "no-java").string() + ": "))
      << failed.error().display();
  EXPECT_EQ(testing::launch_states(recorder).back()["status"], "error");
  EXPECT_FALSE(state_->busy.load());
  EXPECT_FALSE(read_game_lock(root()));
  EXPECT_FALSE(state_->game.running);
  // There is no game here whose end could trigger the tidying, so the failed launch itself must
  // leave no argument file behind.
  EXPECT_TRUE(fs::is_empty(root() / kArgumentFilesFolder));

  // Busy with other work: refused at once, nothing sent, the flag left to its holder.
  state_->busy.store(true);
  testing::EventRecorder quiet;
  const Status busy = launch_game(state_, quiet.handle(), options("exit"), env_);
  EXPECT_EQ(busy.error().display(), kBusyText);
  // Unlike the "already running" refusal, which sends an "error" state, this one leaves the window
  // untouched, since the window may be showing the other work.
  EXPECT_TRUE(quiet.events().empty());
  EXPECT_TRUE(state_->busy.load());
}

// Texts that the system or the game would read as something else are
// refused before anything is installed or started.
TEST_F(LaunchTest, AJavaPathWithANulOrAServerLikeAnOptionIsRefused) {
  struct Case {
    std::optional<std::string> java;
    std::optional<std::string> host;
    std::string message;
  };
  // The length 3 is needed: built from the bare literal, the text would end at the NUL and be
  // empty. Read as a C string, the joined path would look like the working Java alone, which is
  // what makes it deceptive.
  const std::string nul_java = std::string(ZL_TEST_JAVA) + std::string("\0/x", 3);
  // The third host begins with a space and a no-break space, and its message shows "--demo"
  // without them: the address is trimmed before its first character is judged. The length 15 in
  // the last row is 12 for the name, 1 for the NUL and 2 for "-x".
  const Case cases[] = {
      {nul_java, std::nullopt, "The Java path holds a NUL character: " + quoted_escaped(nul_java)},
      {ZL_TEST_JAVA, "-Dlog4j.configurationFile=x", R"(The server address cannot begin with "-": "-Dlog4j.configurationFile=x")"},
      {ZL_TEST_JAVA, " \u00A0--demo", R"(The server address cannot begin with "-": "--demo")"},
      {ZL_TEST_JAVA, std::string("play.example\0-x", 15), R"(The server address holds a NUL character: "play.example\0-x")"},
  };
  bool installed = false;
  LaunchEnvironment watched = env_;
  // Records whether the installation was reached at all, which shows that the refusal comes before
  // it.
  watched.install = [&](const LaunchOptions& o, AppState& s, const LauncherPaths& p, InstallReporter& r) {
    installed = true;
    return env_.install(o, s, p, r);
  };
  for (const Case& c : cases) {
    LaunchOptions o = options("exit");
    o.javaPath = c.java;
    o.serverHost = c.host;
    // The server address is examined only when the game is to join it, so the rows with a bad host
    // depend on this flag.
    o.autoConnect = true;
    testing::EventRecorder recorder;
    const Status refused = launch_game(state_, recorder.handle(), o, watched);
    ASSERT_FALSE(refused.ok()) << c.message;
    EXPECT_EQ(refused.error().display(), c.message);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_FALSE(installed);
    EXPECT_FALSE(state_->busy.load());
    EXPECT_FALSE(read_game_lock(root()));
  }
  // A host that is not joined is not looked at; a plain one passes.
  LaunchOptions unused = options("exit");
  unused.serverHost = "-x";
  EXPECT_TRUE(check_launch_texts(unused).ok());
  unused.autoConnect = true;
  unused.serverHost = "play.example-1.net";
  EXPECT_TRUE(check_launch_texts(unused).ok());

  // The Java step refuses such a path too, and the search leaves it out.
  auto chosen = choose_java(std::nullopt, nul_java, platform::JavaSearchPlaces{}, kJavaProbeLimits);
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error().display(),
            "The Java runtime configured in Settings could not be started: " + quoted_escaped(nul_java));
  // With no places to search, the configured path is the only candidate, so an empty result means
  // that it was left out.
  EXPECT_TRUE(detect_java_installations(nul_java, platform::JavaSearchPlaces{}, kJavaProbeLimits).empty());
  // Nor does any child get a text the system would cut short.
  auto run = platform::run_captured(ZL_TEST_JAVA, {std::string("-version\0x", 10)}, platform::CaptureLimits{});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().kind(), LauncherError::Kind::Io) << run.error().display();
}

// "Стоп" before the game starts: during the slow installation of a cold
// launch, and just as the installation ends. Either way the launch ends
// stopped with no JVM (no report, no lock), and the next launch plays.
TEST_F(LaunchTest, AStopBeforeTheGameStartsEndsTheLaunchWithoutAGame) {
  const fs::path endpoints = home_.path() / "endpoints.json";
  // The delay of 150 ms stretches the installation, so a stop sent when "installing" appears still
  // arrives while it is under way.
  standin::StandinProcess slow(ZL_STANDIN_PATH, fixture_tree(), endpoints, {"--delay-ms", "150"});
  auto standin_endpoints = endpoints_from_file(endpoints);
  ASSERT_TRUE(standin_endpoints.ok());
  auto state = testing::shared_test_app_state_for(standin_endpoints.value());

  enum class When { BeforeItsTaskStarts, DuringTheInstall, AsTheInstallEnds };
  for (const When when : {When::BeforeItsTaskStarts, When::DuringTheInstall, When::AsTheInstallEnds}) {
    const bool during = when == When::DuringTheInstall;
    // A new home for every case makes each first launch install from nothing again.
    testing::TempHome home;
    LaunchEnvironment env = env_with_data_root(home.data_root());
    env.install = [&](const LaunchOptions& o, AppState& s, const LauncherPaths& p, InstallReporter& r) {
      auto plan = env_.install(o, s, p, r);
      // The stop comes after the installation has finished, yet its plan is still returned. The
      // launch must therefore notice the stop by itself and cannot rely on a failed step.
      if (when == When::AsTheInstallEnds) {
        EXPECT_TRUE(commands::stop_minecraft(s, env.data_root).ok());
        // A step that reports after the stop does not replace what the page shows ("Остановлено.").
        report_install_progress(r, "late progress");
      }
      return plan;
    };
    LaunchOptions o = options("exit");
    o.clientDir = (home.path() / "the client").string();

    testing::EventRecorder recorder;
    Status launched = ok_status();
    // The launch is asked for (its command queued) and stopped before its task has started.
    StoppableWork asked(*state);
    if (when == When::BeforeItsTaskStarts) {
      EXPECT_TRUE(commands::stop_minecraft(*state, env.data_root).ok());
    }
    std::thread launching([&] { launched = launch_game(state, recorder.handle(), o, env, asked); });
    if (during) {
      ASSERT_TRUE(recorder.wait_for([](const testing::RecordedEvent& e) {
        return e.channel == "launch://state" && e.payload["status"] == "installing";
      }));
      EXPECT_TRUE(commands::stop_minecraft(*state, env.data_root).ok());
    }
    launching.join();

    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error().display(), kLaunchStoppedText);
    const auto states = testing::launch_states(recorder);
    ASSERT_FALSE(states.empty());
    // A stop is a failure for the caller, who gets an error status, but the window must see
    // "stopped" and not "error". The exit code is null because no game ever ran.
    EXPECT_EQ(states.back(),
              (nlohmann::json{{"status", "stopped"}, {"message", kLaunchStoppedText}, {"exitCode", nullptr}}));
    for (const auto& s : states) EXPECT_NE(s["message"], "late progress");
    std::vector<std::string> seen = statuses(recorder);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "running"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "error"), seen.end());
    EXPECT_FALSE(fs::exists(report_)) << "a JVM was started";
    EXPECT_FALSE(read_game_lock(home.data_root()));
    EXPECT_FALSE(state->busy.load());
    {
      std::lock_guard guard(state->work_mutex);
      // `asked` is still alive here, so the launch must have taken the entry out itself and not
      // left it to the object's destructor.
      EXPECT_TRUE(state->stoppable_work.empty());
    }
    {
      std::lock_guard guard(state->game_mutex);
      EXPECT_FALSE(state->game.running);
    }
    const fs::path argument_files = home.data_root() / kArgumentFilesFolder;
    // The folder may not exist if the launch was stopped before writing to it, and fs::is_empty
    // throws on a missing path, so existence is asked first.
    EXPECT_TRUE(!fs::exists(argument_files) || fs::is_empty(argument_files));

    // Nothing of the stop is left for the next launch, which plays.
    testing::EventRecorder next;
    // Uses the same state and the same home as the stopped launch, so a leftover stop or a
    // half-finished installation would show here.
    ASSERT_TRUE(launch_game(state, next.handle(), o, env_with_data_root(home.data_root())).ok());
    ASSERT_TRUE(next.wait_for([](const testing::RecordedEvent& e) {
      return e.channel == "launch://state" && e.payload["status"] == "stopped";
    }));
    EXPECT_EQ(statuses(next), (std::vector<std::string>{"preparing", "installing", "launching", "running", "stopped"}));
    EXPECT_TRUE(fs::exists(report_));
    fs::remove(report_);
  }
}

// "Стоп" arriving just as a phase of the launch goes out: that phase is sent
// before the stop counts, and after the stop has returned the launch sends
// nothing but its "stopped". The stop is pressed from inside the phase's
// emission, which waits a while for it to return: it must not (the phase and
// the stop are decided together), and the phase is then sent after it.
TEST_F(LaunchTest, NoPhaseGoesOutAfterTheStopIsTaken) {
  // A channel of the test's own. Its event goes into the same recording as the launch's states,
  // which marks the place in their order where the stop returned.
  constexpr const char* kStopReturned = "test://stop-returned";
  for (const std::string phase : {"preparing", "installing", "launching"}) {
    testing::TempHome home;
    const LaunchEnvironment plain = env_with_data_root(home.data_root());
    testing::EventRecorder recorder;
    std::atomic<bool> pressed{false};
    std::thread stopping;
    const auto stop_returned = [&](std::chrono::milliseconds limit) {
      return recorder.wait_for([&](const testing::RecordedEvent& e) { return e.channel == kStopReturned; }, limit);
    };
    const AppHandle recorded = recorder.handle();
    // Sits between the launch and the recorder. When the chosen phase comes by, it presses the
    // stop and holds the phase back for a second before recording it; other events pass through.
    const AppHandle app{[&](const std::string& channel, const std::string& payload) -> Status {
      const auto event = nlohmann::json::parse(payload);
      // A phase can be sent more than once, so the exchange makes sure that the stop is pressed
      // the first time only.
      if (channel == "launch://state" && event["status"] == phase && !pressed.exchange(true)) {
        // The stop needs its own thread: it is expected to block until this emission is finished,
        // so calling it right here would wait for itself.
        stopping = std::thread([&] {
          EXPECT_TRUE(commands::stop_minecraft(*state_, plain.data_root).ok());
          (void)recorded.emit(kStopReturned, "{}");
        });
        EXPECT_FALSE(stop_returned(std::chrono::milliseconds(1000))) << "the stop did not wait for the " << phase;
      } else if (channel == "mc://log" && pressed) {
        // The launch's console lines come after "launching": from here the stop has surely arrived.
        EXPECT_TRUE(stop_returned(std::chrono::seconds(60)));
      }
      return recorded.emit(channel, payload);
    }};
    LaunchEnvironment env = plain;
    env.install = [&](const LaunchOptions& o, AppState& s, const LauncherPaths& p, InstallReporter& r) {
      auto plan = plain.install(o, s, p, r);
      // If the stop was pressed in an earlier phase, the installation does not finish until it has
      // returned. The launch then cannot run ahead of the stop and send further phases
      // legitimately.
      if (pressed) {
        EXPECT_TRUE(stop_returned(std::chrono::seconds(60)));
      }
      return plan;
    };
    LaunchOptions o = options("exit");
    o.clientDir = (home.path() / "the client").string();

    const Status launched = launch_game(state_, app, o, env);
    // The thread exists only if the phase was seen, and joining one that was not started would
    // throw.
    if (stopping.joinable()) stopping.join();
    ASSERT_TRUE(pressed) << phase;
    ASSERT_FALSE(launched.ok()) << phase;
    EXPECT_EQ(launched.error().display(), kLaunchStoppedText);

    std::vector<std::string> before, after;
    bool returned = false;
    for (const auto& e : recorder.events()) {
      if (e.channel == kStopReturned) returned = true;
      // Sorts the states by whether they were recorded before or after the marker. The interrupted
      // phase must lie before it, and after it exactly one "stopped" is allowed.
      if (e.channel == "launch://state") (returned ? after : before).push_back(e.payload["status"]);
    }
    EXPECT_NE(std::find(before.begin(), before.end(), phase), before.end()) << phase;
    EXPECT_EQ(after, (std::vector<std::string>{"stopped"})) << "after the stop of " << phase;
    EXPECT_FALSE(fs::exists(report_)) << "a JVM was started";
  }
}

// The same launch through the command program in a process of its own, with options as JSON and
// the endpoints passed in through an environment variable. It covers the way from the command's
// arguments to the events, which the other tests skip by calling launch_game directly.
TEST_F(LaunchTest, ThroughZlInvokeAgainstTheStandinProgram) {
  const fs::path endpoints = home_.path() / "endpoints.json";
  standin::StandinProcess standin(ZL_STANDIN_PATH, fixture_tree(), endpoints);
  // Supplies just the Java path and the JVM arguments for the JSON below; the player, the memory
  // and the folder are set there.
  LaunchOptions o = options("crash");
  const nlohmann::json args = {{"options",
                                {{"clientDir", ""},
                                 {"minecraft", "fixture-game"},
                                 {"loader", {{"type", "vanilla"}}},
                                 {"ramMb", 2048},
                                 {"javaPath", *o.javaPath},
                                 {"username", "Alex"},
                                 {"uuid", "u-2"},
                                 {"accessToken", kToken},
                                 {"extraJvmArgs", o.extraJvmArgs}}}};
  const auto run = testing::run_zl_invoke(home_.path(), "launch_minecraft", args.dump(),
                                          {{"ZARVO_ENDPOINTS_FILE", endpoints.string()}}, {"--until-game-ends"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The command answers null although the game crashes, because the launch itself succeeded. The
  // crash arrives later as the "error" state.
  EXPECT_EQ(run.answer(), "null");
  std::vector<std::string> seen;
  bool logs_before_end = false;
  for (const auto& e : run.events) {
    if (e["channel"] == "launch://state" && (seen.empty() || seen.back() != e["payload"]["status"])) {
      seen.push_back(e["payload"]["status"]);
    }
    // Shows that the game's output is delivered while it runs and not just handed over at the end.
    if (e["channel"] == "mc://logs" && seen.back() == "running") logs_before_end = true;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"preparing", "installing", "launching", "running", "error"}));
  EXPECT_TRUE(logs_before_end);
  // The empty clientDir in the options makes the launch fall back to the "client" folder in the
  // data root.
  EXPECT_EQ(reported(report_, "cwd"), std::vector<std::string>{(root() / "client").string()});
  // Neither the events nor the log records nor the crash log hold the token.
  EXPECT_EQ(run.err.find(kToken), std::string::npos);
  EXPECT_EQ(run.err.find(kSession), std::string::npos);
  for (const auto& entry : fs::directory_iterator(root() / "logs")) {
    EXPECT_EQ(testing::read_file(entry.path()).find(kToken), std::string::npos) << entry.path();
  }
  EXPECT_FALSE(read_game_lock(root()));
}

}  // namespace
}  // namespace zl::core
