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
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "endpoints.hpp"
#include "error.hpp"
#include "platform/http.hpp"
#include "platform/keychain.hpp"
#include "settings.hpp"

namespace zl {

struct GameStatus {
  std::optional<uint32_t> pid;
  bool running = false;
  bool adopted = false;  // found through the lock of an earlier run
  // The process's start time, so a pid reused by another program is never taken for the game.
  std::optional<uint64_t> start_time;
};

struct AppState {
  AppState(http::Client http_client, Endpoints endpoints, keychain::Keychain keychain, Settings settings)
      : http_client(std::move(http_client)),
        endpoints(std::move(endpoints)),
        keychain(std::move(keychain)),
        settings(std::move(settings)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Every request of the native core's own code goes through this one client.
  const http::Client http_client;
  // The outside origins this process talks to.
  const Endpoints endpoints;
  // The operating system's credential store, behind the secret store.
  const keychain::Keychain keychain;

  std::mutex settings_mutex;
  Settings settings;  // read with settings_snapshot, replaced with store_settings
  std::mutex game_mutex;
  GameStatus game;
  std::atomic<bool> busy{false};
  std::atomic<bool> stop_requested{false};  // a stop of the running game, read by its exit watcher
  // "Стоп" for the launch or sync that holds the busy flag (see StoppableWork).
  std::atomic<int> work_stop{0};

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

 private:
  AppState& state_;
  bool taken_ = false;
};

// Marks a launch or a sync, for as long as it runs, as work that a stop
// request may end before it is done. The request is taken only while the
// work runs and dies with it, so it never reaches the next launch or sync.
class StoppableWork {
 public:
  enum : int { kNone = 0, kRunning = 1, kStopRequested = 2 };
  explicit StoppableWork(AppState& state) : state_(state) { state_.work_stop.store(kRunning); }
  ~StoppableWork() { state_.work_stop.store(kNone); }
  StoppableWork(const StoppableWork&) = delete;
  StoppableWork& operator=(const StoppableWork&) = delete;
  bool stop_requested() const { return state_.work_stop.load() == kStopRequested; }

 private:
  AppState& state_;
};

// Asks the running launch or sync to stop; false when none runs.
inline bool request_work_stop(AppState& state) {
  int expected = StoppableWork::kRunning;
  return state.work_stop.compare_exchange_strong(expected, StoppableWork::kStopRequested) ||
         expected == StoppableWork::kStopRequested;
}

}  // namespace zl
