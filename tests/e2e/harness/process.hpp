// Child processes for the window tests. Each child leads its own process
// group, so stopping it also stops what it started (a web view's helpers, the
// launcher under the driver); each dies with the test process.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zl::e2e {

using Environment = std::map<std::string, std::string>;

// The test process's environment with `changes` applied.
Environment current_environment(const Environment& changes = {});

class Process {
 public:
  // Starts `argv` with `env`. When `pipe_stdout` is set, the child's standard
  // output can be read with read_line(). With `hold_stdin` the child's
  // standard input is a pipe this side keeps open until stop() (programs that
  // serve until their input ends).
  Process(std::vector<std::string> argv, const Environment& env, bool pipe_stdout = false,
          bool hold_stdin = false);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // One line of the child's output (without the newline); nothing at its end or after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // The exit status once the child has ended, or nothing when it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Ends the child's process group: SIGTERM, then SIGKILL when it lingers.
  void stop();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace zl::e2e
