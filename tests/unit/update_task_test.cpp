/*
 * Drives one whole launcher update against a scripted client and compares everything it leaves
 * behind: window events, log lines, the busy flag, and the number of installs and restarts. A
 * Script says which step fails and which chunks arrive, and the fixture's run() turns it into fake
 * client functions and hands them to run_launcher_update. Time comes from a clock that moves when
 * a chunk arrives, so pacing is tested without sleeping. Fixture state outlives a run, so tests
 * that loop over cases reset what they compare.
 */
#include "core/update/task.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

using std::chrono::milliseconds;
using update::UpdateOffer;

// What the window received, in order: "update {json}" or "line {text}".
std::vector<std::string> received_from(const std::vector<std::pair<std::string, std::string>>& sent) {
  std::vector<std::string> out;
  for (const auto& [channel, payload] : sent) {
    if (channel == "launcher://update") {
      out.push_back("update " + payload);
    } else if (channel == "mc://log") {
      const auto j = nlohmann::json::parse(payload);
      EXPECT_EQ(j.at("stream"), "launcher");
      out.push_back("line " + j.at("line").get<std::string>());
    } else {
      // An unexpected channel is kept in the list, so a stray event breaks the comparison instead
      // of vanishing.
      out.push_back("other " + channel);
    }
  }
  return out;
}

UpdateOffer offer(const std::string& version) {
  // The address is a placeholder: the fake download ignores the offer it is given and makes its
  // bytes itself.
  return UpdateOffer{version, "1.0.28", "notes", std::nullopt, "https://updates.invalid/p.tar.gz", "c2ln"};
}

struct Chunk {
  uint64_t bytes;
  milliseconds after;  // clock advance before the chunk arrives
};

// One update run's behaviour of the client.
struct Script {
  // The defaults describe a run in which every step succeeds: 1.0.29 is offered and one chunk of
  // 10 bytes arrives with no announced length. A test names just the fields that differ.
  std::optional<LauncherError> build_error = std::nullopt;
  std::optional<LauncherError> check_error = std::nullopt;
  std::optional<std::string> offered = "1.0.29";
  std::vector<Chunk> chunks = {{10, milliseconds(0)}};
  std::optional<uint64_t> total = std::nullopt;
  std::optional<LauncherError> download_error = std::nullopt;
  std::optional<LauncherError> install_error = std::nullopt;
  std::optional<LauncherError> restart_error = std::nullopt;
};

// Holds the state and the recorders that the fake client writes to. The fakes capture the fixture
// by pointer and results are read as soon as run() returns, so the update has to finish within
// that call.
class UpdateTaskTest : public ::testing::Test {
 protected:
  // The default game check also reads the game lock under HOME.
  testing::TempHome home;
  AppState state = testing::test_app_state();
  std::vector<std::pair<std::string, std::string>> sent;
  // Starts at the clock's epoch and is moved by the fake download alone, which makes the event
  // times exact.
  std::chrono::steady_clock::time_point clock{};
  testing::LogCapture log{log::kRootTarget};
  // Empty means the step was not reached, which differs from reached with the flag clear.
  std::optional<bool> busy_during_download;
  std::optional<bool> busy_during_game_check;
  int installs = 0;
  int restarts = 0;
  // Left empty unless a test sets it, and an empty function makes the update use its own game
  // check.
  std::function<bool()> game_running;

  AppHandle app() {
    return AppHandle{[this](const std::string& channel, const std::string& payload) -> Status {
      sent.emplace_back(channel, payload);
      return ok_status();
    }};
  }

  void run(const Script& script) {
    LauncherUpdateDeps deps;
    deps.now = [this] { return clock; };
    deps.game_running = game_running;
    // The script is copied into each function, so the functions do not depend on the caller's
    // reference. A failure at this step stands for a client that cannot be configured, before any
    // check is made.
    deps.build_client = [this, script]() -> Result<update::UpdaterClient> {
      if (script.build_error) return *script.build_error;
      update::UpdaterClient client;
      client.check = [script]() -> Result<std::optional<UpdateOffer>> {
        if (script.check_error) return *script.check_error;
        // An empty optional inside a success means that there is no newer release, as opposed to a
        // check that failed.
        if (!script.offered) return std::optional<UpdateOffer>{};
        return std::optional<UpdateOffer>{offer(*script.offered)};
      };
      client.download = [this, script](const UpdateOffer&,
                                        const update::DownloadCallbacks& cb) -> Result<std::string> {
        busy_during_download = state.busy.load();
        std::string bytes;
        for (const auto& c : script.chunks) {
          // The clock moves before the callback, so the pacing code reads the arrival time of this
          // chunk and not that of the previous one.
          clock += c.after;
          cb.on_chunk(c.bytes, script.total);
          bytes += 'x';
        }
        // Completion is reported before a scripted error is returned. That models a fault found
        // after the last byte, such as a bad signature, and is why the failing cases still expect
        // "launcher update downloaded" in the log.
        cb.on_finished();
        if (script.download_error) return *script.download_error;
        return bytes;
      };
      client.install = [this, script](const UpdateOffer&, const std::string&) -> Status {
        // Counted before the scripted failure, so the tables count attempts: "install fails"
        // expects one install and no restart.
        ++installs;
        if (script.install_error) return *script.install_error;
        return ok_status();
      };
      client.restart = [this, script]() -> Status {
        ++restarts;
        if (script.restart_error) return *script.restart_error;
        return ok_status();
      };
      return client;
    };
    run_launcher_update(app(), state, deps);
  }

  std::vector<std::string> received() const { return received_from(sent); }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      // Any level other than warn or info turns into "? ", which matches no expected line, so a
      // message logged at the wrong level fails the test.
      out.push_back(std::string(r.level == spdlog::level::warn ? "warn " : r.level == spdlog::level::info ? "info " : "? ") +
                    r.message);
    }
    return out;
  }

  // Progress events only, as (downloadedBytes, totalBytes).
  std::vector<std::pair<uint64_t, uint64_t>> progress_events() const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& [channel, payload] : sent) {
      if (channel != "launcher://update") continue;
      const auto j = nlohmann::json::parse(payload);
      // The opening event also has the phase "downloading" but carries 0 bytes. Skipping it leaves
      // the events that chunks caused.
      if (j["phase"] == "downloading" && j["downloadedBytes"] != 0) {
        out.emplace_back(j["downloadedBytes"].get<uint64_t>(), j["totalBytes"].get<uint64_t>());
      }
    }
    return out;
  }

  std::vector<std::string> percent_lines() const {
    std::vector<std::string> out;
    for (const auto& line : log_lines()) {
      // The prefix is 22 characters long, matching the substr. Its colon right after "update"
      // keeps out lines such as "launcher update downloaded" and "launcher update deferred: ...".
      if (line.rfind("info launcher update: ", 0) == 0) out.push_back(line.substr(22));
    }
    return out;
  }
};

// The window texts are compared as exact strings, so key order, spacing and null values in the
// JSON are part of what is checked.
constexpr const char* kAvailable = "line Launcher update 1.0.29 is available \u2014 downloading in the background.";
constexpr const char* kStart =
    R"(update {"phase":"downloading","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})";
constexpr const char* kTenBytes =
    R"(update {"phase":"downloading","version":"1.0.29","downloadedBytes":10,"totalBytes":0,"message":null})";
// Also the last event of a deferred install: the package is downloaded, but nothing is installed
// in this run.
constexpr const char* kDone =
    R"(update {"phase":"done","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})";
constexpr const char* kInstallingLine = "line Installing the launcher update \u2014 the launcher will restart.";
constexpr const char* kInstalling =
    R"(update {"phase":"installing","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})";
// The window gets a fixed Russian sentence, while the cause of a failed download goes to the log.
// After a failed install the cause is sent as a launcher line too.
constexpr const char* kDownloadError =
    "update {\"phase\":\"error\",\"version\":\"1.0.29\",\"downloadedBytes\":0,\"totalBytes\":0,"
    "\"message\":\"\u041d\u0435 \u0443\u0434\u0430\u043b\u043e\u0441\u044c \u0437\u0430\u0433\u0440\u0443\u0437\u0438"
    "\u0442\u044c \u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435 \u043b\u0430\u0443\u043d\u0447\u0435"
    "\u0440\u0430.\"}";
constexpr const char* kInstallError =
    "update {\"phase\":\"error\",\"version\":\"1.0.29\",\"downloadedBytes\":0,\"totalBytes\":0,"
    "\"message\":\"\u041d\u0435 \u0443\u0434\u0430\u043b\u043e\u0441\u044c \u0443\u0441\u0442\u0430\u043d\u043e\u0432"
    "\u0438\u0442\u044c \u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435 \u043b\u0430\u0443\u043d\u0447"
    "\u0435\u0440\u0430.\"}";

TEST(UpdateProgressTest, PayloadsAreCompactWithEveryKeyInOrder) {
  EXPECT_EQ(update_progress_json(update_done_payload("1.2.3")),
            R"({"phase":"done","version":"1.2.3","downloadedBytes":0,"totalBytes":0,"message":null})");
  // The largest 64-bit count must be printed in full as an integer. Going through a double would
  // round it.
  EXPECT_EQ(update_progress_json({UpdatePhase::Downloading, std::nullopt, UINT64_MAX, 7, std::nullopt}),
            R"({"phase":"downloading","version":null,"downloadedBytes":18446744073709551615,"totalBytes":7,"message":null})");
  EXPECT_EQ(update_progress_json({UpdatePhase::Installing, "2.0.0", 0, 0, std::nullopt}),
            R"({"phase":"installing","version":"2.0.0","downloadedBytes":0,"totalBytes":0,"message":null})");
  EXPECT_EQ(update_progress_json({UpdatePhase::Error, "2.0.0", 0, 0, "a \"b\""}),
            R"({"phase":"error","version":"2.0.0","downloadedBytes":0,"totalBytes":0,"message":"a \"b\""})");

  // A window that refuses or throws costs the sender nothing.
  const AppHandle refusing{[](const std::string&, const std::string&) -> Status {
    return LauncherError::message("no window");
  }};
  const AppHandle throwing{[](const std::string&, const std::string&) -> Status { throw std::runtime_error("x"); }};
  emit_update_progress(refusing, update_done_payload("1"));
  emit_update_progress(throwing, update_done_payload("1"));
  // A default handle holds no function to call, and this must be as harmless to the sender as a
  // window that refuses.
  emit_update_progress(AppHandle{}, update_done_payload("1"));
}

// Every outcome of one run: what the window sees, the log, and the busy flag.
TEST_F(UpdateTaskTest, EveryOutcomeReportsAsTheTableSays) {
  // The table fills these fields by position, so a new field belongs at the end with a default.
  // Omitted trailing values mean a clear flag, no install and no restart.
  struct Case {
    const char* name;
    Script script;
    bool busy_elsewhere = false;
    bool game = false;
    std::vector<std::string> window = {};
    std::vector<std::string> log = {};
    bool busy_after = false;
    int installs = 0;
    int restarts = 0;
  };
  const auto err = [](const char* text) { return std::optional<LauncherError>(LauncherError::message(text)); };
  // The flag afterwards depends on who set it. If it was set elsewhere it stays set, after a
  // deferral or failure of this run it is clear again, and after a successful restart it stays set
  // so that no other work starts in the closing process. When both reasons to defer apply, the log
  // names the busy launcher.
  const std::vector<Case> cases = {
      {"not configured", {.build_error = err("bad key")}, false, false, {},
       {"warn launcher updates are not configured: bad key"}},
      {"check fails", {.check_error = LauncherError::network("refused")}, false, false, {},
       {"warn could not check for launcher updates: Network error: refused"}},
      {"up to date", {.offered = std::nullopt}, false, false, {}, {"info the launcher is up to date (1.0.0)"}},
      {"up to date while busy elsewhere", {.offered = std::nullopt}, true, false, {},
       {"info the launcher is up to date (1.0.0)"}, true},
      {"download fails", {.download_error = err("cut short")}, false, false,
       {kAvailable, kStart, kTenBytes, kDownloadError},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "warn could not download the launcher update: cut short"}},
      {"download fails while busy elsewhere", {.download_error = err("bad signature")}, true, false,
       {kAvailable, kStart, kTenBytes, kDownloadError},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "warn could not download the launcher update: bad signature"},
       true},
      {"busy elsewhere", {}, true, false, {kAvailable, kStart, kTenBytes, kDone},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "info launcher update deferred: the launcher is busy"},
       true},
      {"busy elsewhere and a game runs", {}, true, true, {kAvailable, kStart, kTenBytes, kDone},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "info launcher update deferred: the launcher is busy"},
       true},
      {"game running", {}, false, true, {kAvailable, kStart, kTenBytes, kDone},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "info launcher update deferred: Minecraft is running"}},
      {"install fails", {.install_error = err("disk full")}, false, false,
       {kAvailable, kStart, kTenBytes, kInstallingLine, kInstalling,
        "line The launcher update could not be installed: disk full", kInstallError},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "warn could not install the launcher update: disk full"},
       false, 1, 0},
      {"restart fails after the install", {.restart_error = err("exec failed")}, false, false,
       {kAvailable, kStart, kTenBytes, kInstallingLine, kInstalling,
        "line The launcher update could not be installed: exec failed", kInstallError},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "info launcher update 1.0.29 installed; restarting", "warn could not install the launcher update: exec failed"},
       false, 1, 1},
      {"installed and restarted", {}, false, false, {kAvailable, kStart, kTenBytes, kInstallingLine, kInstalling},
       {"info launcher update 1.0.29 is available (running 1.0.28)", "info launcher update downloaded",
        "info launcher update 1.0.29 installed; restarting"},
       true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One fixture serves the whole table, so the flag, the counters and the recorders are set
    // anew. Otherwise the flag left by one case would defer the next.
    state.busy = c.busy_elsewhere;
    sent.clear();
    installs = restarts = 0;
    busy_during_download.reset();
    busy_during_game_check.reset();
    // The log capture keeps growing over the cases, so the length before the run marks where this
    // case's lines begin.
    const size_t log_before = log.records().size();
    game_running = [this, game = c.game] {
      busy_during_game_check = state.busy.load();
      return game;
    };
    run(c.script);
    EXPECT_EQ(received(), c.window);
    const auto all_log = log_lines();
    EXPECT_EQ(std::vector<std::string>(all_log.begin() + static_cast<long>(log_before), all_log.end()), c.log);
    EXPECT_EQ(state.busy.load(), c.busy_after);
    EXPECT_EQ(installs, c.installs);
    EXPECT_EQ(restarts, c.restarts);
    // The flag is never taken for the download, and always held while the game is looked at.
    if (busy_during_download) {
      EXPECT_EQ(*busy_during_download, c.busy_elsewhere);
    }
    if (busy_during_game_check) {
      EXPECT_TRUE(*busy_during_game_check);
    }
    // The game is looked at exactly when the download ran without error and the flag was free. For
    // "game running" all three hold and a value is expected; for "up to date" no download ran, so
    // the optional must be empty.
    EXPECT_EQ(busy_during_game_check.has_value(), !c.busy_elsewhere && busy_during_download && !c.script.download_error);
  }
}

// Without an injected check, a game recorded in the state defers the update.
TEST_F(UpdateTaskTest, GameStatusInStateDefersTheInstall) {
  {
    // The braces release the mutex before the run starts, so a game check that locks it on this
    // thread cannot deadlock.
    std::lock_guard lock(state.game_mutex);
    state.game.running = true;
    state.game.pid = 4242;
  }
  run({});
  EXPECT_EQ(received(), (std::vector<std::string>{kAvailable, kStart, kTenBytes, kDone}));
  // The run took the flag for its game check and has to give it back when it defers, or the
  // launcher would stay busy.
  EXPECT_FALSE(state.busy.load());
  EXPECT_EQ(installs, 0);
}

TEST_F(UpdateTaskTest, ProgressEventsArePacedByTheClock) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::optional<uint64_t> total = std::nullopt;
    std::vector<std::pair<uint64_t, uint64_t>> events;
    std::vector<std::string> percents;
  };
  // The first chunk gets no gap, so it arrives at time 0 and the others at whole multiples of the
  // gap.
  const auto every = [](size_t n, uint64_t bytes, milliseconds gap) {
    std::vector<Chunk> chunks;
    for (size_t i = 0; i < n; ++i) chunks.push_back({bytes, i == 0 ? milliseconds(0) : gap});
    return chunks;
  };
  auto thousand = every(7, 150, milliseconds(0));
  // Six chunks of 150 and a last one of 100 make exactly 1,000. The percentages are 15, 30, 45,
  // 60, 75, 90 and 100, and a line needs 20 points over the last logged value, which leaves 30, 60
  // and 90.
  thousand.back().bytes = 100;
  // An event needs 140 ms since the last one sent, not since the last chunk. At 139 ms apart the
  // second chunk is too early, but the third comes 278 ms after the first event and is sent. In
  // the last case the sum reaches 2^63, and a hundred times that exceeds 64 bits, so the expected
  // percentage stops at the largest value.
  const std::vector<Case> cases = {
      {"one chunk with a length", {{4096, milliseconds(0)}}, 4096, {{4096, 4096}}, {"100%"}},
      {"one chunk without a length", {{4096, milliseconds(0)}}, std::nullopt, {{4096, 0}}, {}},
      {"a length of 0 counts as none", every(3, 10, milliseconds(200)), 0, {{10, 0}, {20, 0}, {30, 0}}, {}},
      // 100 lies only 10 points above 90, so it is never logged.
      {"1,000 bytes in chunks of 150", thousand, 1000, {{150, 1000}}, {"30%", "60%", "90%"}},
      // A chunk every 50 ms: the first, then every third (150 ms >= 140 ms).
      {"chunks every 50 ms", every(10, 1, milliseconds(50)), 10, {{1, 10}, {4, 10}, {7, 10}, {10, 10}},
       {"20%", "40%", "60%", "80%", "100%"}},
      {"exactly 140 ms apart", every(3, 5, milliseconds(140)), std::nullopt, {{5, 0}, {10, 0}, {15, 0}}, {}},
      {"139 ms apart", every(3, 5, milliseconds(139)), std::nullopt, {{5, 0}, {15, 0}}, {}},
      {"a clock that goes back", {{1, milliseconds(0)}, {1, milliseconds(-500)}, {1, milliseconds(200)}},
       std::nullopt, {{1, 0}}, {}},
      // More bytes than announced: the percentage keeps rising instead of wrapping.
      {"more than announced", {{1, milliseconds(0)}, {UINT64_MAX / 2, milliseconds(0)}}, 1, {{1, 1}},
       {"100%", "18446744073709551615%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    const size_t log_before = log.records().size();
    run({.chunks = c.chunks, .total = c.total});
    EXPECT_EQ(progress_events(), c.events);
    const auto lines = log_lines();
    std::vector<std::string> percents;
    // Starts at this case's first line. percent_lines() would return the percentages of the
    // earlier cases as well.
    for (size_t i = log_before; i < lines.size(); ++i) {
      if (lines[i].rfind("info launcher update: ", 0) == 0) percents.push_back(lines[i].substr(22));
    }
    EXPECT_EQ(percents, c.percents);
    // A run that installs and restarts leaves the flag set, so it is cleared for the next case to
    // take the same path.
    state.busy = false;
  }
}

// Ten thousand one-byte chunks a millisecond apart: one event per 140 ms and
// one log line per 20 points, nothing more.
TEST_F(UpdateTaskTest, ManySmallChunksNeitherFloodTheWindowNorTheLog) {
  std::vector<Chunk> chunks(10'000, Chunk{1, milliseconds(1)});
  // Puts chunk k, counted from 0, at k ms, by which time k + 1 bytes have arrived.
  chunks[0].after = milliseconds(0);
  run({.chunks = chunks, .total = 10'000});
  const auto events = progress_events();
  ASSERT_EQ(events.size(), 72u);  // at 0, 140, ..., 9940 ms
  // Event i falls at 140 * i ms, so event 1 reports 141 bytes and event 71, at 9,940 ms, reports
  // 9,941. The remaining 59 ms are too short for another.
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], std::make_pair(uint64_t(i * 140 + 1), uint64_t(10'000)));
  EXPECT_EQ(percent_lines(), (std::vector<std::string>{"20%", "40%", "60%", "80%", "100%"}));
  const auto window = received();
  EXPECT_EQ(window.front(), kAvailable);
  // A successful restart sends nothing more, so "installing" is the last thing the window hears.
  EXPECT_EQ(window.back(), kInstalling);
}

TEST(StartLauncherUpdateTest, RunsOnlyWhenTheSettingsAskForIt) {
  for (const bool enabled : {false, true}) {
    AppState state = testing::test_app_state();
    state.settings.autoCheckUpdates = enabled;
    // The update may still use its copy of this function after start_launcher_update has returned,
    // so the promise is shared and not a local captured by reference.
    auto built = std::make_shared<std::promise<void>>();
    LauncherUpdateDeps deps;
    deps.build_client = [built]() -> Result<update::UpdaterClient> {
      built->set_value();
      // Failing here ends the run right after it has proved that it began, so no check, download
      // or install follows.
      return LauncherError::message("stop here");
    };
    const bool started = start_launcher_update(AppHandle{}, state, deps);
    EXPECT_EQ(started, enabled);
    if (enabled) {
      // The time limit turns an update that does not start into a failed test instead of a hang.
      EXPECT_EQ(built->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
  }
}

}  // namespace
}  // namespace zl
