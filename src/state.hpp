// The process-wide application state every command may receive.
//
// Start-up makes it once, after the settings are read, and keeps it until the
// process ends:
//
//   ZL_TRY(Endpoints endpoints, endpoints_from_environment());
//   ZL_TRY(auto state, create_app_state(endpoints, load_settings_at_start(root),
//                                       keychain::system_keychain(config::kAppId)));
//
// `create_app_state` fails only when the shared HTTP client cannot be built
// (a Network error; start-up reports it as "Could not initialize networking: {}").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "endpoints.hpp"
#include "error.hpp"
#include "platform/http.hpp"
#include "platform/keychain.hpp"
#include "platform/process_environment.hpp"
#include "settings.hpp"

namespace zl {

struct GameStatus {
  std::optional<uint32_t> pid;
  bool running = false;
  bool adopted = false;  // found through the lock of an earlier run
  // The process's start time, so a pid reused by another program is never taken for the game.
  std::optional<uint64_t> start_time;
  // Which recorded game this is (0 while idle): each record takes a new one, so
  // what is done for one game never clears a later one.
  uint64_t generation = 0;
};

class StoppableWork;

struct AppState {
  AppState(http::Client http_client, Endpoints endpoints, keychain::Keychain keychain, Settings settings,
           platform::SharedEnvironment child_environment = platform::this_process_environment())
      : http_client(std::move(http_client)),
        endpoints(std::move(endpoints)),
        keychain(std::move(keychain)),
        child_environment(std::move(child_environment)),
        settings(std::move(settings)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Every request of the native core's own code goes through this one client.
  const http::Client http_client;
  // The outside origins this process talks to.
  const Endpoints endpoints;
  // The operating system's credential store, behind the secret store.
  const keychain::Keychain keychain;
  // The environment every program the launcher starts receives: the one the
  // launcher was started with, before the window's own set-up changed it.
  const platform::SharedEnvironment child_environment;

  std::mutex settings_mutex;
  Settings settings;  // read with settings_snapshot, replaced with store_settings
  std::mutex game_mutex;
  GameStatus game;
  uint64_t games_recorded = 0;  // the last generation handed out (guarded by game_mutex)
  // A game of ours has ended and its exit watcher has not sent the end yet
  // (guarded by game_mutex); a launch waits on `game_end_sent` meanwhile.
  bool game_end_pending = false;
  std::condition_variable game_end_sent;
  std::atomic<bool> busy{false};
  std::atomic<bool> stop_requested{false};  // a stop of the running game, read by its exit watcher
  std::mutex stop_mutex;                    // held by a stop of the game from its decision to its signal's answer
  // The launches and syncs asked for and not yet ended (see StoppableWork).
  std::mutex work_mutex;
  std::vector<StoppableWork*> stoppable_work;

  // The Java detection started with the process, for the page's first
  // `detect_java`: the extra path it tried first and its answer.
  struct EarlyJavaDetection {
    std::optional<std::string> java_path;
    std::shared_future<nlohmann::ordered_json> list;
  };
  std::mutex early_java_mutex;
  std::optional<EarlyJavaDetection> early_java;
};

// The shared client's options: the client's defaults (user agent
// "ZarvoLauncher/1.0.0", 20 s to connect, 16 idle connections per host), with
// plain http to loopback addresses only when the endpoints allow it.
http::ClientOptions shared_client_options(const Endpoints& endpoints);

// Builds the shared HTTP client for `endpoints` and the state around it: no
// game, both flags clear. Shared, so a command's task keeps it alive.
Result<std::shared_ptr<AppState>> create_app_state(Endpoints endpoints, Settings settings,
                                                   keychain::Keychain keychain);

// Holds AppState::busy for one piece of work: taken by compare-and-swap,
// released when the guard goes out of scope unless kept.
class BusyGuard {
 public:
  explicit BusyGuard(AppState& state) : state_(state) {
    bool expected = false;
    taken_ = state_.busy.compare_exchange_strong(expected, true);
  }
  ~BusyGuard() {
    if (taken_) state_.busy.store(false);
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool taken() const { return taken_; }
  // Leaves the flag set (the holder's successor releases it).
  void keep() { taken_ = false; }
  // Releases the flag now, before the guard goes out of scope.
  void release() {
    if (std::exchange(taken_, false)) state_.busy.store(false);
  }

 private:
  AppState& state_;
  bool taken_ = false;
};

// Which registered work a stop asks: any; only the launch whose game the
// status holds, and only when it was not asked before (a launch stopping its
// own game goes through the plain stop); or only work without a game of its
// own (while the last game's end is still being reported).
enum class WorkToStop { Any, WithStartedGame, WithoutStartedGame };

// Asks every registered launch or sync that has not reported its game running
// (of those `which` names) to stop; false when none was there to ask.
bool request_work_stop(AppState& state, WorkToStop which = WorkToStop::Any);

// A launch or a sync that "Стоп" may end before it is done. It is registered
// when its command is queued, not when its task starts, so a stop that comes
// in between is not lost; it leaves the register when its body ends, so a stop
// never reaches the next launch or sync.
class StoppableWork {
 public:
  explicit StoppableWork(AppState& state);
  ~StoppableWork();
  StoppableWork(const StoppableWork&) = delete;
  StoppableWork& operator=(const StoppableWork&) = delete;

  bool stop_requested() const { return phase_.load() == kStopRequested; }
  // Sends one progress report of the work ("preparing", "installing",
  // "launching") unless a stop was taken; false then. Decided under the lock a
  // stop takes, so once the stop has returned no report of this work goes out.
  bool report_unless_stopped(const std::function<void()>& report);
  // A launch whose game has started says so only through this: true when it
  // may report "running", false when a stop came first (it then stops the
  // game itself). Once it has said so, a stop is a stop of the running game.
  bool announce_running();
  // Leaves the register (idempotent); the body calls it as it returns.
  void finish();

  // Whether the game in the status is the one this launch started (guarded by game_mutex).
  bool started_the_game = false;

 private:
  friend bool request_work_stop(AppState& state, WorkToStop which);
  enum : int { kPending, kStopRequested, kAnnounced };
  AppState& state_;
  std::mutex report_mutex_;  // held while a report goes out and while a stop is taken
  std::atomic<int> phase_{kPending};
  bool registered_ = true;  // guarded by state_.work_mutex
};

// Ends the body's part in its work as the body returns.
struct FinishWorkOnReturn {
  StoppableWork& work;
  ~FinishWorkOnReturn() { work.finish(); }
};

}  // namespace zl
