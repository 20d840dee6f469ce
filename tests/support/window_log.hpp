// Test helper: a window that records, in arrival order, the installation's
// progress messages ("launch://state") and console lines ("mc://log").
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"

namespace zl::testing {

struct WindowEvent {
  std::string channel;  // "launch://state" or "mc://log"
  std::string text;     // the state's message, or the console line
  bool operator==(const WindowEvent&) const = default;
};

class WindowLog {
 public:
  AppHandle app();
  std::vector<WindowEvent> events() const;
  std::vector<std::string> messages() const;  // the progress messages only
  std::vector<std::string> lines() const;     // the console lines only
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<WindowEvent> events_;
};

}  // namespace zl::testing
