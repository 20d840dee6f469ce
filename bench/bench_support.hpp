// Shared by the whole-install benchmarks: the peak memory of this process
// over one phase, and curl fetching a list of files beside the launcher.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "paths.hpp"
#include "platform/http.hpp"

namespace zl::bench {

struct ListedFile {
  std::string url;
  std::string sha1;
  std::string target;  // relative to the output folder
};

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

// curl with --parallel-max `parallel` over the list into `out`, then sha1sum -c; true when both passed.
inline bool curl_and_check(const std::vector<ListedFile>& files, const std::string& out, size_t parallel) {
  const std::string config = out + ".curl";
  const std::string sums = out + ".sha1";
  {
    std::ofstream cfg(config), sha(sums);
    for (const auto& f : files) {
      cfg << "url = \"" << f.url << "\"\noutput = \"" << out << "/" << f.target << "\"\n";
      sha << f.sha1 << "  " << f.target << "\n";
    }
  }
  const std::string command = fmt::format(
      "rm -rf '{0}' && mkdir -p '{0}' && curl --parallel --parallel-max {1} --create-dirs --fail --silent --no-progress-meter "
      "--show-error --config '{2}' && cd '{0}' && sha1sum --quiet -c '{3}'",
      out, parallel, config, sums);
  return std::system(command.c_str()) == 0;
}

}  // namespace zl::bench
