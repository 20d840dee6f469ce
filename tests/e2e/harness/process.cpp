/*
 * Starts a child through fork and exec, reads its output by the line, and ends it with its whole
 * process group. The constructor sets up pid_ and the pipe ends; read_line() and wait_exit() then
 * work against a deadline, and wait_exit() keeps the result in status_ because a child can be
 * reaped only once. stop() builds on wait_exit(), and the destructor runs it before closing the
 * output pipe.
 */
#include "harness/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace zl::e2e {

Environment current_environment(const Environment& changes) {
  Environment env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
  }
  for (const auto& [k, v] : changes) env[k] = v;
  return env;
}

Process::Process(std::vector<std::string> argv, const Environment& env, bool pipe_stdout, bool hold_stdin) {
  int fds[2] = {-1, -1};
  if (pipe_stdout && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int in_fds[2] = {-1, -1};
  if (hold_stdin && pipe2(in_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // Built before the fork: the child of a threaded process may only make async-signal-safe calls
  // until exec, and allocating is not one. cargv and cenv point into argv and env_strings, which
  // must stay unchanged until then.
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env_strings) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Had the parent died before prctl() took effect, no death signal would come; a changed parent
    // pid shows that.
    if (getppid() != parent) _exit(127);
    if (pipe_stdout) dup2(fds[1], STDOUT_FILENO);
    if (hold_stdin) dup2(in_fds[0], STDIN_FILENO);
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also from here, so stop() never races the child's own call
  // The parent's copy of the write end must go, or read() would never report the end of the
  // output.
  if (pipe_stdout) {
    close(fds[1]);
    out_fd_ = fds[0];
  }
  if (hold_stdin) {
    close(in_fds[0]);
    in_fd_ = in_fds[1];
  }
}

Process::~Process() {
  stop();
  if (out_fd_ >= 0) close(out_fd_);
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (out_fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      close(out_fd_);
      out_fd_ = -1;
      // A last line without a newline is still handed out; the next call finds out_fd_ closed and
      // returns nothing.
      if (buffered_.empty()) return std::nullopt;
      return std::exchange(buffered_, {});
    }
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A child killed by SIGKILL (9) gives 137, as in a shell.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Process::stop() {
  // Closing its input first lets a program that serves until end of input finish by itself.
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
  if (pid_ <= 0) return;
  if (!status_) {
    kill(-pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      kill(-pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  // Helpers the child left behind in its group.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

}  // namespace zl::e2e
