// Shared by the benchmarks of the real window: medians, files read whole, the
// processes a program started (its web view's helpers run under it) and the
// machine's load while they ran.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zl::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

}  // namespace zl::bench
