/*
 * Sends an installation's status texts to the page, either at once or spaced by a minimum
 * interval. Both forms update the shared last_report and held_back under the reporter's mutex and
 * call send after releasing it, so an immediate report also restarts the interval of the throttled
 * ones. A batch's last text can remain in held_back until flush_install_progress takes it out.
 */
#include "core/install/install_progress.hpp"

#include <utility>

#include "events.hpp"
#include "state.hpp"

namespace zl::core {

namespace {

void send(InstallReporter& reporter, std::string message) {
  // The closure moves the text out, so it is good for one run; each branch below hands it on once.
  const auto report = [&] {
    emit_launch_state(reporter.app, LaunchStatus::Installing, std::move(message), std::nullopt);
  };
  // The page already shows the stop; a late step's progress must not replace it.
  if (reporter.work) {
    reporter.work->report_unless_stopped(report);
  } else {
    report();
  }
}

}  // namespace

InstallReporter::InstallReporter(AppHandle app_handle, MonotonicClock monotonic)
    : app(std::move(app_handle)), clock(std::move(monotonic)), last_report(clock() - std::chrono::seconds(60)) {}

void report_install_progress(InstallReporter& reporter, std::string message) {
  {
    std::lock_guard lock(reporter.mutex);
    reporter.last_report = reporter.clock();
    // A text held back earlier is older than this one; left in place, a later flush would send it
    // after the newer text.
    reporter.held_back.reset();
  }
  send(reporter, std::move(message));
}

void report_install_progress_throttled(InstallReporter& reporter, std::string message) {
  const auto now = reporter.clock();
  {
    std::lock_guard lock(reporter.mutex);
    // A clock that went back counts as too soon.
    if (now < reporter.last_report || now - reporter.last_report < kInstallProgressInterval) {
      // With the last report at 1000 ms, a text at 1199 ms lands here and one at 1200 ms is sent.
      // Overwriting keeps just the newest text.
      reporter.held_back = std::move(message);
      return;
    }
    reporter.last_report = now;
    reporter.held_back.reset();
  }
  send(reporter, std::move(message));
}

void flush_install_progress(InstallReporter& reporter) {
  std::optional<std::string> message;
  {
    std::lock_guard lock(reporter.mutex);
    if (!reporter.held_back) return;
    message = std::move(reporter.held_back);
    // A moved-from optional still holds a value, so without this reset the next flush would send
    // an emptied text.
    reporter.held_back.reset();
    reporter.last_report = reporter.clock();
  }
  send(reporter, std::move(*message));
}

Status install_stop_check(const InstallReporter& reporter) {
  if (reporter.work && reporter.work->stop_requested()) return LauncherError::message(kInstallStoppedText);
  return ok_status();
}

void report_install_line(InstallReporter& reporter, std::string line) {
  emit_launcher_line(reporter.app, std::move(line));
}

}  // namespace zl::core
