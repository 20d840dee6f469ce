// Progress of one installation: "launch://state" events with the status
// "installing". Per-item progress of download batches goes through the
// throttled form, so thousands of finished files make about five events a
// second.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app_handle.hpp"
#include "error.hpp"

namespace zl {
class StoppableWork;
}

namespace zl::core {

inline constexpr std::chrono::milliseconds kInstallProgressInterval{200};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// One per launch, shared by reference with every installation step and
// their concurrent download jobs.
struct InstallReporter {
  explicit InstallReporter(AppHandle app, MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
  InstallReporter(const InstallReporter&) = delete;
  InstallReporter& operator=(const InstallReporter&) = delete;

  AppHandle app;
  MonotonicClock clock;
  std::mutex mutex;  // guards the two fields below, never held while emitting
  // When the last report of either kind went out. Starts a minute in the
  // past so that the first report is never held back.
  std::chrono::steady_clock::time_point last_report;
  // The newest throttled report that was held back and not yet superseded.
  std::optional<std::string> held_back;
  // The launch this installation is for: a stop of it ends the installation
  // between files, and no report goes out once the stop is taken. None: never stopped.
  StoppableWork* work = nullptr;
};

inline constexpr const char* kInstallStoppedText = "The installation was stopped.";

// The installation's error once a stop was asked for; ok otherwise.
Status install_stop_check(const InstallReporter& reporter);

// Always sends.
void report_install_progress(InstallReporter& reporter, std::string message);

// Sends only when 200 ms or more have passed since the last report of this
// reporter; otherwise keeps the text as the held-back report.
void report_install_progress_throttled(InstallReporter& reporter, std::string message);

// Sends the held-back report, if any, so the end of a batch ("Libraries:
// 40 / 40") is never lost to the throttle. Call once the batch is done.
void flush_install_progress(InstallReporter& reporter);

// A console line of the installation ("mc://log", stream "launcher").
void report_install_line(InstallReporter& reporter, std::string line);

}  // namespace zl::core
