#include "state.hpp"

#include <algorithm>

namespace zl {

StoppableWork::StoppableWork(AppState& state) : state_(state) {
  std::lock_guard lock(state_.work_mutex);
  state_.stoppable_work.push_back(this);
}

StoppableWork::~StoppableWork() { finish(); }

void StoppableWork::finish() {
  std::lock_guard lock(state_.work_mutex);
  if (!registered_) return;
  registered_ = false;
  std::erase(state_.stoppable_work, this);
}

bool StoppableWork::announce_running() {
  int expected = kPending;
  return phase_.compare_exchange_strong(expected, kAnnounced);
}

bool StoppableWork::report_unless_stopped(const std::function<void()>& report) {
  std::lock_guard lock(report_mutex_);
  if (stop_requested()) return false;
  report();
  return true;
}

bool request_work_stop(AppState& state, WorkToStop which) {
  std::lock_guard lock(state.work_mutex);
  bool asked = false;
  for (StoppableWork* work : state.stoppable_work) {
    if (which == WorkToStop::WithStartedGame && !work->started_the_game) continue;
    if (which == WorkToStop::WithoutStartedGame && work->started_the_game) continue;
    // A report going out now is sent before the stop counts; none after it.
    std::lock_guard reporting(work->report_mutex_);
    int expected = StoppableWork::kPending;
    // A launch that was asked already and has a game stops that game through the plain stop.
    if (work->phase_.compare_exchange_strong(expected, StoppableWork::kStopRequested) ||
        (expected == StoppableWork::kStopRequested && which != WorkToStop::WithStartedGame)) {
      asked = true;
    }
  }
  return asked;
}

http::ClientOptions shared_client_options(const Endpoints& endpoints) {
  http::ClientOptions options;
  options.allow_loopback_http = endpoints.allow_loopback_http;
  return options;
}

Result<std::shared_ptr<AppState>> create_app_state(Endpoints endpoints, Settings settings,
                                                   keychain::Keychain keychain) {
  ZL_TRY(http::Client client, http::Client::create(shared_client_options(endpoints)));
  return std::make_shared<AppState>(std::move(client), std::move(endpoints), std::move(keychain),
                                    std::move(settings));
}

}  // namespace zl
