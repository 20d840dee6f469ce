// Real child processes under the output readers and the exit watcher: every
// line arrives in order and in batches, a runaway line is cut, a helper that
// keeps the pipes open does not hold the watcher, and each way of ending is
// reported as the window expects, with the statistics counted.
#include "core/launch/exit_watcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <fstream>
#include <thread>

#include "core/launch/game_status.hpp"
#include "core/launch/lock.hpp"
#include "core/launch/stats.hpp"
#include "commands/game.hpp"
#include "events.hpp"
#include "lib.hpp"
#include "platform/log.hpp"
#include "support/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/held_step.hpp"
#include "support/log_capture.hpp"
#include "support/no_new_threads.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using testing::EventRecorder;
using testing::HeldStep;

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

bool logged(const testing::LogCapture& log, const std::string& text) {
  return log.text().find(text) != std::string::npos;
}

constexpr const char* kWaitingForTheEnd = "waiting for the end of the last game to be sent";

class ExitWatcherTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  std::shared_ptr<AppState> state = testing::shared_test_app_state();
  fs::path root = home.data_root();
  fs::path client = root / "client";
  EventRecorder recorder;

  void SetUp() override { fs::create_directories(client); }

  // Starts `script` under sh as a game and returns the watch for it, its output read.
  GameExitWatch start_game(const std::string& script) {
    GameExitWatch watch = start_unread_game(script);
    watch.sink = open_log_sink(watch.app);
    const int out = watch.child.take_stdout();
    const int err = watch.child.take_stderr();
    watch.readers = std::make_unique<GameOutputReaders>(watch.ring, watch.sink, SecretMask({"s3cr3t-token"}));
    EXPECT_TRUE(watch.readers->read(out, LogStream::Stdout));
    EXPECT_TRUE(watch.readers->read(err, LogStream::Stderr));
    return watch;
  }

  // The same with its output not read yet.
  GameExitWatch start_unread_game(const std::string& script) {
    auto child = platform::LongRunningChild::start({"/bin/sh", {"-c", script}, client});
    EXPECT_TRUE(child.ok());
    GameExitWatch watch(std::move(child).value());
    watch.game = mark_game_running(*state, static_cast<uint32_t>(watch.child.pid()));
    write_game_lock(root, static_cast<uint32_t>(watch.child.pid()));
    watch.state = state;
    watch.app = recorder.handle();
    watch.root = root;
    watch.logs = root / "logs";
    watch.client = client;
    watch.session_start = std::chrono::steady_clock::now();
    watch.game_start = std::chrono::system_clock::now() - std::chrono::seconds(1);
    watch.ring = std::make_shared<RecentLines>();
    return watch;
  }

  std::vector<nlohmann::json> lines_received() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : recorder.events()) {
      if (e.channel == "mc://logs") out.insert(out.end(), e.payload.begin(), e.payload.end());
    }
    return out;
  }
};

TEST_F(ExitWatcherTest, TenThousandLinesInBurstsArriveWholeInOrderAndBatched) {
  // Each burst of 400 waits until the window has it all, so no flush can be late enough to drop any
  // (a batch carries at most 500 lines).
  const fs::path acks = home.path() / "acks";
  fs::create_directories(acks);
  std::atomic<size_t> received{0};
  recorder.on_event = [&](const testing::RecordedEvent& e) {
    if (e.channel != "mc://logs") return;
    size_t out = 0;
    for (const auto& l : e.payload) out += l["stream"] == "stdout";
    const size_t before = received.fetch_add(out);
    for (size_t k = before / 400 + 1; k <= (before + out) / 400; ++k) std::ofstream(acks / std::to_string(k));
  };
  const std::string script =
      "for k in $(seq 1 25); do seq $((k*400-399)) $((k*400)); [ $((k%2)) = 0 ] && "
      "echo 'odd burst' >&2; while [ ! -e '" +
      acks.string() + "'/$k ]; do sleep 0.01; done; done; echo last; exit 0";
  GameExitWatch watch = start_game(script);
  watch_game_exit(std::move(watch));

  const auto lines = lines_received();
  std::vector<std::string> out;
  size_t errs = 0;
  for (const auto& l : lines) {
    if (l["stream"] == "stdout")
      out.push_back(l["line"]);
    else {
      ++errs;
      EXPECT_EQ(l["line"], "odd burst");
    }
  }
  ASSERT_EQ(out.size(), 10001u);
  for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(out[i], std::to_string(i + 1));
  EXPECT_EQ(out.back(), "last");
  EXPECT_EQ(errs, 12u);
  size_t batches = 0;
  for (const auto& e : recorder.events()) {
    if (e.channel != "mc://logs") continue;
    ++batches;
    EXPECT_LE(e.payload.size(), 500u);
  }
  EXPECT_GE(batches, 25u);
  // The last batch comes before the final state.
  const auto events = recorder.events();
  ASSERT_EQ(events.back().channel, "launch://state");
  EXPECT_EQ(events.back().payload,
            (nlohmann::json{{"status", "stopped"}, {"message", "Minecraft закрыт."}, {"exitCode", 0}}));
  EXPECT_FALSE(read_game_lock(root));
  EXPECT_FALSE(state->game.running);
}

TEST_F(ExitWatcherTest, ARunawayLineIsCutAndAHelperHoldingThePipesDoesNotHoldTheWatcher) {
  // 100 KiB without a line feed, then a helper that inherits both pipes and outlives the game.
  GameExitWatch watch = start_game(
      "head -c 102400 /dev/zero | tr '\\0' a; echo; echo 'token s3cr3t-token here'; sleep 60 & echo helper; exit 3");
  const pid_t group = watch.child.pid();
  watch.drain_limit = std::chrono::milliseconds(300);
  watch_game_exit(std::move(watch));
  ::kill(-group, SIGKILL);  // the helper, in the game's own session and group

  const auto lines = lines_received();
  ASSERT_EQ(lines.size(), 3u);
  const std::string first = lines[0]["line"];
  EXPECT_EQ(first, std::string(kGameLineCap, 'a') + "…");
  EXPECT_EQ(lines[1]["line"], "token *** here");
  EXPECT_EQ(lines[2]["line"], "helper");
  const auto states = testing::launch_states(recorder);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["status"], "error");
  EXPECT_EQ(states[0]["exitCode"], 3);
  const std::string message = states[0]["message"];
  EXPECT_TRUE(message.starts_with("Minecraft завершился с кодом 3. Игра неожиданно закрылась. Журнал сохранён: "))
      << message;
  const fs::path crash_log = message.substr(message.find(": ") + 2);
  const std::string log = testing::read_file(crash_log);
  EXPECT_EQ(log.find("s3cr3t-token"), std::string::npos);
  EXPECT_NE(log.find("token *** here"), std::string::npos);
}

TEST_F(ExitWatcherTest, EachWayOfEndingIsReportedAsTheWindowExpects) {
  struct Case {
    std::string script;
    bool stop_requested;
    std::string status;
    nlohmann::json exit_code;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"echo fine; exit 0", false, "stopped", 0, "Minecraft закрыт."},
      {"echo 'java.lang.IllegalStateException: broken'; exit 1", false, "error", 1,
       "Minecraft завершился с кодом 1. Игра неожиданно закрылась. Журнал сохранён: "},
      {"kill -KILL $$", false, "error", nullptr, "Minecraft завершился аварийно. Игра неожиданно закрылась."},
      {"kill -KILL $$", true, "stopped", nullptr, "Minecraft закрыт."},
      {"exit 143", true, "stopped", 143, "Minecraft закрыт."},
  };
  for (const Case& c : cases) {
    recorder = EventRecorder();
    // While the end is sent, a launch still finds it pending: a PLAY pressed meanwhile gets its
    // game only after this end was sent.
    std::vector<bool> launch_would_wait;
    recorder.on_event = [&](const testing::RecordedEvent& e) {
      if (e.channel != kLaunchStateEvent) return;
      launch_would_wait.push_back(own_game_after_its_end(*state, std::chrono::milliseconds(0), [] { return false; }));
    };
    GameExitWatch watch = start_game(c.script);
    if (c.stop_requested) state->stop_requested.store(true);
    watch_game_exit(std::move(watch));
    const auto states = testing::launch_states(recorder);
    ASSERT_EQ(states.size(), 1u) << c.script;
    EXPECT_EQ(states[0]["status"], c.status) << c.script;
    EXPECT_EQ(states[0]["exitCode"], c.exit_code) << c.script;
    EXPECT_TRUE(std::string(states[0]["message"]).starts_with(c.message_start)) << states[0]["message"];
    EXPECT_EQ(launch_would_wait, std::vector<bool>{true}) << c.script;
    EXPECT_FALSE(own_game_after_its_end(*state, std::chrono::milliseconds(0), [] { return false; })) << c.script;
    EXPECT_FALSE(state->stop_requested.load());
    EXPECT_FALSE(read_game_lock(root)) << c.script;
    std::lock_guard lock(state->game_mutex);
    EXPECT_FALSE(state->game.running);
  }
}

// The game is forgotten (status and lock) before the session is counted and a
// crash explained, and the end is sent last; a launch waits for that end all along.
TEST_F(ExitWatcherTest, TheGameIsForgottenBeforeTheStatisticsAndTheEndIsSentLast) {
  struct Case {
    std::string script;
    std::string status;
  };
  for (const Case& c : {Case{"exit 0", "stopped"}, Case{"echo 'java.lang.IllegalStateException: x'; exit 1", "error"}}) {
    testing::TempHome here;
    root = here.data_root();
    client = root / "client";
    fs::create_directories(client);
    recorder = EventRecorder();
    GameExitWatch watch = start_game(c.script);
    *watch.session_start -= std::chrono::seconds(5);
    std::vector<std::string> at_clear;
    watch.step_reached = [&](ExitStep step) {
      if (step != ExitStep::Cleared) return;
      auto answer = commands::game_running(*state, root);
      if (!answer.ok() || answer->get<bool>()) at_clear.push_back("game_running says a game runs");
      if (read_game_lock(root)) at_clear.push_back("the lock is there");
      if (load_stats(root).sessions != 0) at_clear.push_back("the session is counted");
      if (fs::exists(root / "logs") && !fs::is_empty(root / "logs")) at_clear.push_back("a crash log is written");
      if (!testing::launch_states(recorder).empty()) at_clear.push_back("the end is sent");
      if (!own_game_after_its_end(*state, std::chrono::milliseconds(0), [] { return false; })) {
        at_clear.push_back("a launch would not wait for the end");
      }
    };
    uint64_t sessions_at_end = 0;
    recorder.on_event = [&](const testing::RecordedEvent& e) {
      if (e.channel == kLaunchStateEvent) sessions_at_end = load_stats(root).sessions;
    };
    watch_game_exit(std::move(watch));
    EXPECT_EQ(at_clear, std::vector<std::string>{}) << c.script;
    EXPECT_EQ(sessions_at_end, 1u) << c.script;
    const auto states = testing::launch_states(recorder);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["status"], c.status);
  }
}

// "Стоп" at each moment of a game's end, and then a launch: it is refused while
// the game has not been reaped, waits while its end is on its way, and plays
// once it has been sent. Either way the next game comes after the end: its
// "running" follows "stopped", and the status, the lock and the stop request
// are its own.
TEST_F(ExitWatcherTest, AStopAtEachMomentOfTheEndLeavesTheNextGameItsOwn) {
  enum class Moment { BeforeTheReap, AfterTheReap, AfterTheClear, AfterTheEnd };
  struct Case {
    Moment moment;
    std::string script;
    nlohmann::json exit_code;
    bool launch_in_the_gap_waits;  // otherwise refused (before the reap) or free to go (after the end)
  };
  const std::vector<Case> cases = {
      {Moment::BeforeTheReap, "exec sleep 30", nullptr, false},
      {Moment::AfterTheReap, "exit 3", 3, true},
      {Moment::AfterTheClear, "exit 0", 0, true},
      {Moment::AfterTheEnd, "exit 0", 0, false},
  };
  const auto never = [] { return false; };
  for (const Case& c : cases) {
    const int row = static_cast<int>(c.moment);
    recorder = EventRecorder();
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    const std::optional<ExitStep> hold_at =
        c.moment == Moment::BeforeTheReap   ? std::optional(ExitStep::Watching)
        : c.moment == Moment::AfterTheReap  ? std::optional(ExitStep::Reaped)
        : c.moment == Moment::AfterTheClear ? std::optional(ExitStep::Cleared)
                                            : std::nullopt;
    std::jthread watcher;  // declared first: joined after `held` has let it go
    HeldStep held(hold_at);
    GameExitWatch first = start_game(c.script);
    const GameStatus first_game = first.game;
    first.step_reached = held.hook();
    watcher = std::jthread([&first] { watch_game_exit(std::move(first)); });
    if (hold_at) {
      ASSERT_TRUE(held.wait_reached()) << row;
    } else {
      watcher.join();
    }

    ASSERT_TRUE(stop_game(*state, root).ok()) << row;
    {
      // A game of ours is forgotten by its watcher alone, also when the stop found it gone.
      std::lock_guard lock(state->game_mutex);
      const bool cleared = c.moment == Moment::AfterTheClear || c.moment == Moment::AfterTheEnd;
      EXPECT_EQ(state->game.running, !cleared) << row;
      if (!cleared) {
        EXPECT_EQ(state->game.generation, first_game.generation) << row;
      }
      EXPECT_EQ(read_game_lock(root).has_value(), !cleared) << row;
    }

    // A launch in the gap: refused while the game is not reaped, otherwise recorded after the end.
    std::future<bool> launch_finds_a_game =
        std::async(std::launch::async, [&] { return own_game_after_its_end(*state, kGameEndWaitLimit, never); });
    if (c.launch_in_the_gap_waits) {
      ASSERT_TRUE(wait_until([&] { return logged(log, kWaitingForTheEnd); })) << row;
    }
    const bool refused = c.moment == Moment::BeforeTheReap;
    if (refused) {
      EXPECT_TRUE(launch_finds_a_game.get()) << row;
    }
    held.release();
    if (!refused) {
      EXPECT_FALSE(launch_finds_a_game.get()) << row;
      // The launch may record its game from here: the end has been sent.
      EXPECT_EQ(testing::launch_states(recorder).size(), 1u) << row;
    }
    if (watcher.joinable()) watcher.join();
    if (refused) {
      EXPECT_FALSE(own_game_after_its_end(*state, kGameEndWaitLimit, never)) << row;
    }
    EXPECT_EQ(logged(log, kWaitingForTheEnd), c.launch_in_the_gap_waits) << row;
    // A stop request the watcher did not read would be taken for a stop of the next game.
    EXPECT_FALSE(state->stop_requested.load()) << row;
    const auto states = testing::launch_states(recorder);
    ASSERT_EQ(states.size(), 1u) << row;
    EXPECT_EQ(states[0], (nlohmann::json{{"status", "stopped"}, {"message", kGameClosedText}, {"exitCode", c.exit_code}}))
        << row;

    // The launch records its game.
    GameExitWatch second = start_game("exec sleep 30");
    {
      std::lock_guard lock(state->game_mutex);
      EXPECT_TRUE(state->game.running) << row;
      EXPECT_EQ(state->game.generation, second.game.generation) << row;
    }
    const auto lock = read_game_lock(root);
    ASSERT_TRUE(lock) << row;
    EXPECT_EQ(lock->pid, static_cast<uint32_t>(second.child.pid())) << row;

    ASSERT_TRUE(stop_game(*state, root).ok());
    watch_game_exit(std::move(second));
    EXPECT_FALSE(read_game_lock(root)) << row;
  }
}

// Should a later game be recorded before an earlier one's watcher has ended,
// that watcher still forgets only its own game: the later status and lock stay.
TEST_F(ExitWatcherTest, AnEarlierGamesWatcherLeavesALaterGameAlone) {
  std::jthread watcher;
  HeldStep held(ExitStep::Reaped);
  GameExitWatch first = start_game("exit 0");
  first.step_reached = held.hook();
  watcher = std::jthread([&first] { watch_game_exit(std::move(first)); });
  ASSERT_TRUE(held.wait_reached());
  GameExitWatch second = start_game("exec sleep 30");
  held.release();
  watcher.join();

  {
    std::lock_guard lock(state->game_mutex);
    EXPECT_TRUE(state->game.running);
    EXPECT_EQ(state->game.generation, second.game.generation);
  }
  const auto lock = read_game_lock(root);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->pid, static_cast<uint32_t>(second.child.pid()));
  ASSERT_TRUE(stop_game(*state, root).ok());
  watch_game_exit(std::move(second));
}

// Whatever the watcher meets on its way, a throw of its own before its wait,
// before or after its clear, a statistics file or a crash report it cannot
// read: the end is sent once, the status and the lock are cleared, nothing is
// left pending, and PLAY plays after it.
TEST_F(ExitWatcherTest, WhateverTheWatcherMeetsItsEndIsSentOnceAndPlayPlaysAfterIt) {
  enum class Meets { NothingAmiss, ThrowBeforeTheWait, ThrowBeforeTheClear, ThrowAfterTheClear, UnreadableStats,
                     UnreadableCrashReport };
  struct Case {
    Meets meets;
    std::string script;
    nlohmann::json end;  // status and exit code; the message is checked by its start
    std::string message_start;
    uint64_t sessions;
    std::string warning;  // the start of the warning that names what was met
  };
  const std::vector<Case> cases = {
      {Meets::NothingAmiss, "exit 0", {{"status", "stopped"}, {"exitCode", 0}}, "Minecraft закрыт.", 1, ""},
      {Meets::ThrowBeforeTheWait, "exit 0", {{"status", "stopped"}, {"exitCode", 0}}, "Minecraft закрыт.", 1,
       "the exit watcher's test hook failed: "},
      {Meets::ThrowBeforeTheClear, "exit 0", {{"status", "stopped"}, {"exitCode", 0}}, "Minecraft закрыт.", 1,
       "the exit watcher's test hook failed: "},
      {Meets::ThrowAfterTheClear, "exit 0", {{"status", "stopped"}, {"exitCode", 0}}, "Minecraft закрыт.", 1,
       "the exit watcher's test hook failed: "},
      {Meets::UnreadableStats, "exit 0", {{"status", "stopped"}, {"exitCode", 0}}, "Minecraft закрыт.", 0, ""},
      {Meets::UnreadableCrashReport, "exit 1", {{"status", "error"}, {"exitCode", 1}},
       "Minecraft завершился с кодом 1. Игра неожиданно закрылась.", 1, ""},
  };
  const auto never = [] { return false; };
  for (const Case& c : cases) {
    const int row = static_cast<int>(c.meets);
    testing::TempHome here;
    root = here.data_root();
    client = root / "client";
    fs::create_directories(client);
    recorder = EventRecorder();
    testing::LogCapture log("zarvo_launcher_lib::core::launch");
    testing::LogCapture stats_log("zarvo_launcher_lib::core::stats");
    if (c.meets == Meets::UnreadableStats) fs::create_directories(root / "stats.json");  // no file to read
    if (c.meets == Meets::UnreadableCrashReport) {
      fs::create_directories(client / "crash-reports");
      ASSERT_EQ(::mkfifo((client / "crash-reports" / "crash-new.txt").c_str(), 0600), 0);  // never opened as a file
    }
    GameExitWatch watch = start_game(c.script);
    *watch.session_start -= std::chrono::seconds(5);
    const std::optional<ExitStep> fails_at =
        c.meets == Meets::ThrowBeforeTheWait    ? std::optional(ExitStep::Watching)
        : c.meets == Meets::ThrowBeforeTheClear ? std::optional(ExitStep::Reaped)
        : c.meets == Meets::ThrowAfterTheClear  ? std::optional(ExitStep::Cleared)
                                                : std::nullopt;
    watch.step_reached = [fails_at](ExitStep step) {
      if (step == fails_at) throw std::runtime_error("the watcher fails here");
    };
    watch_game_exit(std::move(watch));

    const auto states = testing::launch_states(recorder);
    ASSERT_EQ(states.size(), 1u) << row;
    EXPECT_EQ(states[0]["status"], c.end["status"]) << row;
    EXPECT_EQ(states[0]["exitCode"], c.end["exitCode"]) << row;
    EXPECT_TRUE(std::string(states[0]["message"]).starts_with(c.message_start)) << row << ": " << states[0]["message"];
    if (c.meets == Meets::UnreadableStats) {
      EXPECT_TRUE(fs::is_directory(root / "stats.json")) << row;
      EXPECT_TRUE(logged(stats_log, "play statistics cannot be read, so this session is not counted")) << row;
    } else {
      EXPECT_EQ(load_stats(root).sessions, c.sessions) << row;
    }
    if (!c.warning.empty()) {
      EXPECT_TRUE(logged(log, c.warning + "Internal error: the watcher fails here")) << row << ": " << log.text();
    }
    EXPECT_FALSE(read_game_lock(root)) << row;
    EXPECT_FALSE(state->stop_requested.load()) << row;
    {
      std::lock_guard lock(state->game_mutex);
      EXPECT_FALSE(state->game.running) << row;
      EXPECT_FALSE(state->game_end_pending) << row;
    }

    // PLAY: nothing to wait for and no game running, so it records its game.
    EXPECT_FALSE(own_game_after_its_end(*state, kGameEndWaitLimit, never)) << row;
    EXPECT_FALSE(game_is_running(*state, root)) << row;
    EXPECT_FALSE(logged(log, kWaitingForTheEnd)) << row;
    GameExitWatch second = start_game("exec sleep 30");
    {
      std::lock_guard lock(state->game_mutex);
      EXPECT_TRUE(state->game.running) << row;
      EXPECT_EQ(state->game.generation, second.game.generation) << row;
    }
    ASSERT_TRUE(stop_game(*state, root).ok()) << row;
    watch_game_exit(std::move(second));
    EXPECT_EQ(testing::launch_states(recorder).size(), 2u) << row;
    EXPECT_FALSE(read_game_lock(root)) << row;
  }
}

// Closing the launcher between a game's exit and its end waits for the end,
// so the session is counted; a few seconds at most: also when the game has
// exited and its watcher has not yet reaped it. A game that still runs is not
// waited for: it outlives the launcher.
TEST_F(ExitWatcherTest, AQuitDuringAGamesEndCountsTheSession) {
  testing::LogCapture log(log::kRootTarget);
  for (const ExitStep at : {ExitStep::Watching, ExitStep::Reaped, ExitStep::Cleared}) {
    const int row = static_cast<int>(at);
    testing::TempHome here;
    root = here.data_root();
    client = root / "client";
    fs::create_directories(client);
    recorder = EventRecorder();
    std::jthread watcher;
    HeldStep held(at);
    GameExitWatch watch = start_game("exit 0");
    const pid_t game = watch.child.pid();
    *watch.session_start -= std::chrono::seconds(7);
    watch.step_reached = held.hook();
    watcher = std::jthread([&watch] { watch_game_exit(std::move(watch)); });
    ASSERT_TRUE(held.wait_reached()) << row;
    ASSERT_TRUE(wait_until([&] { return platform::child_has_ended(game); })) << row;

    std::future<bool> quit = std::async(std::launch::async, [&] { return let_a_game_end_before_quitting(*state); });
    ASSERT_TRUE(wait_until([&] { return logged(log, "waiting for the end of the last game before the launcher stops"); }))
        << row;
    EXPECT_EQ(quit.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << row;
    EXPECT_EQ(load_stats(root).sessions, 0u) << row;
    held.release();
    EXPECT_TRUE(quit.get()) << row;
    // What the process would end with: the session counted and the end sent.
    EXPECT_EQ(load_stats(root).sessions, 1u) << row;
    EXPECT_EQ(load_stats(root).playTimeSecs, 7u) << row;
    EXPECT_EQ(testing::launch_states(recorder).size(), 1u) << row;
    watcher.join();
  }

  // Nothing pending: the quit goes on at once, also with a game of ours still running.
  testing::TempHome here;
  root = here.data_root();
  client = root / "client";
  fs::create_directories(client);
  recorder = EventRecorder();
  GameExitWatch running = start_game("exec sleep 30");
  const auto quick = std::chrono::steady_clock::now();
  EXPECT_TRUE(let_a_game_end_before_quitting(*state));
  EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::seconds(1));

  // An end that does not come in time: the quit goes on after its limit, and says so.
  std::jthread watcher;
  HeldStep held(ExitStep::Cleared);
  running.step_reached = held.hook();
  watcher = std::jthread([&running] { watch_game_exit(std::move(running)); });
  ASSERT_TRUE(stop_game(*state, root).ok());
  ASSERT_TRUE(held.wait_reached());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(let_a_game_end_before_quitting(*state, std::chrono::milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_TRUE(logged(log, "the launcher stops before the end of the last game was sent; its session may not be counted"));
  held.release();
  watcher.join();
  EXPECT_EQ(testing::launch_states(recorder).size(), 1u);
}

// "Стоп", and the window closes at once: the game has not exited yet, but it
// is on its way to its end, so the quit waits for that end and the session is
// counted. (A game nobody asked to stop is not waited for, above.)
TEST_F(ExitWatcherTest, AQuitRightAfterAStopCountsTheSession) {
  testing::LogCapture log(log::kRootTarget);
  // A game that takes its time to end once told to: until the test lets it.
  // It says when it listens for the stop, so the stop never finds it deaf.
  GameExitWatch watch = start_game(
      "trap 'while [ ! -e may-end ]; do sleep 0.05; done; exit 0' TERM; : > listening; "
      "while :; do sleep 0.05; done");
  *watch.session_start -= std::chrono::seconds(7);
  std::jthread watcher([&watch] { watch_game_exit(std::move(watch)); });
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(client / "listening"); }));
  ASSERT_TRUE(stop_game(*state, root).ok());

  std::future<bool> quit = std::async(std::launch::async, [&] { return let_a_game_end_before_quitting(*state); });
  ASSERT_TRUE(wait_until([&] { return logged(log, "waiting for the end of the last game before the launcher stops"); }));
  EXPECT_EQ(load_stats(root).sessions, 0u);
  std::ofstream(client / "may-end") << "now";
  EXPECT_TRUE(quit.get());
  // What the process would end with: the session counted and the end sent.
  EXPECT_EQ(load_stats(root).sessions, 1u);
  // Seven seconds and however long a busy machine took over the rest.
  EXPECT_GE(load_stats(root).playTimeSecs, 7u);
  EXPECT_LT(load_stats(root).playTimeSecs, 60u);
  const auto states = testing::launch_states(recorder);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["status"], "stopped");
  watcher.join();
}

// The descriptors this process holds open.
size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A "Стоп" whose signal fails leaves the game running as if never pressed:
// a quit does not wait for it, and its later crash is told as a crash.
TEST_F(ExitWatcherTest, AStopWhoseSignalFailsLeavesTheGamesEndToBeToldAsItComes) {
  testing::LogCapture log("zarvo_launcher_lib::core::launch");
  GameExitWatch watch = start_game(
      "echo 'java.lang.IllegalStateException: broken'; while [ ! -e may-crash ]; do sleep 0.05; done; exit 1");
  std::jthread watcher([&watch] { watch_game_exit(std::move(watch)); });
  ProcessFacts facts = system_process_facts();
  facts.signal = [](pid_t, process::StartTime, int) {
    return process::SignalResult{process::SignalOutcome::Failed, EMFILE};
  };

  // Checked without leaving early: the watcher waits for the game, which waits for the test.
  const Status stopped = stop_game(*state, root, facts);
  EXPECT_FALSE(stopped.ok());
  EXPECT_TRUE(!stopped.ok() && logged(log, stopped.error().display()));
  EXPECT_FALSE(state->stop_requested.load());
  // Nothing on its way to an end: the quit goes on at once, within the limit it would wait for a stopped game.
  EXPECT_TRUE(let_a_game_end_before_quitting(*state));

  std::ofstream(client / "may-crash") << "now";
  watcher.join();
  const auto states = testing::launch_states(recorder);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["status"], "error");
  EXPECT_EQ(states[0]["exitCode"], 1);
  EXPECT_TRUE(std::string(states[0]["message"]).starts_with("Minecraft завершился с кодом 1. Игра неожиданно закрылась."))
      << states[0]["message"];
}

// Readers that cannot start (no thread to be had) leave the game's pipes with
// its process, whose wait drains them; a reader that fails part-way (a line
// it has no room for) drains the rest of its own pipe. Either way a game that
// writes far more than a pipe holds runs on, its output dropped, ends with its
// own exit code, not of a broken pipe nor stuck on a full one, and no pipe of
// it stays open in the launcher. A failing reader leaves the other to read on.
TEST_F(ExitWatcherTest, AGameWhoseOutputCannotBeReadRunsOnToItsOwnEnd) {
  enum class Reader { CannotStart, FailsPartWay };
  enum Failure { kNone, kNoGame, kNoLimit, kReaderStarted, kWrongEnd, kPipeLeftOpen, kReadOtherwise };
  for (const Reader reader : {Reader::CannotStart, Reader::FailsPartWay}) {
    const int row = static_cast<int>(reader);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(120);  // a game stuck on a full pipe ends this child, not the suite
      const size_t open_before = open_descriptors();
      GameExitWatch watch = start_unread_game("seq 1 100000; seq 1 100000 >&2; exit 3");
      if (watch.child.pid() <= 0) _exit(kNoGame);
      const std::shared_ptr<RecentLines> ring = watch.ring;
      watch.sink = std::make_shared<LogSink>(watch.app);
      // The standard output's reader fails at its third chunk, some of its lines delivered.
      int chunks = 0;
      watch.readers = std::make_unique<GameOutputReaders>(watch.ring, watch.sink, SecretMask{}, [&](LogStream s) {
        if (s == LogStream::Stdout && ++chunks == 3) throw std::bad_alloc();
      });
      if (reader == Reader::CannotStart && !testing::forbid_new_threads()) _exit(kNoLimit);
      const int out = watch.child.take_stdout();
      const int err = watch.child.take_stderr();
      const bool out_read = watch.readers->read(out, LogStream::Stdout);
      const bool err_read = watch.readers->read(err, LogStream::Stderr);
      if (reader == Reader::CannotStart) {
        if (out_read || err_read) _exit(kReaderStarted);
        watch.child.give_back_stdout(out);
        watch.child.give_back_stderr(err);
      }
      watch_game_exit(std::move(watch));
      const auto states = testing::launch_states(recorder);
      if (states.size() != 1 || states[0]["status"] != "error" || states[0]["exitCode"] != 3) _exit(kWrongEnd);
      if (open_descriptors() != open_before) _exit(kPipeLeftOpen);
      if (reader == Reader::FailsPartWay) {
        // The failing reader took no chunk after its third; the other read to its last line.
        const auto kept = ring->snapshot();
        if (chunks != 3 || kept.empty() || kept.back() != "100000") _exit(kReadOtherwise);
      }
      _exit(kNone);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << row << ": ended by signal " << WTERMSIG(status) << " (14: the game got stuck)";
    ASSERT_NE(WEXITSTATUS(status), kNoGame) << row << ": the game did not start";
    ASSERT_NE(WEXITSTATUS(status), kNoLimit) << row << ": could not keep threads from starting";
    EXPECT_EQ(WEXITSTATUS(status), kNone)
        << row << ": 3: a reader started, 4: the game ended otherwise, 5: a pipe left open, 6: read otherwise";
  }
}

TEST_F(ExitWatcherTest, SessionsAddUpAndACorruptFileStartsAgainFromZero) {
  auto play = [&](std::chrono::milliseconds length) {
    GameExitWatch watch = start_game("exit 0");
    watch.session_start = std::chrono::steady_clock::now() - length;
    watch_game_exit(std::move(watch));
  };
  play(std::chrono::seconds(90));
  play(std::chrono::milliseconds(800));  // shorter than a second: not counted at all
  Stats after = load_stats(root);
  EXPECT_EQ(after.playTimeSecs, 90u);
  EXPECT_EQ(after.sessions, 1u);
  ASSERT_TRUE(after.lastPlayed);
  play(std::chrono::milliseconds(2500));
  EXPECT_EQ(load_stats(root).playTimeSecs, 92u);
  EXPECT_EQ(load_stats(root).sessions, 2u);

  testing::write_file(root / "stats.json", R"({"playTimeSecs": 500, "sessions": "7"})");
  play(std::chrono::seconds(10));
  const Stats rewritten = load_stats(root);
  EXPECT_EQ(rewritten.playTimeSecs, 10u);
  EXPECT_EQ(rewritten.sessions, 1u);
}

}  // namespace
}  // namespace zl::core
