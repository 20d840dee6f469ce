// Short child processes whose output the launcher reads: started from an
// exact path with an argument list (never through a shell), standard input
// from /dev/null, both outputs captured, and a time limit after which the
// child's whole process group is killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace zl::platform {

struct CaptureLimits {
  std::chrono::milliseconds time_limit{10000};
  // Per stream; later bytes are still read (so the child never blocks) and dropped.
  std::size_t output_cap = std::size_t{1} << 20;
  // Keep the last `output_cap` bytes of each stream instead of the first.
  bool keep_tail = false;
};

struct CapturedRun {
  std::string out;               // standard output
  std::string err;               // standard error
  std::optional<int> exit_code;  // none when a signal ended the child
  bool timed_out = false;        // killed at the time limit; the output is partial
};

// Runs `program` with `args` in the launcher's environment and in `working_dir`
// (the launcher's working folder when empty),
// waits for it to exit and for both outputs to end. Fails only when the child
// cannot be started.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const CaptureLimits& limits, const std::filesystem::path& working_dir = {});

}  // namespace zl::platform
