/*
 * Checks whether a process id still names the process a caller once recorded, and signals it if
 * so. On Linux the facts come from small files under /proc and the signal normally goes through a
 * pidfd; on macOS they come from system calls and the signal from kill(2). Both signalling paths
 * take a fresh start time and compare it with the expected one before sending. Facts that cannot
 * be read come back as none, and the result of a signal as a SignalOutcome.
 */
#include "platform/process_facts.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <algorithm>
#include <string_view>

#if defined(__APPLE__)
#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>
#else
#include <sys/syscall.h>
#endif

namespace zl::process {

namespace {

// Reads a small pseudo-file whole; none when it cannot be opened or read.
std::optional<std::string> read_small_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[1024];
  for (;;) {
    // One read may return just part of the content, so the loop goes on until a read gives 0
    // bytes.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    // The cap is tested after appending, and a longer file comes back cut short, not as none.
    if (out.size() > 64 * 1024) break;  // these files are a few hundred bytes
  }
  ::close(fd);
  return out;
}

#if !defined(__APPLE__)

// Called by number, so no wrapper from the C library is needed; a failure is still -1 with errno
// set.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

#endif

SignalResult from_kill_errno(int err) {
  if (err == ESRCH) return {SignalOutcome::Gone, 0};
  if (err == EPERM) return {SignalOutcome::Refused, 0};
  return {SignalOutcome::Failed, err};
}

// Where no pidfd exists: check, then kill(2). A process that ends and whose
// id is taken again between the two calls is the remaining (tiny) window.
SignalResult check_then_kill(pid_t pid, StartTime expected_start, int signal) {
  const auto start = process_start_time(pid);
  // An unreadable start time counts as Gone as well: without proof of identity nothing is sent.
  if (!start || *start != expected_start) return {SignalOutcome::Gone, 0};
  if (::kill(pid, signal) == 0) return {SignalOutcome::Sent, 0};
  return from_kill_errno(errno);
}

}  // namespace

std::optional<StartTime> start_time_from_stat(std::string_view stat) {
  // The last ')' ends the command name whatever the name holds: "7 (a) b) S 1" leaves " S 1", so
  // the first field parsed is number 3.
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // The fields after the ')' are 3, 4, ...; the start time is field 22.
  for (int field = 3; field <= 22; ++field) {
    const size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    // The last field may run to the end of the text, where the search gives npos; the minimum
    // turns that into the remaining length.
    const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    if (field == 22) {
      const std::string_view digits = rest.substr(0, end);
      if (digits.empty()) return std::nullopt;
      StartTime value = 0;
      for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<StartTime>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits,
        // giving exactly UINT64_MAX, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
      }
      return value;
    }
    // A line that ends before field 22 has no start time.
    if (end < rest.size() && rest[end] == '\n') return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<pid_t> validated_pid(uint64_t pid, pid_t own_pid) {
  // The range is checked in 64 bits, before narrowing: 4294967298 would otherwise become process
  // 2.
  if (pid < 2 || pid > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
  const auto candidate = static_cast<pid_t>(pid);
  if (candidate == own_pid) return std::nullopt;
  return candidate;
}

std::optional<pid_t> validated_pid(uint64_t pid) { return validated_pid(pid, ::getpid()); }

// kill(2) takes 0 and negative numbers as process groups, so they are ruled out first. A zombie
// still counts as existing.
bool process_exists(pid_t pid) {
  // EPERM: a process of another user, which no game of ours is.
  return pid > 0 && ::kill(pid, 0) == 0;
}

std::optional<StartTime> process_start_time(pid_t pid) {
  if (pid <= 0) return std::nullopt;
#if defined(__APPLE__)
  proc_bsdinfo info{};
  // The call returns the number of bytes it filled in; anything but the full record is treated as
  // unreadable.
  if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info)) {
    return std::nullopt;
  }
  // Seconds and microseconds become one number: 12 s and 34 µs give 12000034.
  return static_cast<StartTime>(info.pbi_start_tvsec) * 1'000'000u + static_cast<StartTime>(info.pbi_start_tvusec);
#else
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const auto stat = read_small_file(path.c_str());
  if (!stat) return std::nullopt;
  return start_time_from_stat(*stat);
#endif
}

std::optional<std::string> boot_id() {
#if defined(__APPLE__)
  char buffer[128] = {};
  size_t size = sizeof buffer - 1;
  if (sysctlbyname("kern.bootsessionuuid", buffer, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
  std::string id(buffer, size);
#else
  auto read = read_small_file("/proc/sys/kernel/random/boot_id");
  if (!read) return std::nullopt;
  std::string id = std::move(*read);
#endif
  while (!id.empty() && (id.back() == '\n' || id.back() == '\0' || id.back() == ' ')) id.pop_back();
  if (id.empty()) return std::nullopt;
  return id;
}

SignalResult signal_if_same_process(pid_t pid, StartTime expected_start, int signal) {
  if (pid <= 0) return {SignalOutcome::Gone, 0};
#if defined(__APPLE__)
  return check_then_kill(pid, expected_start, signal);
#else
  const int fd = pidfd_open(pid);
  if (fd < 0) {
    // errno is copied at once, before another call can change it.
    const int err = errno;
    // A kernel without pidfds answers ENOSYS, and the plain check and kill take over.
    if (err == ENOSYS) return check_then_kill(pid, expected_start, signal);
    if (err == ESRCH) return {SignalOutcome::Gone, 0};
    return {SignalOutcome::Failed, err};
  }
  // The pidfd pins the process it was opened for: if /proc still shows the
  // expected start time now, the signal below reaches that process or nobody.
  const auto start = process_start_time(pid);
  if (!start || *start != expected_start) {
    ::close(fd);
    return {SignalOutcome::Gone, 0};
  }
  SignalResult result{SignalOutcome::Sent, 0};
  if (pidfd_send_signal(fd, signal) != 0) {
    const int err = errno;
    // Sending can lack kernel support on its own, so the same fallback applies here. Other errors
    // are mapped as for kill(2): ESRCH means the process ended after the check.
    result = err == ENOSYS ? check_then_kill(pid, expected_start, signal) : from_kill_errno(err);
  }
  ::close(fd);
  return result;
#endif
}

}  // namespace zl::process
