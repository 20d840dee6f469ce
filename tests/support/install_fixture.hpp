// Test helpers for the installation steps: a folder layout in a temporary
// folder, a client and endpoints that reach the loopback stand-in, and a
// window that records the installation's progress messages.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "core/install/install_progress.hpp"
#include "endpoints.hpp"
#include "paths.hpp"
#include "platform/http.hpp"
#include "standin/server.hpp"

namespace zl::testing {

// The launcher's folders, all below `root` (nothing is created).
LauncherPaths layout_under(const std::filesystem::path& root);

// A client that may use plain http to the stand-in.
http::Client loopback_client();

// Every vendor origin pointed at `server`.
Endpoints loopback_endpoints(const standin::Server& server);

// A clock that moves one second per reading, so the throttle never holds a
// report back and every message can be checked.
core::MonotonicClock stepping_clock();

// The messages of the "launch://state" events a window was sent.
class ProgressLog {
 public:
  AppHandle app();
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> payloads_;
};

// Temporary download or unpack files (".part") left anywhere below `root`.
std::vector<std::filesystem::path> part_files(const std::filesystem::path& root);

}  // namespace zl::testing
