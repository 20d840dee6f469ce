#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zl::platform {

namespace {

using Clock = std::chrono::steady_clock;

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return read_end >= 0; }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  int read_end = -1;
  int write_end = -1;
};

// Reads what is there; false once the stream has ended (or failed).
bool drain(int fd, std::string& sink, std::size_t cap, bool keep_tail) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (keep_tail) {
        sink.append(buffer, static_cast<std::size_t>(n));
        // Trimmed only once twice the cap is held, so the cost stays linear.
        if (sink.size() > 2 * cap + sizeof buffer) sink.erase(0, sink.size() - cap);
        return true;
      }
      const std::size_t room = sink.size() < cap ? cap - sink.size() : 0;
      sink.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

void keep_last(std::string& text, std::size_t cap) {
  if (text.size() > cap) text.erase(0, text.size() - cap);
}

std::optional<int> exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace

namespace {

// Starts `program` with standard input from /dev/null and both outputs into
// the pipes, with default signal handling and nothing blocked whatever the
// launcher uses, and no other descriptor of the launcher's. `own_session`:
// a session of its own (the game); otherwise a process group of its own, so
// a time limit also ends what the child started.
Result<pid_t> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir, const SharedEnvironment& environment,
                          bool own_session, Pipe& out, Pipe& err) {
  // The system ends every text at a NUL: what would run is not what was asked for.
  auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (has_nul(program.native()) || has_nul(working_dir.native()) || std::any_of(args.begin(), args.end(), has_nul)) {
    return LauncherError::from_errno(EINVAL);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::string path = program.string();
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const SharedEnvironment env = environment ? environment : this_process_environment();
  std::vector<char*> envp = env->pointers();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return LauncherError::from_errno(rc);
  out.close_write();
  err.close_write();
  return pid;
}

std::optional<int> signal_of(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

Result<LongRunningChild> LongRunningChild::start(const LongRunningSpec& spec) {
  Pipe out, err;
  if (!out.ok() || !err.ok()) return LauncherError::from_errno(errno);
  ZL_TRY(const pid_t pid, spawn_piped(spec.program, spec.args, spec.working_dir, spec.environment, true, out, err));
  LongRunningChild child(pid, out.read_end, err.read_end);
  out.read_end = -1;
  err.read_end = -1;
  return child;
}

LongRunningChild::LongRunningChild(LongRunningChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)), err_(std::exchange(other.err_, -1)) {}

LongRunningChild& LongRunningChild::operator=(LongRunningChild&& other) noexcept {
  if (this != &other) {
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

LongRunningChild::~LongRunningChild() {
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

int LongRunningChild::take_stdout() { return std::exchange(out_, -1); }
int LongRunningChild::take_stderr() { return std::exchange(err_, -1); }

void LongRunningChild::give_back_stdout(int fd) {
  if (out_ >= 0) ::close(out_);
  out_ = fd;
}

void LongRunningChild::give_back_stderr(int fd) {
  if (err_ >= 0) ::close(err_);
  err_ = fd;
}

Result<ChildExit> LongRunningChild::wait() {
  if (pid_ <= 0) return LauncherError::from_errno(ECHILD);
  // Once the child has ended a helper it left may hold a pipe open forever,
  // so the drain ends with the child, not with the pipes.
  int pipes[2] = {out_, err_};
  drain_pipes(pipes, DrainEnd{-1, [this] { return child_has_ended(pid_); }});
  out_ = pipes[0];
  err_ = pipes[1];
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, 0);
    if (done == pid_) break;
    if (done < 0 && errno == EINTR) continue;
    return LauncherError::from_errno(errno);
  }
  pid_ = -1;
  for (int* fd : {&out_, &err_}) {
    if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }
  return ChildExit{exit_code_of(status), signal_of(status)};
}

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const CaptureLimits& limits, const std::filesystem::path& working_dir) {
  Pipe out, err;
  if (!out.ok() || !err.ok()) return LauncherError::from_errno(errno);

  ZL_TRY(const pid_t pid, spawn_piped(program, args, working_dir, limits.environment, false, out, err));

  const Clock::time_point deadline = Clock::now() + limits.time_limit;
  CapturedRun run;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // Checked before every wait, so a child that writes without pause is still stopped.
    if (Clock::now() >= deadline) {
      run.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out.read_end, POLLIN, 0};
    if (err_open) fds[count++] = {err.read_end, POLLIN, 0};
    const int ready = ::poll(fds, count, remaining_ms(deadline));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool is_out = fds[i].fd == out.read_end;
      if (!drain(fds[i].fd, is_out ? run.out : run.err, limits.output_cap, limits.keep_tail)) {
        (is_out ? out_open : err_open) = false;
      }
    }
  }

  if (limits.keep_tail) {
    keep_last(run.out, limits.output_cap);
    keep_last(run.err, limits.output_cap);
  }

  // Both outputs have ended; the child may still be on its way out.
  int status = 0;
  while (!run.timed_out) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.exit_code = exit_code_of(status);
      return run;
    }
    if (done < 0 && errno != EINTR) return run;
    if (Clock::now() >= deadline) {
      run.timed_out = true;
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

void drain_pipes(std::span<int> pipes, const DrainEnd& end,
                 const std::function<void(std::size_t, std::string_view)>& take) {
  constexpr std::size_t kMostPipes = 2;
  constexpr int kEndCheckMs = 200;
  constexpr int kLastReads = 16;  // per pipe once the drain has ended: a helper may write forever
  pipes = pipes.first(std::min(pipes.size(), kMostPipes));
  // Nothing here allocates: a reader that failed for want of memory still drains through it.
  char buffer[8192];
  const auto read_from = [&](std::size_t i) {
    for (;;) {
      const ssize_t n = ::read(pipes[i], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        if (take) take(i, std::string_view(buffer, static_cast<std::size_t>(n)));
        return;
      }
      ::close(std::exchange(pipes[i], -1));  // its end, or a read that failed
      return;
    }
  };
  const auto any_open = [&] { return std::any_of(pipes.begin(), pipes.end(), [](int fd) { return fd >= 0; }); };
  for (;;) {
    if (!any_open()) return;
    if (end.ended && end.ended()) break;
    pollfd fds[kMostPipes + 1];
    nfds_t count = 0;
    for (const int fd : pipes) fds[count++] = {fd, POLLIN, 0};  // a closed one (-1) is skipped
    fds[count++] = {end.wake_fd, POLLIN, 0};
    const int ready = ::poll(fds, count, end.ended ? kEndCheckMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[count - 1].revents) break;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      if (pipes[i] >= 0 && fds[i].revents) read_from(i);
    }
  }
  // Ended: what the pipes hold now, and no more.
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    for (int k = 0; k < kLastReads && pipes[i] >= 0; ++k) {
      pollfd now{pipes[i], POLLIN, 0};
      if (::poll(&now, 1, 0) <= 0 || now.revents == 0) break;
      read_from(i);
    }
  }
}

bool child_has_ended(pid_t pid) {
  if (pid <= 0) return false;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return errno == ECHILD;
  }
}

}  // namespace zl::platform
