/*
 * Supplies the installation tests with paths, a loopback client, endpoints, a clock and a log of
 * progress payloads, which are stored as text and parsed when read.
 */
#include "support/install_fixture.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zl::testing {

namespace fs = std::filesystem;

LauncherPaths layout_under(const fs::path& root) { return layout_for(root, default_client_dir(root)); }

http::Client loopback_client() {
  http::ClientOptions options;
  options.allow_loopback_http = true;
  auto client = http::Client::create(options);
  if (!client.ok()) throw std::runtime_error(client.error().display());
  return *client;
}

Endpoints loopback_endpoints(const standin::Server& server) {
  Endpoints e;
  e.vendor_meta = e.vendor_launcher_meta = e.vendor_libraries = e.vendor_resources = server.origin();
  e.allow_loopback_http = true;
  return e;
}

// The counter is shared, so copies of the clock advance together: the first reading is 3600
// seconds, the next 3601.
core::MonotonicClock stepping_clock() {
  auto now = std::make_shared<std::atomic<std::int64_t>>(3600);
  return [now] { return std::chrono::steady_clock::time_point(std::chrono::seconds(now->fetch_add(1))); };
}

AppHandle ProgressLog::app() {
  return AppHandle{[this](const std::string& channel, const std::string& payload) -> Status {
    // Other channels are accepted but not recorded.
    if (channel != "launch://state") return ok_status();
    std::lock_guard lock(mutex_);
    payloads_.push_back(payload);
    return ok_status();
  }};
}

std::vector<std::string> ProgressLog::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // A payload without a "message" yields an empty string, so the list keeps one item per event.
  for (const auto& p : payloads_) out.push_back(nlohmann::json::parse(p).value("message", ""));
  return out;
}

std::vector<fs::path> part_files(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Errors end the walk instead of throwing, so a missing `root` gives an empty list.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".part") out.push_back(it->path());
  }
  return out;
}

}  // namespace zl::testing
