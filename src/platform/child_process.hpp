// Child processes started from an exact path with an argument list (never
// through a shell) and standard input from /dev/null: short ones whose output
// is captured under a time limit, and long-running ones (the game) whose two
// outputs are handed over as pipes and which outlive the launcher.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "error.hpp"
#include "platform/process_environment.hpp"

namespace zl::platform {

struct CaptureLimits {
  std::chrono::milliseconds time_limit{10000};
  // Per stream; later bytes are still read (so the child never blocks) and dropped.
  std::size_t output_cap = std::size_t{1} << 20;
  // Keep the last `output_cap` bytes of each stream instead of the first.
  bool keep_tail = false;
  // What the child runs in: the launcher's start environment; unset: this
  // process's environment as it is at the start of the child.
  SharedEnvironment environment{};
};

struct CapturedRun {
  std::string out;               // standard output
  std::string err;               // standard error
  std::optional<int> exit_code;  // none when a signal ended the child
  bool timed_out = false;        // killed at the time limit; the output is partial
};

// Runs `program` with `args` in `limits.environment` and in `working_dir`
// (the launcher's working folder when empty),
// waits for it to exit and for both outputs to end. Fails only when the child
// cannot be started.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const CaptureLimits& limits, const std::filesystem::path& working_dir = {});

// How a child ended: its exit status, or the signal that ended it.
struct ChildExit {
  std::optional<int> exit_code;
  std::optional<int> signal;
};

struct LongRunningSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  SharedEnvironment environment{};  // unset: this process's environment as it is
};

// A long-running child in a session of its own (no hang-up or interrupt from
// the launcher's terminal), with default signal handling, nothing blocked and
// no descriptor of the launcher's but its two output pipes. Dropping the
// object neither kills nor signals the child, so it outlives the launcher.
class LongRunningChild {
 public:
  static Result<LongRunningChild> start(const LongRunningSpec& spec);
  LongRunningChild(LongRunningChild&& other) noexcept;
  LongRunningChild& operator=(LongRunningChild&& other) noexcept;
  LongRunningChild(const LongRunningChild&) = delete;
  LongRunningChild& operator=(const LongRunningChild&) = delete;
  ~LongRunningChild();

  pid_t pid() const { return pid_; }
  // The read ends of standard output and error; the caller owns what it takes (-1 once taken).
  int take_stdout();
  int take_stderr();
  // A read end taken and not read after all: the child holds it again.
  void give_back_stdout(int fd);
  void give_back_stderr(int fd);
  // Blocks until the child ends and reaps it. What the pipes it still holds
  // carry meanwhile is read and dropped, so a child whose output nobody reads
  // never blocks on a full pipe (nor dies of a closed one).
  Result<ChildExit> wait();

 private:
  LongRunningChild(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// What ends a drain of a child's pipes before each has reached its end:
// `wake_fd` turning readable, or `ended` answering true (asked between reads,
// at least every 200 ms). What the pipes hold then is still read, a bounded
// amount, so lines written last are not lost.
struct DrainEnd {
  int wake_fd = -1;
  std::function<bool()> ended;
};

// Reads one or two pipes (-1: none) until each reaches its end, where it is
// closed and set to -1, or until `end` comes; a pipe still open then stays
// open, the caller's to close. Each chunk read goes to `take` with the index
// of its pipe; with no `take` it is dropped, so the writer never blocks on a
// full pipe. Throws only what `take` throws, leaving the pipes as they are.
void drain_pipes(std::span<int> pipes, const DrainEnd& end,
                 const std::function<void(std::size_t, std::string_view)>& take = {});

// Whether the child `pid` of this process has ended: it has exited and
// waits to be reaped, or it has been reaped (it is no child of ours any more).
// Reaps nothing.
bool child_has_ended(pid_t pid);

}  // namespace zl::platform
