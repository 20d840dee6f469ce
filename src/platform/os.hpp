// Host facts: what the launcher needs to know about the machine it runs on.
// The names come in a record so callers (version rules, natives, the start
// line) can be handed the macOS facts in tests on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::os {

struct OsIdentity {
  std::string rule_os_name;   // OS name in version rules and natives keys: "linux", "osx"
  std::string short_name;     // OS name in the launcher's start line: "linux", "macos"
  std::string type_name;      // OS type name in the launch console line: "Linux", "macOS"
  std::string arch;           // processor architecture: "x86_64", "aarch64", "arm64"
  std::vector<std::string> rule_arch_names;  // architectures an `os.arch` rule matches
};

// The identities of the two platforms, for the build's processor.
OsIdentity linux_identity();
OsIdentity macos_identity();
// The identity of the platform this build runs on.
OsIdentity this_os();

// The operating system's version text: the kernel release on Linux
// ("6.1.0-18-amd64"), the product version on macOS ("14.4.1"). Empty when
// the system does not say.
std::string os_version();

// Logical processors available to this process (at least 1).
unsigned cpu_count();

// A fresh reading of the total physical memory in bytes; 0 when unreadable.
std::uint64_t total_memory_bytes();

// Bytes as whole MiB (shift right by 20), saturated at the 32-bit maximum.
std::uint32_t mib_saturated(std::uint64_t bytes);

}  // namespace zl::os
