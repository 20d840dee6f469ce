// Test helper: holds the exit watcher of a game at one step of its way until
// released, so a test can act at that moment (a stop, a launch) and then let
// the watcher go on.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "core/launch/exit_watcher.hpp"

namespace zl::testing {

class HeldStep {
 public:
  // Holds at `at`; with none, never holds.
  explicit HeldStep(std::optional<core::ExitStep> at) : at_(at), released_(release_.get_future().share()) {}
  ~HeldStep() { release(); }
  HeldStep(const HeldStep&) = delete;
  HeldStep& operator=(const HeldStep&) = delete;

  // For `GameExitWatch::step_reached` (or a launch environment's `exit_step`).
  std::function<void(core::ExitStep)> hook() {
    return [this](core::ExitStep step) {
      if (step != at_) return;
      reached_.set_value();
      released_.wait();
    };
  }
  // Whether the watcher got there within a minute.
  bool wait_reached() {
    return reached_.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }
  void release() {
    if (!released_already_.exchange(true)) release_.set_value();
  }

 private:
  std::optional<core::ExitStep> at_;
  std::promise<void> reached_, release_;
  std::shared_future<void> released_;
  std::atomic<bool> released_already_{false};
};

}  // namespace zl::testing
