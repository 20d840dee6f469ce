// Shared by the benchmarks of the real window: medians, files read whole, the
// processes a program started (its web view's helpers run under it) and the
// machine's load while they ran.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zl::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A whole-number setting from the environment, or `fallback` when unset.
inline int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The builds a window benchmark measures: ZL_BENCH_LAUNCHER (`fallback` when
// unset), then each of ZL_BENCH_OTHER_LAUNCHER (separated by colons), measured
// in the same rounds, each after the one before.
inline std::vector<std::string> launchers_measured(const std::string& fallback) {
  const char* first = std::getenv("ZL_BENCH_LAUNCHER");
  std::vector<std::string> launchers{first && *first ? first : fallback};
  if (const char* others = std::getenv("ZL_BENCH_OTHER_LAUNCHER")) {
    std::istringstream list(others);
    for (std::string other; std::getline(list, other, ':');) {
      if (!other.empty()) launchers.push_back(other);
    }
  }
  return launchers;
}

// A step of a round that did not get where it should ends the round.
inline void need(bool held, const std::string& what) {
  if (!held) throw std::runtime_error("not reached: " + what);
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// `root` and every process under it, parents before their children.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(tree[i]) + "/task", ec)) {
      std::istringstream children(read_all(task.path() / "children"));
      for (pid_t child; children >> child;) tree.push_back(child);
    }
  }
  return tree;
}

// The machine's load average over the last minute.
inline double load_average() {
  std::istringstream in(read_all("/proc/loadavg"));
  double one_minute = 0;
  in >> one_minute;
  return one_minute;
}

// CPU time of one process so far, in clock ticks (utime + stime of all its threads).
inline long long cpu_ticks(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  const size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

enum Part { kLauncher, kWeb, kNetwork, kParts };

// The launcher's process and its web view's processes, found by their names.
inline std::array<pid_t, kParts> window_processes(pid_t launcher) {
  std::array<pid_t, kParts> found{launcher, 0, 0};
  for (const pid_t pid : process_tree(launcher)) {
    const std::string name = read_all("/proc/" + std::to_string(pid) + "/comm");
    if (name.rfind("WebKitWebProces", 0) == 0) found[kWeb] = pid;
    if (name.rfind("WebKitNetworkPr", 0) == 0) found[kNetwork] = pid;
  }
  if (!found[kWeb] || !found[kNetwork]) throw std::runtime_error("the web view's processes were not found");
  return found;
}

}  // namespace zl::bench
