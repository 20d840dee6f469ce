/*
 * Stands in for the application's window: the handle it gives out turns each emitted payload into
 * a channel and text pair, appended under a mutex. The readers filter a copy of that list.
 */
#include "support/window_log.hpp"

#include <nlohmann/json.hpp>

namespace zl::testing {

AppHandle WindowLog::app() {
  // The handle keeps a pointer to this log, so the log must outlive it. An event on another
  // channel is recorded too, with empty text.
  return AppHandle{[this](const std::string& channel, const std::string& payload) -> Status {
    const auto json = nlohmann::json::parse(payload);
    std::string text;
    if (channel == "launch://state") text = json.value("message", "");
    if (channel == "mc://log") text = json.value("line", "");
    std::lock_guard lock(mutex_);
    events_.push_back({channel, text});
    return ok_status();
  }};
}

std::vector<WindowEvent> WindowLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> WindowLog::messages() const {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    if (e.channel == "launch://state") out.push_back(e.text);
  }
  return out;
}

std::vector<std::string> WindowLog::lines() const {
  std::vector<std::string> out;
  for (const auto& e : events()) {
    if (e.channel == "mc://log") out.push_back(e.text);
  }
  return out;
}

void WindowLog::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace zl::testing
