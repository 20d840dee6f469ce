// What the launcher may learn about another process, and the one way it
// signals one: a process id alone names whoever holds that number now, so a
// process is identified by its id together with its start time and the boot
// it belongs to, and is signalled only while both still match.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zl::process {

// The start time of a process in the kernel's own unit: clock ticks since
// boot on Linux (field 22 of /proc/<pid>/stat), microseconds since the epoch
// on macOS. Only ever compared with another reading of the same machine.
using StartTime = uint64_t;

// A process id that may be handed to the kernel: 2 to 2^31-1 and not this
// process. 0, 1, negative values after conversion (4294967295 is -1, "every
// process") and our own id name no game.
std::optional<pid_t> validated_pid(uint64_t pid, pid_t own_pid);
std::optional<pid_t> validated_pid(uint64_t pid);

// The start time in one /proc/<pid>/stat line; none when the line has no
// such field. The command name in parentheses may itself hold blanks and ')'.
std::optional<StartTime> start_time_from_stat(std::string_view stat);

// Whether a process of that id exists and this user may signal it (kill(pid, 0)).
bool process_exists(pid_t pid);

// The start time of the process now holding `pid`; none when there is none
// or it cannot be read.
std::optional<StartTime> process_start_time(pid_t pid);

// The identity of the current boot (/proc/sys/kernel/random/boot_id on
// Linux, kern.bootsessionuuid on macOS); none when it cannot be read.
std::optional<std::string> boot_id();

enum class SignalOutcome {
  Sent,      // the process with that start time received the signal
  Gone,      // no process of that id, or it is another process now
  Refused,   // the process exists but this user may not signal it
  Failed,    // the attempt itself failed (see `error`)
};

struct SignalResult {
  SignalOutcome outcome = SignalOutcome::Failed;
  int error = 0;  // errno when Failed
};

// Sends `signal` to `pid` only when that process still has `expected_start`.
// On Linux the check and the signal go through one pidfd, so a process that
// ends in between is never mistaken for a newcomer with the same id.
// `pid` must come from validated_pid.
SignalResult signal_if_same_process(pid_t pid, StartTime expected_start, int signal);

}  // namespace zl::process
