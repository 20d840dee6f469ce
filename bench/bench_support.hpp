// Shared by the whole-install benchmarks: a client for the stand-in, a HOME
// of their own, and the peak memory of this process over one phase.
#pragma once

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "paths.hpp"
#include "platform/http.hpp"

namespace zl::bench {

// A fresh client (no open connection) that may use plain http to the stand-in.
inline http::Client loopback_client() {
  http::ClientOptions options;
  options.allow_loopback_http = true;
  return *http::Client::create(options);
}

// The launcher's folders for a HOME of the benchmark's own.
inline LauncherPaths layout_for_home(const std::filesystem::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  return *build_launcher_paths(home / "Library" / "Application Support" / "Zarvo", std::nullopt);
}

// Starts a new peak: the kernel's high-water mark of resident memory is reset.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory since the last reset, in MiB.
inline double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace zl::bench
