// The whole self-update against the stand-in update server: the real client
// over the shared HTTP client, packages signed by minisign with a key pair made
// for this run, installed into a temporary install folder and restarted there.
#include "core/update/task.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "config/updater.hpp"
#include "version.hpp"
#include "core/launch/exit_watcher.hpp"
#include "core/launch/game_status.hpp"
#include "core/launch/lock.hpp"
#include "core/launch/stats.hpp"
#include "platform/log.hpp"
#include "core/update/client.hpp"
#include "platform/child_process.hpp"
#include "standin/update_server.hpp"
#include "support/app_state.hpp"
#include "support/held_step.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

// Drives a complete launcher update in one process: each fixture test puts a release description
// and a signed package on a local server, calls run(), then judges the outcome by what was left
// behind. The traces it reads are the events sent to the app handle, the captured log, the
// server's request counts, the busy flag and the install folder. publish() has to come before
// run(), and tests that alter what is served do so between the two. Tests with several cases share
// one server, state and log, so they clear or count what earlier cases left. One test needs no
// server and checks the compiled-in configuration alone.
extern char** environ;

namespace zl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr const char* kOldLauncher = "#!/bin/sh\necho launcher 1.0.28\n";
// Where the client looks for a release: "linux" and "x86_64" from the fixture's config, joined
// with a dash, form the folder name.
constexpr const char* kDescriptionPath = "/launcher/updates/linux-x86_64/latest.json";
// What the user sees for a failed download, which includes a package refused for its signature or
// size. The precise cause goes to the log as a warning, so tests check the two texts separately.
constexpr const char* kDownloadFailed = "Не удалось загрузить обновление лаунчера.";
constexpr const char* kInstallFailed = "Не удалось установить обновление лаунчера.";

// A "new launcher" that, when restarted into, records its version and
// arguments; its tail of noise keeps the package large after compression.
std::string new_launcher(const std::string& version) {
  // The first argument is the file to write, so the restart's command line decides where the proof
  // of the restart appears. The exit has to stand before the noise, or the shell would go on to
  // read random bytes as commands.
  std::string script = "#!/bin/sh\nprintf 'launcher " + version + " started: %s\\n' \"$*\" > \"$1\"\nexit 0\n";
  // The start value is fixed, so two calls with the same version give identical bytes. Tests rely
  // on that when they compare the installed file with a fresh new_launcher("1.0.29"). It must not
  // be zero, because shifts and xors would keep it at zero.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 150'000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Keeps the low byte of each step, 150,000 bytes in all. Random bytes hardly compress, so the
    // package stays above the 100,000 bytes the size test asks for, and a cut at 50,000 falls
    // inside the body.
    script += static_cast<char>(x & 0xff);
  }
  return script;
}

// keep_bytes matters for CutBody, where it is the part of the body still sent; Status faults leave
// it at 0.
standin::Fault fault(standin::Fault::Kind kind, size_t keep_bytes = 0) {
  standin::Fault f;
  f.kind = kind;
  f.keep_bytes = keep_bytes;
  return f;
}

// One message the update sent through the app handle, with its payload parsed so that tests can
// compare JSON values instead of text.
struct Event {
  std::string channel;
  nlohmann::json payload;
};

// Holds one install folder, server, launcher state and log per test, while the signing keys are
// shared by the whole suite. Tests steer run() by setting config, game_running, between_game_looks
// or data_root beforehand, and read events and log afterwards.
class LauncherUpdateTest : public ::testing::Test {
 protected:
  // Makes the keys once, since no test changes them. The client trusts key_; other_key_ exists to
  // sign a package that must be refused. Each pair has its own folder, because make_signing_key is
  // told nothing but where to work.
  static void SetUpTestSuite() {
    keys_ = new testing::TempDir();
    fs::create_directory(keys_->path() / "update");
    fs::create_directory(keys_->path() / "other");
    key_ = new standin::SigningKey(standin::make_signing_key(keys_->path() / "update"));
    other_key_ = new standin::SigningKey(standin::make_signing_key(keys_->path() / "other"));
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
    delete keys_;
  }

  void SetUp() override {
    fs::create_directory(folder);
    write_file(exe, kOldLauncher);
    fs::permissions(exe, fs::perms(0755));
    http::ClientOptions options;
    options.allow_loopback_http = true;
    http_.emplace(*http::Client::create(options));

    config.endpoint = server.origin() + std::string(config::kUpdateEndpointPath);
    config.public_key = key_->public_key_base64();
    config.current_version = std::string(zl::kPackageVersion);
    config.target = "linux";
    config.arch = "x86_64";
    config.executable = exe;
    // Laid out like argv: the program first, then its arguments. The marker comes right after the
    // program because the new launcher's script writes to its first argument.
    config.restart_args = {exe.string(), marker.string(), "--updated"};
  }

  // Publishes `version` with its package signed by `key`.
  std::string publish(const std::string& version, const standin::SigningKey& key, const std::string& comment = "zl") {
    package = standin::make_package({{"zarvo-launcher", new_launcher(version)}});
    // Returns the package's path on the server, for counting requests or serving something else
    // there. The bytes also stay in the member package, whose size and content later checks and
    // routes use.
    return standin::publish_release(server, version, "linux-x86_64", package, standin::sign(key, package, comment));
  }

  // One run of the task with the real client. Its restart would replace the
  // test process, so the installed launcher is run as a child instead, with
  // the command line the restart would give it.
  void run() {
    LauncherUpdateDeps deps;
    deps.build_client = [this]() -> Result<update::UpdaterClient> {
      // A config the client refuses ends here with its error, so run_launcher_update sees the
      // failed build just as it would in the launcher.
      ZL_TRY(auto client, update::build_updater_client(config, *http_));
      client.restart = [this]() -> Status {
        // run_captured takes the program separately, so the first entry of restart_args is dropped
        // and the marker path becomes the script's $1.
        const std::vector<std::string> args(config.restart_args.begin() + 1, config.restart_args.end());
        ZL_TRY(auto ran, platform::run_captured(config.executable, args, platform::CaptureLimits{}));
        if (ran.exit_code != 0) return LauncherError::message("restart failed");
        return ok_status();
      };
      return client;
    };
    // Left unset, the dependency stays at its default and the task makes its own game check, which
    // the lock and exit-watcher tests need.
    if (game_running) deps.game_running = [this] { return *game_running; };
    deps.between_game_looks = between_game_looks;
    deps.data_root = data_root ? *data_root : home.data_root();
    const AppHandle app{[this](const std::string& channel, const std::string& payload) -> Status {
      events.push_back({channel, nlohmann::json::parse(payload)});
      return ok_status();
    }};
    run_launcher_update(app, state, deps);
  }

  // An empty phase selects all update events. Order is kept, so front() and back() are the first
  // and last thing the user was told.
  std::vector<nlohmann::json> update_events(const std::string& phase = "") const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events) {
      if (e.channel == "launcher://update" && (phase.empty() || e.payload["phase"] == phase)) out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> console_lines() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.channel == "mc://log") out.push_back(e.payload["line"]);
    }
    return out;
  }
  // The log is not cleared between runs within a test, so tests with several cases note the count
  // before a run and expect exactly one more after it.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.level == spdlog::level::warn) out.push_back(r.message);
    }
    return out;
  }
  bool logged(const std::string& message) const {
    for (const auto& r : log.records()) {
      if (r.message == message) return true;
    }
    return false;
  }
  // The install folder still holds the old launcher and nothing else.
  void expect_untouched() const {
    EXPECT_EQ(read_file(exe), kOldLauncher);
    // Comparing the full listing also catches a temporary or backup file left beside the launcher,
    // which a look at the launcher's content alone would miss.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"zarvo-launcher"});
    EXPECT_FALSE(fs::exists(marker));
  }
  // "downloading" events, then one closing event of `phase` with `message`.
  void expect_download_ended_with(const std::string& phase, const nlohmann::json& message) const {
    const auto all = update_events();
    // The opening event and the closing one are the minimum. Stopping here also keeps front() and
    // back() off an empty list.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front(), nlohmann::json::parse(
                               R"({"phase":"downloading","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})"));
    for (size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i]["phase"], "downloading");
    // The closing event carries zero for both byte counts, however far the download got. A null
    // message, as passed for "done", becomes JSON null.
    EXPECT_EQ(all.back(), (nlohmann::json{{"phase", phase}, {"version", "1.0.29"}, {"downloadedBytes", 0},
                                          {"totalBytes", 0}, {"message", message}}));
  }

  static inline testing::TempDir* keys_ = nullptr;
  static inline standin::SigningKey* key_ = nullptr;
  static inline standin::SigningKey* other_key_ = nullptr;

  // Has to be declared before folder, exe and marker: members are initialised in declaration order
  // and those paths are built from it.
  testing::TempDir dir;
  // The space in the name takes the install and the restart through a path that breaks if it is
  // ever split at blanks.
  fs::path folder = dir / "Zarvo Launcher";
  fs::path exe = folder / "zarvo-launcher";
  fs::path marker = dir / "restarted";
  standin::Server server;
  std::optional<http::Client> http_;
  update::UpdaterConfig config;
  std::string package;
  // The default game check also reads the game lock under HOME.
  testing::TempHome home;
  AppState state = testing::test_app_state();
  // Three states: none uses the task's own check, while true or false replaces its answer.
  std::optional<bool> game_running;
  std::function<void()> between_game_looks;
  std::optional<fs::path> data_root;  // home's when none
  std::vector<Event> events;
  testing::LogCapture log{log::kRootTarget};
};

TEST_F(LauncherUpdateTest, SameOrLowerVersionIsUpToDate) {
  // 0.9.0 has a larger middle number than 1.0.28 but a smaller first one, so it must still count
  // as older.
  for (const char* version : {"1.0.28", "1.0.27", "0.9.0"}) {
    SCOPED_TRACE(version);
    events.clear();
    const auto package_path = publish(version, *key_);
    // Starts the request counts afresh, so the exact numbers below belong to this version alone.
    server.clear_log();
    run();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(logged("the launcher is up to date (1.0.0)"));
    EXPECT_EQ(server.request_count(kDescriptionPath), 1u);
    // The description alone settles the question, so the package must not be fetched.
    EXPECT_EQ(server.request_count(package_path), 0u);
    expect_untouched();
  }
}

TEST_F(LauncherUpdateTest, NewerReleaseIsDownloadedVerifiedInstalledAndRestartedInto) {
  publish("1.0.29", *key_);
  run();

  EXPECT_EQ(read_file(exe), new_launcher("1.0.29"));
  // The script prints "$*", so the line shows both arguments in order: the marker path, then
  // --updated. It proves that the new file was the one run, and with the restart's command line.
  EXPECT_EQ(read_file(marker), "launcher 1.0.29 started: " + marker.string() + " --updated\n");
  EXPECT_TRUE(state.busy.load());  // held until the process is replaced

  EXPECT_EQ(console_lines(), (std::vector<std::string>{
                                 "Launcher update 1.0.29 is available — downloading in the background.",
                                 "Installing the launcher update — the launcher will restart."}));
  const auto all = update_events();
  // The opening event, at least one report of progress and the closing "installing" event.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front()["downloadedBytes"], 0);
  EXPECT_EQ(all.back(), nlohmann::json::parse(
                            R"({"phase":"installing","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})"));
  uint64_t last = 0;
  // Skips the first and last events, which carry zero counts. Since last starts at 0 and the
  // comparison is strict, an empty or repeated progress report fails.
  for (size_t i = 1; i + 1 < all.size(); ++i) {
    EXPECT_EQ(all[i]["phase"], "downloading");
    EXPECT_EQ(all[i]["totalBytes"], package.size());  // the server announced the length
    EXPECT_GT(all[i]["downloadedBytes"].get<uint64_t>(), last);
    last = all[i]["downloadedBytes"];
  }
  EXPECT_LE(last, package.size());
  EXPECT_TRUE(logged("launcher update 1.0.29 is available (running 1.0.28)"));
  EXPECT_TRUE(logged("launcher update downloaded"));
  // Percentage lines rise by at least 20 points each.
  std::vector<int> percents;
  for (const auto& r : log.records()) {
    // The prefix with its colon and space is 17 characters long, so the number starts there, and
    // stoi stops at the first character after the digits. Lines such as "launcher update
    // downloaded" lack the colon and are passed over.
    if (r.message.rfind("launcher update: ", 0) == 0) percents.push_back(std::stoi(r.message.substr(17)));
  }
  ASSERT_FALSE(percents.empty());
  // The first percentage is measured from 0, so at most five lines can appear, for example 20, 40,
  // 60, 80 and 100.
  for (size_t i = 0; i < percents.size(); ++i) EXPECT_GE(percents[i] - (i ? percents[i - 1] : 0), 20);
  EXPECT_LE(percents.back(), 100);
  EXPECT_TRUE(logged("launcher update 1.0.29 installed; restarting"));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(LauncherUpdateTest, PackageWithoutAnnouncedLengthStillInstalls) {
  publish("1.0.29", *key_);
  // Has to follow publish(), which puts the package at this same address with its length known.
  server.route("GET", "/downloads/zarvo-launcher-1.0.29.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
    // A chunked answer carries no Content-Length, so the client can't know the total in advance.
    res.set_chunked_content_provider("application/gzip", [this](size_t offset, httplib::DataSink& sink) {
      if (offset >= package.size()) {
        sink.done();
        return true;
      }
      // offset is the number of bytes already sent. The last piece is shorter than 1000 bytes
      // unless the size divides evenly, and the next call then ends the body.
      sink.write(package.data() + offset, std::min<size_t>(1000, package.size() - offset));
      return true;
    });
  });
  run();
  EXPECT_EQ(read_file(exe), new_launcher("1.0.29"));
  // Zero stands for an unknown total. Without one there is no percentage to work out, so no
  // percentage line may be logged either.
  for (const auto& e : update_events("downloading")) EXPECT_EQ(e["totalBytes"], 0);
  for (const auto& r : log.records()) EXPECT_EQ(r.message.rfind("launcher update: ", 0), std::string::npos) << r.message;
}

TEST_F(LauncherUpdateTest, SignatureFailuresAreRefusedAndNothingIsReplaced) {
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::string error;
  };
  // Only the start of the message is compared, because the key named after it differs from run to
  // run.
  const std::string wrong_key = "the update is signed with key ";
  const Case cases[] = {
      {"a tampered byte",
       [this] {
         const auto path = publish("1.0.29", *key_);
         std::string tampered = package;
         // Flips one bit in the middle and keeps the length, so nothing but the signature check
         // can notice the change. The description still carries the signature of the original
         // bytes.
         tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
         server.serve(path, tampered);
       },
       "the update package does not match its signature"},
      {"another key", [this] { publish("1.0.29", *other_key_); }, wrong_key},
      {"an altered trusted comment",
       [this] {
         package = standin::make_package({{"zarvo-launcher", new_launcher("1.0.29")}});
         std::string sig = standin::sign(*key_, package, "timestamp:1 file:zarvo-launcher-1.0.29.tar.gz");
         // In a minisign signature the trusted comment is readable text covered by a second
         // signature. The package's own signature therefore still matches here and the second one
         // must fail. If the version were not found, replace would throw.
         sig.replace(sig.find("1.0.29"), 6, "1.0.30");
         standin::publish_release(server, "1.0.29", "linux-x86_64", package, sig);
       },
       "the trusted comment of the update signature does not match its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    const size_t warned = warnings().size();
    c.publish();
    run();
    expect_download_ended_with("error", kDownloadFailed);
    // Also guards the back() calls below, which need at least one warning.
    ASSERT_EQ(warnings().size(), warned + 1);
    const std::string prefix = "could not download the launcher update: " + c.error;
    EXPECT_EQ(warnings().back().substr(0, prefix.size()), prefix) << warnings().back();
    EXPECT_FALSE(state.busy.load());
    expect_untouched();
  }
}

TEST_F(LauncherUpdateTest, ServerFailuresFailCleanly) {
  struct Case {
    const char* name;
    std::string path;  // where the fault is
    standin::Fault fault;
    bool check_fails;  // else the download fails
    std::string warning_prefix;
  };
  // Written out by hand because the cases are built before publish() has returned the path.
  const std::string package_path = "/downloads/zarvo-launcher-1.0.29.tar.gz";
  const Case cases[] = {
      {"description answers 500", kDescriptionPath, fault(standin::Fault::Kind::Status), true,
       "could not check for launcher updates: Network error: the update server answered HTTP 500 for " +
           server.url(kDescriptionPath)},
      {"package answers 500", package_path, fault(standin::Fault::Kind::Status), false,
       "could not download the launcher update: Network error: the update server answered HTTP 500 for " +
           server.url(package_path)},
      {"package body cut short", package_path, fault(standin::Fault::Kind::CutBody, 50'000), false,
       "could not download the launcher update: Network error: "},
      {"description cut short", kDescriptionPath, fault(standin::Fault::Kind::CutBody, 40), true,
       "could not check for launcher updates: Network error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Republished for each case and followed by the fault, which is cleared after the run, so one
    // case's fault can't reach the next.
    publish("1.0.29", *key_);
    server.fault(c.path, c.fault);
    const size_t warned = warnings().size();
    run();
    server.clear_fault(c.path);
    ASSERT_EQ(warnings().size(), warned + 1);
    EXPECT_EQ(warnings().back().substr(0, c.warning_prefix.size()), c.warning_prefix) << warnings().back();
    // When the check itself fails, no newer version is known, so the user is told nothing and the
    // log alone has the reason. Once a download has begun, its failure must be shown.
    if (c.check_fails) {
      EXPECT_TRUE(events.empty());
    } else {
      expect_download_ended_with("error", kDownloadFailed);
    }
    EXPECT_FALSE(state.busy.load());
    expect_untouched();
  }
}

TEST_F(LauncherUpdateTest, OversizedPackageIsRefused) {
  // Set well below the package size, which the next assertion confirms. If the package ever shrank
  // under the limit, these cases would test nothing.
  config.max_package_bytes = 65'536;
  const std::string package_path = publish("1.0.29", *key_);
  ASSERT_GT(package.size(), 100'000u);
  // Announced too large, too large without an announcement, and without an end.
  enum class Shape { Announced, Chunked, Endless };
  // Announced must come first, since it uses the answer publish() set up. The later shapes replace
  // the route for that path and nothing puts it back.
  for (const Shape shape : {Shape::Announced, Shape::Chunked, Shape::Endless}) {
    SCOPED_TRACE(static_cast<int>(shape));
    events.clear();
    if (shape == Shape::Endless) {
      server.route("GET", package_path, [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/gzip", [](size_t, httplib::DataSink& sink) {
          const std::string block(16 * 1024, 'p');
          // Never calls done(). Passing on the result of write ends the body once the client hangs
          // up. Four blocks of 16,384 bytes are exactly 65,536, so the fifth goes over the limit.
          return sink.write(block.data(), block.size());
        });
      });
    } else if (shape == Shape::Chunked) {
      server.route("GET", package_path, [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/gzip", [this](size_t offset, httplib::DataSink& sink) {
          if (offset >= package.size()) {
            sink.done();
            return true;
          }
          sink.write(package.data() + offset, std::min<size_t>(1024, package.size() - offset));
          return true;
        });
      });
    }
    run();
    expect_download_ended_with("error", kDownloadFailed);
    EXPECT_EQ(warnings().back(),
              "could not download the launcher update: Network error: the update package is larger than the limit of "
              "65536 bytes");
    // Progress beyond the limit must not be reported either, so the size has to be checked before
    // the event is sent.
    for (const auto& e : update_events("downloading")) EXPECT_LE(e["downloadedBytes"].get<uint64_t>(), 65'536u);
    expect_untouched();
  }
}

TEST_F(LauncherUpdateTest, BusyLauncherOrRunningGameDefersTheInstall) {
  publish("1.0.29", *key_);

  // The download goes ahead despite the flag; only the install is put off, and the closing phase
  // is "done" without a message.
  state.busy = true;  // a launch or sync holds the flag
  run();
  expect_download_ended_with("done", nullptr);
  EXPECT_TRUE(logged("launcher update deferred: the launcher is busy"));
  EXPECT_TRUE(state.busy.load());  // left to its holder
  expect_untouched();

  state.busy = false;
  events.clear();
  game_running = true;
  run();
  expect_download_ended_with("done", nullptr);
  EXPECT_TRUE(logged("launcher update deferred: Minecraft is running"));
  // Unlike in the first run, nobody else holds the flag, so it must be clear once the update has
  // put itself off.
  EXPECT_FALSE(state.busy.load());
  expect_untouched();
}

// Without an injected check, a game left by an earlier launcher run (known
// only from its lock) also defers the install, and is adopted.
TEST_F(LauncherUpdateTest, GameBehindTheLockDefersTheInstall) {
  publish("1.0.29", *key_);
  // posix_spawnp wants pointers to writable characters, so the arguments are arrays, not string
  // literals.
  char sleep_name[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_name, seconds, nullptr};
  pid_t game = -1;
  // The process outlasts the update, so the lock names a live pid while the game check runs. It is
  // killed and reaped before the assertions, so a failed one leaves no child behind.
  ASSERT_EQ(posix_spawnp(&game, "sleep", nullptr, nullptr, argv, environ), 0);
  fs::create_directories(home.data_root());
  write_game_lock(home.data_root(), static_cast<uint32_t>(game));

  run();
  ::kill(game, SIGKILL);
  int status = 0;
  ::waitpid(game, &status, 0);
  expect_download_ended_with("done", nullptr);
  EXPECT_TRUE(logged("launcher update deferred: Minecraft is running"));
  EXPECT_FALSE(state.busy.load());
  expect_untouched();
  std::lock_guard lock(state.game_mutex);
  EXPECT_TRUE(state.game.running && state.game.adopted);
}

// A game of ours that has ended while its exit watcher still counts the
// session: the status already reads idle, but a restart now would lose it.
TEST_F(LauncherUpdateTest, GameWhoseEndIsStillOnItsWayDefersTheInstall) {
  publish("1.0.29", *key_);
  {
    // The block gives the mutex back before run(), whose game check looks at the same state.
    std::lock_guard lock(state.game_mutex);
    state.game_end_pending = true;
  }
  run();
  expect_download_ended_with("done", nullptr);
  EXPECT_TRUE(logged("launcher update deferred: Minecraft is running"));
  EXPECT_FALSE(state.busy.load());
  expect_untouched();
}

// The update held between its looks at the game while a game of ours moves
// on through its end (reaped, forgotten, counted, reported): at no moment
// does it install before that session is counted. It defers, or, once the
// end has been sent, installs with the session counted.
TEST_F(LauncherUpdateTest, AnUpdateHeldBetweenItsLooksNeverInstallsBeforeTheSessionIsCounted) {
  // held_at and moves_to place the watcher at the update's first and second look. For example,
  // "reaped, then forgotten" keeps it at Reaped for the first look and lets it go on to Cleared
  // before the second.
  struct Case {
    const char* name;
    std::optional<core::ExitStep> held_at;    // where the watcher is when the update looks; none: it has ended
    std::optional<core::ExitStep> moves_to;   // where the probe between the looks lets it go; none: to its end
    bool installs;
  };
  const Case cases[] = {
      {"not yet reaped, then forgotten", core::ExitStep::Watching, core::ExitStep::Cleared, false},
      {"reaped, then forgotten", core::ExitStep::Reaped, core::ExitStep::Cleared, false},
      {"not yet reaped, then ended", core::ExitStep::Watching, std::nullopt, false},
      {"forgotten, then ended", core::ExitStep::Cleared, std::nullopt, false},
      {"ended", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir data;
    const fs::path root = data / "Zarvo";
    fs::create_directories(root / "client");
    // A new data root for each case, so its session count starts at zero and must end at exactly
    // 1.
    data_root = root;
    publish("1.0.29", *key_);
    events.clear();
    write_file(exe, kOldLauncher);

    std::jthread watcher;  // declared first: joined after the holds have let it go
    testing::HeldStep first(c.held_at);
    testing::HeldStep then(c.moves_to);
    // The child exits at once, so how far the game's end has come depends on the watcher's steps
    // and not on the child.
    auto child = platform::LongRunningChild::start({"/bin/sh", {"-c", "exit 0"}, root / "client"});
    ASSERT_TRUE(child.ok());
    core::GameExitWatch watch(std::move(child).value());
    const auto pid = static_cast<uint32_t>(watch.child.pid());
    watch.game = mark_game_running(state, pid);
    write_game_lock(root, pid);
    watch.state = std::shared_ptr<AppState>(&state, [](AppState*) {});  // the fixture's
    // Drops the watcher's own events. It runs on another thread, and events is filled by the
    // update without a lock.
    watch.app = AppHandle{[](const std::string&, const std::string&) { return ok_status(); }};
    watch.root = root;
    watch.logs = root / "logs";
    watch.client = root / "client";
    watch.session_start = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    watch.game_start = std::chrono::system_clock::now();
    // Both holds are told of each step, so one watcher can be stopped twice in a row, at held_at
    // and then at moves_to.
    watch.step_reached = [&](core::ExitStep step) {
      first.hook()(step);
      then.hook()(step);
    };
    watcher = std::jthread([&watch] { core::watch_game_exit(std::move(watch)); });
    if (c.held_at) {
      // The update may start only once the watcher stands at its step; otherwise the first look
      // would depend on thread timing.
      ASSERT_TRUE(first.wait_reached());
    } else {
      watcher.join();
    }

    bool probed = false;
    between_game_looks = [&] {
      probed = true;
      first.release();
      if (c.moves_to) {
        ASSERT_TRUE(then.wait_reached());
      } else if (watcher.joinable()) {
        watcher.join();
      }
    };
    run();
    // The function refers to locals of this loop pass and must not outlive them.
    between_game_looks = nullptr;
    // Both values are read while the watcher may still be held. After the release it would count
    // the session anyway and hide an install that came too early.
    const bool installed = read_file(exe) != kOldLauncher;
    const uint64_t counted = load_stats(root).sessions;
    // An update that defers without calling the probe leaves the watcher held, and the join below
    // would then wait forever.
    first.release();
    then.release();
    if (watcher.joinable()) watcher.join();

    EXPECT_EQ(installed, c.installs);
    if (installed) {
      EXPECT_EQ(counted, 1u);
      // Asked only of an install, which has to pass both looks. A deferral may already be settled
      // by the first.
      EXPECT_TRUE(probed);
    } else {
      expect_download_ended_with("done", nullptr);
      EXPECT_TRUE(logged("launcher update deferred: Minecraft is running"));
      EXPECT_FALSE(state.busy.load());
    }
    EXPECT_EQ(load_stats(root).sessions, 1u);
    // An install keeps the busy flag for the process that replaces it, so it is cleared here for
    // the next case.
    state.busy = false;
    fs::remove(marker);
  }
}

TEST_F(LauncherUpdateTest, LauncherThatCannotWriteWhereItIsInstalledSaysSo) {
  // Nobody, root included, may create files in /sys.
  config.executable = "/sys/zarvo-launcher";
  const std::string package_path = publish("1.0.29", *key_);
  const std::string why =
      "the launcher is installed in /sys, where this user may not write, so it cannot update itself; "
      "update it the way it was installed";

  // The folder is found out by the install itself: downloaded and verified first.
  run();
  // One fetch shows that the folder was not tested beforehand: the failure comes after the
  // download.
  EXPECT_EQ(server.request_count(package_path), 1u);
  EXPECT_EQ(console_lines(), (std::vector<std::string>{
                                 "Launcher update 1.0.29 is available — downloading in the background.",
                                 "Installing the launcher update — the launcher will restart.",
                                 "The launcher update could not be installed: " + why}));
  EXPECT_EQ(warnings(), std::vector<std::string>{"could not install the launcher update: " + why});
  auto all = update_events();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), nlohmann::json::parse(
                             R"({"phase":"downloading","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})"));
  // Leaves out the last two events, "installing" and "error", which are checked on their own
  // below.
  for (size_t i = 0; i + 2 < all.size(); ++i) EXPECT_EQ(all[i]["phase"], "downloading");
  EXPECT_EQ(all[all.size() - 2], nlohmann::json::parse(
                                     R"({"phase":"installing","version":"1.0.29","downloadedBytes":0,"totalBytes":0,"message":null})"));
  EXPECT_EQ(all.back(), (nlohmann::json{{"phase", "error"}, {"version", "1.0.29"}, {"downloadedBytes", 0},
                                        {"totalBytes", 0}, {"message", kInstallFailed}}));
  // A failed install must give the flag back, or the launcher would stay busy with no restart to
  // follow.
  EXPECT_FALSE(state.busy.load());
  expect_untouched();

  // A game that runs defers the install before the folder matters.
  events.clear();
  const size_t warned = warnings().size();
  game_running = true;
  run();
  expect_download_ended_with("done", nullptr);
  EXPECT_EQ(console_lines(), std::vector<std::string>{
                                 "Launcher update 1.0.29 is available — downloading in the background."});
  EXPECT_TRUE(logged("launcher update deferred: Minecraft is running"));
  // No new warning: the update was put off before it tried the folder, so the user is not told
  // about a problem that did not matter yet.
  EXPECT_EQ(warnings().size(), warned);
  EXPECT_FALSE(state.busy.load());
  expect_untouched();
}

TEST(UpdaterConfigTest, TheLaunchersOwnConfigurationIsCompiledIn) {
  Endpoints endpoints;
  endpoints.backend = "https://launcher.example";
  const auto linux_config = config::release_updater_config(endpoints, os::linux_identity());
  EXPECT_EQ(update::release_url(linux_config.endpoint, linux_config.target, linux_config.arch),
            "https://launcher.example/launcher/updates/linux-x86_64/latest.json");
  EXPECT_EQ(linux_config.public_key, config::kUpdatePublicKey);
  EXPECT_EQ(linux_config.current_version, "1.0.28");
  EXPECT_TRUE(linux_config.executable.empty());
  const auto mac_config = config::release_updater_config(endpoints, os::macos_identity());
  EXPECT_EQ(update::release_url(mac_config.endpoint, mac_config.target, mac_config.arch),
            "https://launcher.example/launcher/updates/darwin-x86_64/latest.json");

  auto http = http::Client::create({});
  ASSERT_TRUE(http.ok());
  // The unchanged configuration is accepted, so each refusal below comes from the one field its
  // case alters in a fresh copy.
  EXPECT_TRUE(update::build_updater_client(linux_config, *http).ok());

  // What the launcher refuses to work with: it then logs that updates are not configured.
  struct Case {
    const char* name;
    std::function<void(update::UpdaterConfig&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"plain http", [](update::UpdaterConfig& c) { c.endpoint = "http://launcher.example/latest.json"; }, "Network error: "},
      {"bad key", [](update::UpdaterConfig& c) { c.public_key = "AAAA"; },
       "the update public key is not a minisign public key: "},
      {"bad version", [](update::UpdaterConfig& c) { c.current_version = "1.0"; }, "\"1.0\" is not a semantic version"},
  };
  for (const auto& c : cases) {
    auto changed = linux_config;
    c.change(changed);
    auto client = update::build_updater_client(changed, *http);
    ASSERT_FALSE(client.ok()) << c.name;
    EXPECT_EQ(client.error().display().substr(0, c.error.size()), c.error) << c.name;
  }
}

// A release whose package lies on a plain-http host is not offered.
TEST_F(LauncherUpdateTest, PackageAddressMustPassTheClientsUrlRule) {
  package = standin::make_package({{"zarvo-launcher", new_launcher("1.0.29")}});
  // Serves the description directly to choose the package address. The version is newer and the
  // signature fits the package, which leaves the address as the reason for refusal.
  server.serve(kDescriptionPath, standin::release_description("1.0.29", "linux-x86_64", "http://updates.example/p.tar.gz",
                                                               standin::sign(*key_, package)));
  run();
  // The refusal belongs to the check, so no "available" line or download event may appear first.
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("could not check for launcher updates: Network error: ", 0), 0u) << warnings()[0];
  expect_untouched();
}

}  // namespace
}  // namespace zl
