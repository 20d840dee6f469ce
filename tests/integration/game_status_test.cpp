// The running check and the stop against real processes and a real lock file
// under a temporary HOME: a live `sleep` stands in for a game left by an
// earlier launcher, a reaped `true` for a game that has ended.
#include "core/launch/game_status.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/game.hpp"
#include "json/write.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace zl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A child of the test; killed (by its own pid) and reaped when the test ends.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  pid_t pid() const { return pid_; }
  // Waits for the child to end; its wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }
  // Still running (not ended, so not signalled by anyone).
  bool running() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A pid that belonged to a process which has ended and been reaped.
pid_t ended_pid() {
  Child done({"true"});
  done.wait();
  return done.pid();
}

class GameStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root); }

  GameStatus status() {
    std::lock_guard lock(state.game_mutex);
    return state.game;
  }
  fs::path lock_file() const { return root / "game.lock"; }
  // A lock in the format a launcher writes, for any pid and identity.
  void write_lock(uint64_t pid, std::optional<uint64_t> proc_start, std::optional<std::string> boot) {
    nlohmann::ordered_json j{{"pid", pid}, {"started_at", 1765780000}};
    j["proc_start"] = proc_start ? nlohmann::ordered_json(*proc_start) : nlohmann::ordered_json(nullptr);
    j["boot_id"] = boot ? nlohmann::ordered_json(*boot) : nlohmann::ordered_json(nullptr);
    write_file(lock_file(), j.dump());
  }
  uint64_t start_of(pid_t pid) { return process::process_start_time(pid).value(); }
  bool running_command() {
    auto answer = commands::game_running(state, root);
    EXPECT_TRUE(answer.ok());
    return answer.ok() && answer->get<bool>();
  }

  testing::TempHome home;
  fs::path root = home.data_root();
  AppState state = testing::test_app_state();
  std::string boot = process::boot_id().value();
};

TEST_F(GameStatusTest, ALiveGameBehindTheLockIsAdoptedAndTheLockKept) {
  Child game({"sleep", "30"});
  ASSERT_GT(game.pid(), 0);
  write_game_lock(root, static_cast<uint32_t>(game.pid()));
  const std::string written = read_file(lock_file());
  EXPECT_EQ(written, json::to_compact_text(GameLock{static_cast<uint32_t>(game.pid()),
                                                    nlohmann::json::parse(written)["started_at"].get<uint64_t>(),
                                                    start_of(game.pid()), boot}));
  state.stop_requested = true;

  EXPECT_TRUE(running_command());
  const GameStatus s = status();
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.adopted);
  EXPECT_EQ(s.pid, static_cast<uint32_t>(game.pid()));
  EXPECT_FALSE(state.stop_requested.load());
  EXPECT_EQ(read_file(lock_file()), written);
  EXPECT_TRUE(game.running());
}

TEST_F(GameStatusTest, StaleLocksAreRemovedAndNothingIsSignalled) {
  Child unrelated({"sleep", "30"});
  ASSERT_GT(unrelated.pid(), 0);
  const auto other = static_cast<uint64_t>(unrelated.pid());
  struct Case {
    const char* name;
    uint64_t pid;
    std::optional<uint64_t> proc_start;
    std::optional<std::string> boot;
  };
  const Case cases[] = {
      {"the game has ended", static_cast<uint64_t>(ended_pid()), 1, boot},
      {"the pid now belongs to another program", other, start_of(unrelated.pid()) + 1, boot},
      {"the lock is from another boot", other, start_of(unrelated.pid()), "not-this-boot"},
      {"a lock without the game's identity", other, std::nullopt, std::nullopt},
      {"the launcher's own pid", static_cast<uint64_t>(::getpid()), start_of(::getpid()), boot},
      {"pid 0", 0, 1, boot},
      {"pid 1", 1, process::process_start_time(1).value_or(1), boot},
      {"beyond 2^31-1", 2147483648u, 1, boot},
      {"u32 max", 4294967295u, 1, boot},
  };
  for (const Case& c : cases) {
    write_lock(c.pid, c.proc_start, c.boot);
    EXPECT_FALSE(running_command()) << c.name;
    EXPECT_FALSE(fs::exists(lock_file())) << c.name;
    EXPECT_FALSE(status().running) << c.name;
  }
  EXPECT_TRUE(unrelated.running());
}

TEST_F(GameStatusTest, AMalformedLockIsNoGameAndStays) {
  for (const char* text : {"{\"pid\":\"12\"}", "{\"pid\":-3}", "not json", ""}) {
    write_file(lock_file(), text);
    EXPECT_FALSE(running_command()) << text;
    EXPECT_EQ(read_file(lock_file()), text);
  }
  fs::remove(lock_file());
  fs::create_directories(lock_file());
  EXPECT_FALSE(running_command());
  EXPECT_TRUE(fs::is_directory(lock_file()));
}

TEST_F(GameStatusTest, AnOwnGameAnswersWithoutTheLock) {
  mark_game_running(state, 4242);
  write_file(lock_file(), "{\"pid\":\"12\"}");
  EXPECT_TRUE(running_command());
  EXPECT_TRUE(status().running);
  EXPECT_FALSE(status().adopted);
  EXPECT_EQ(read_file(lock_file()), "{\"pid\":\"12\"}");
}

TEST_F(GameStatusTest, AnAdoptedGameThatEndedNoLongerCountsAsRunning) {
  Child game({"sleep", "30"});
  write_game_lock(root, static_cast<uint32_t>(game.pid()));
  ASSERT_TRUE(running_command());
  ASSERT_TRUE(status().adopted);
  ::kill(game.pid(), SIGKILL);
  game.wait();

  EXPECT_FALSE(game_status_running(state, root));
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_FALSE(running_command());
}

TEST_F(GameStatusTest, AnEndedAdoptedGameLeavesANewerLockAlone) {
  Child game({"sleep", "30"});
  write_game_lock(root, static_cast<uint32_t>(game.pid()));
  ASSERT_TRUE(running_command());
  ::kill(game.pid(), SIGKILL);
  game.wait();
  // Meanwhile another launcher recorded a game of its own.
  Child newer({"sleep", "30"});
  write_game_lock(root, static_cast<uint32_t>(newer.pid()));
  const std::string newer_lock = read_file(lock_file());

  EXPECT_FALSE(game_status_running(state, root));
  EXPECT_EQ(read_file(lock_file()), newer_lock);
  // The full check then finds and adopts the newer game.
  EXPECT_TRUE(running_command());
  EXPECT_EQ(status().pid, static_cast<uint32_t>(newer.pid()));
}

TEST_F(GameStatusTest, StoppingAnAdoptedGameSignalsItAndClearsAtOnce) {
  Child game({"sleep", "30"});
  write_game_lock(root, static_cast<uint32_t>(game.pid()));
  ASSERT_TRUE(running_command());

  EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
  const int ended = game.wait();
  EXPECT_TRUE(WIFSIGNALED(ended));
  EXPECT_EQ(WTERMSIG(ended), SIGTERM);
  EXPECT_TRUE(state.stop_requested.load());
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(GameStatusTest, StoppingAGameKnownOnlyFromTheLockSignalsIt) {
  Child game({"sleep", "30"});
  write_game_lock(root, static_cast<uint32_t>(game.pid()));

  EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
  const int ended = game.wait();
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM);
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(GameStatusTest, StoppingAnOwnGameLeavesStatusAndLockToItsWatcher) {
  Child game({"sleep", "30"});
  mark_game_running(state, static_cast<uint32_t>(game.pid()));
  write_game_lock(root, static_cast<uint32_t>(game.pid()));

  EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
  const int ended = game.wait();
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM);
  EXPECT_TRUE(state.stop_requested.load());
  EXPECT_TRUE(status().running);
  EXPECT_TRUE(fs::exists(lock_file()));
}

TEST_F(GameStatusTest, AStopDuringALaunchLeavesTheGameItStartsToTheLaunch) {
  // As the stop may see a launch: no game in the status yet, its lock just written.
  Child game({"sleep", "30"});
  const StoppableWork launch(state);
  write_game_lock(root, static_cast<uint32_t>(game.pid()));

  EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
  EXPECT_TRUE(launch.stop_requested());
  // The launch records its game next and stops it itself; nothing of it is undone here.
  EXPECT_TRUE(game.running());
  EXPECT_TRUE(fs::exists(lock_file()));
  EXPECT_FALSE(state.stop_requested.load());
}

// The stop at the moment a launch records its game: before the launch has
// reported it running, the game is the launch's to stop (it then never says
// "running"); afterwards the stop ends the running game itself.
TEST_F(GameStatusTest, AStopAsALaunchRecordsItsGameReachesTheLaunch) {
  for (const bool announced : {false, true}) {
    Child game({"sleep", "30"});
    StoppableWork launch(state);
    mark_game_running(state, static_cast<uint32_t>(game.pid()), launch);
    write_game_lock(root, static_cast<uint32_t>(game.pid()));
    if (announced) {
      ASSERT_TRUE(launch.announce_running());
    }

    EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
    if (!announced) {
      EXPECT_TRUE(game.running());
      EXPECT_FALSE(launch.announce_running()) << "the launch would report a stopped game running";
      // What the launch does next: the plain stop of its game.
      EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
    }
    const int ended = game.wait();
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << "announced " << announced;
    EXPECT_TRUE(state.stop_requested.load());
    clear_game_status(state);
    remove_game_lock(root);
  }
}

// A launch or sync is asked for (queued) before its task starts: a stop that
// comes then reaches it, and the stop dies with it.
TEST_F(GameStatusTest, AStopBeforeTheWorkStartsIsKeptForItAndEndsWithIt) {
  {
    StoppableWork queued(state);
    EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
    EXPECT_TRUE(queued.stop_requested());
    EXPECT_FALSE(queued.announce_running());
  }
  StoppableWork next(state);
  EXPECT_FALSE(next.stop_requested());
  next.finish();
  EXPECT_FALSE(request_work_stop(state));
  EXPECT_FALSE(next.stop_requested());
}

TEST_F(GameStatusTest, AStaleLockIsNeverSignalledByTheStop) {
  testing::LogCapture log("zarvo_launcher_lib::core::launch");
  Child unrelated({"sleep", "30"});
  write_lock(static_cast<uint64_t>(unrelated.pid()), start_of(unrelated.pid()) + 1, boot);

  EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
  EXPECT_TRUE(unrelated.running());
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_EQ(log.text(),
            "kill for pid " + std::to_string(unrelated.pid()) + " reported failure; assuming it already exited\n");
}

// An own game that is gone already (its pid free, or taken by another program)
// is not signalled, and its status and lock stay for its exit watcher, which
// may still be sending its output: the watcher clears them and reports the end.
TEST_F(GameStatusTest, AnOwnGameThatIsGoneIsLeftToItsWatcher) {
  for (const bool pid_taken_over : {false, true}) {
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    Child unrelated({"sleep", "30"});
    const pid_t pid = pid_taken_over ? unrelated.pid() : ended_pid();
    const GameStatus recorded = mark_game_running(state, static_cast<uint32_t>(pid));
    write_game_lock(root, static_cast<uint32_t>(pid));
    const std::string lock_before = read_file(lock_file());
    if (pid_taken_over) {
      std::lock_guard lock(state.game_mutex);
      *state.game.start_time += 1;  // as if our game had ended and its pid been reused
    }

    EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
    EXPECT_TRUE(unrelated.running());
    EXPECT_TRUE(status().running) << pid_taken_over;
    EXPECT_EQ(status().generation, recorded.generation);
    EXPECT_EQ(read_file(lock_file()), lock_before);
    EXPECT_TRUE(state.stop_requested.load());  // read by the watcher
    EXPECT_EQ(log.text(), "kill for pid " + std::to_string(pid) + " reported failure; assuming it already exited\n");
    clear_game_status(state);
    remove_game_lock(root);
  }
}

TEST_F(GameStatusTest, StopWithNothingToStopSucceedsIdle) {
  mark_game_running(state, std::nullopt);
  EXPECT_TRUE(commands::stop_minecraft(state, root).ok());
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(state.stop_requested.load());
}

// A stop whose signal fails (no descriptor for the process, or a game of ours
// that refuses it) is logged and reported, and takes back only the stop
// request it made itself: the game runs on with its status and lock, and an
// earlier stop's request, whose signal went out, stays for the watcher.
TEST_F(GameStatusTest, AFailedSignalIsReportedAndTakesBackOnlyItsOwnRequest) {
  enum class Game { Adopted, Own, OwnStoppedBefore };
  struct Case {
    Game game;
    process::SignalOutcome outcome;
    int error;           // what the signal met
    bool still_asked;    // the stop request after the failed stop
  };
  const std::vector<Case> cases = {
      {Game::Adopted, process::SignalOutcome::Failed, EMFILE, false},
      {Game::Own, process::SignalOutcome::Failed, EMFILE, false},
      {Game::Own, process::SignalOutcome::Refused, EPERM, false},
      {Game::OwnStoppedBefore, process::SignalOutcome::Failed, EMFILE, true},
  };
  for (const Case& c : cases) {
    const std::string row = std::to_string(static_cast<int>(c.game)) + "/" + std::to_string(c.error);
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    Child game({"sleep", "30"});
    write_game_lock(root, static_cast<uint32_t>(game.pid()));
    if (c.game == Game::Adopted) {
      ASSERT_TRUE(running_command()) << row;
    } else {
      mark_game_running(state, static_cast<uint32_t>(game.pid()));
    }
    // An earlier "Стоп" whose TERM went out; the game takes its time to end.
    if (c.game == Game::OwnStoppedBefore) state.stop_requested = true;
    const GameStatus before = status();
    const std::string lock_before = read_file(lock_file());
    ProcessFacts facts = system_process_facts();
    facts.signal = [&c](pid_t, process::StartTime, int) {
      return process::SignalResult{c.outcome, c.outcome == process::SignalOutcome::Failed ? c.error : 0};
    };

    const Status stopped = stop_game(state, root, facts);
    ASSERT_FALSE(stopped.ok()) << row;
    const std::string text = "Could not stop Minecraft (process " + std::to_string(game.pid()) +
                             "): " + LauncherError::from_errno(c.error).display();
    EXPECT_EQ(stopped.error().display(), text) << row;
    EXPECT_EQ(log.text(), text + "\n") << row;
    EXPECT_EQ(state.stop_requested.load(), c.still_asked) << row;
    EXPECT_TRUE(status().running) << row;
    EXPECT_EQ(status().generation, before.generation) << row;
    EXPECT_EQ(read_file(lock_file()), lock_before) << row;
    EXPECT_TRUE(game.running()) << row;
    clear_game_status(state);
    remove_game_lock(root);
    state.stop_requested = false;
  }
}

TEST_F(GameStatusTest, StatusOperationsMoveBetweenIdleOwnAndAdopted) {
  state.stop_requested = true;
  mark_game_running(state, 77);
  EXPECT_EQ(running_game_pid(state), 77u);
  EXPECT_FALSE(status().adopted);
  EXPECT_FALSE(state.stop_requested.load());
  state.stop_requested = true;
  adopt_running_game(state, GameProcess{88, 5});
  EXPECT_EQ(running_game_pid(state), 88u);
  EXPECT_TRUE(status().adopted);
  EXPECT_EQ(status().start_time, 5u);
  EXPECT_FALSE(state.stop_requested.load());
  state.stop_requested = true;
  clear_game_status(state);
  EXPECT_EQ(running_game_pid(state), std::nullopt);
  EXPECT_FALSE(status().running);
  EXPECT_TRUE(state.stop_requested.load());  // left for the exit watcher
}

// A game of ours counts from its record until its end has been sent: running,
// then reaped and forgotten with its end pending. The end is sent once; a
// watcher that never gets to its clear or its end still leaves the status idle
// (a later game's untouched) and nothing pending.
TEST_F(GameStatusTest, AGameOfOursCountsUntilItsEndIsSentOnce) {
  EXPECT_FALSE(own_game_or_its_end(state));
  const GameStatus first = mark_game_running(state, 77);
  EXPECT_TRUE(own_game_or_its_end(state));
  {
    PendingGameEnd pending(state, first);
    EXPECT_TRUE(own_game_or_its_end(state));
    pending.clear_status();
    EXPECT_FALSE(status().running);
    EXPECT_TRUE(own_game_or_its_end(state));  // forgotten, but its end is on its way
    EXPECT_FALSE(game_end_sent_within(state, std::chrono::milliseconds(50)));
    std::vector<std::string> sent;
    pending.prepare([&] { sent.push_back("first"); });
    pending.prepare([&] { sent.push_back("last"); });
    pending.report();
    pending.report();
    EXPECT_EQ(sent, std::vector<std::string>{"last"});
    EXPECT_FALSE(own_game_or_its_end(state));
    EXPECT_TRUE(game_end_sent_within(state, std::chrono::milliseconds(0)));
  }

  // A watcher that fails before its clear: its status goes, the end it
  // prepared is sent once, and nothing stays pending. So also when that send fails.
  const GameStatus second = mark_game_running(state, 78);
  int sent = 0;
  {
    PendingGameEnd failed(state, second);
    failed.prepare([&] { ++sent; });
  }
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(status().running);
  EXPECT_FALSE(own_game_or_its_end(state));
  const GameStatus again = mark_game_running(state, 78);
  {
    PendingGameEnd failed(state, again);
    failed.prepare([] { throw std::runtime_error("the window is gone"); });
  }
  EXPECT_FALSE(own_game_or_its_end(state));
  EXPECT_TRUE(game_end_sent_within(state, std::chrono::milliseconds(0)));

  // One whose game was followed by a later one: the later game's status stays.
  const GameStatus third = mark_game_running(state, 79);
  {
    PendingGameEnd failed(state, third);
    mark_game_running(state, 80);
  }
  EXPECT_TRUE(status().running);
  EXPECT_EQ(status().pid, 80u);
  EXPECT_TRUE(own_game_or_its_end(state));

  // An adopted game is no game of ours: the lock and the process tell of it.
  adopt_running_game(state, GameProcess{88, 5});
  EXPECT_FALSE(own_game_or_its_end(state));
}

TEST_F(GameStatusTest, LockFileFailuresAreLoggedNotRaised) {
  testing::LogCapture log("zarvo_launcher_lib::core::lock");
  remove_game_lock(root);  // missing: nothing to say
  EXPECT_EQ(log.text(), "");
  fs::create_directories(lock_file() / "inside");  // a folder where the lock belongs
  write_game_lock(root, 4242);
  remove_game_lock(root);
  const std::string text = log.text();
  EXPECT_NE(text.find("could not write game lock: "), std::string::npos) << text;
  EXPECT_NE(text.find("could not clear game lock: "), std::string::npos) << text;
}

}  // namespace
}  // namespace zl
