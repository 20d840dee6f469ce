// The process-wide application state every command may receive.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "settings.hpp"

namespace zl {

struct GameStatus {
  std::optional<uint32_t> pid;
  bool running = false;
  bool adopted = false;  // found through the lock of an earlier run
};

struct AppState {
  std::mutex settings_mutex;
  Settings settings;  // read with settings_snapshot, replaced with store_settings
  std::mutex game_mutex;
  GameStatus game;
  std::atomic<bool> busy{false};
  std::atomic<bool> stop_requested{false};
};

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

}  // namespace zl
