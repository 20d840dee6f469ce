/*
 * Parses each payload sent through the handle, appends it to a log under a mutex and wakes the
 * waiting tests.
 */
#include "support/event_recorder.hpp"

namespace zl::testing {

// The handler reads on_event through `this`, so the recorder must outlive the use of its handle.
AppHandle EventRecorder::handle() {
  return AppHandle{[this, shared = shared_](const std::string& channel, const std::string& payload) -> Status {
    RecordedEvent event{channel, nlohmann::json::parse(payload)};
    {
      std::lock_guard lock(shared->mutex);
      shared->events.push_back(event);
    }
    shared->cv.notify_all();
    if (on_event) on_event(event);
    return ok_status();
  }};
}

std::vector<RecordedEvent> EventRecorder::events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->events;
}

bool EventRecorder::wait_for(const std::function<bool(const RecordedEvent&)>& match,
                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  // Events recorded earlier count too. `match` runs with the mutex held, so it must not call
  // events().
  return shared_->cv.wait_for(lock, limit, [&] {
    for (const RecordedEvent& e : shared_->events) {
      if (match(e)) return true;
    }
    return false;
  });
}

std::vector<nlohmann::json> launch_states(const EventRecorder& recorder) {
  std::vector<nlohmann::json> out;
  for (const RecordedEvent& e : recorder.events()) {
    if (e.channel == "launch://state") out.push_back(e.payload);
  }
  return out;
}

}  // namespace zl::testing
