// Test helper: an application handle that records every event it is given,
// and lets a test wait for the one it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_handle.hpp"

namespace zl::testing {

struct RecordedEvent {
  std::string channel;
  nlohmann::json payload;
};

class EventRecorder {
 public:
  AppHandle handle();
  std::vector<RecordedEvent> events() const;
  // Waits (up to `limit`) until some recorded event satisfies `match`; false on timeout.
  bool wait_for(const std::function<bool(const RecordedEvent&)>& match,
                std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Called after each recorded event, outside the lock.
  std::function<void(const RecordedEvent&)> on_event;

 private:
  struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<RecordedEvent> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The "launch://state" payloads recorded so far, in order.
std::vector<nlohmann::json> launch_states(const EventRecorder& recorder);

}  // namespace zl::testing
