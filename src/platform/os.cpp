/*
 * Reads the platform's names, version text, processor count and memory size, with the branches for
 * system and processor chosen at compile time. Nothing is kept between calls, so each one asks the
 * system again. A failed reading comes back as empty text, 0 bytes or a count of 1, not as an
 * error.
 */
#include "platform/os.hpp"

#include <limits>
#include <thread>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#else
#include <sched.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#endif

namespace zl::os {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kLinuxArch = "x86_64";
constexpr const char* kMacArch = "x86_64";
// Returned by value: callers may run while other files' globals are still being set up.
std::vector<std::string> rule_arch_names() { return {"x86_64", "x64", "amd64"}; }
#elif defined(__aarch64__)
// The two systems name this same processor differently, so each identity carries its own word.
constexpr const char* kLinuxArch = "aarch64";
constexpr const char* kMacArch = "arm64";
std::vector<std::string> rule_arch_names() { return {"arm64", "aarch64"}; }
#else
#error "unsupported processor architecture"
#endif

#if defined(__APPLE__)
std::string sysctl_text(const char* name) {
  size_t size = 0;
  // The call without a buffer asks for the length; the second one fills the text and updates
  // `size` to what was written.
  if (sysctlbyname(name, nullptr, &size, nullptr, 0) != 0 || size == 0) return {};
  std::string out(size, '\0');
  if (sysctlbyname(name, out.data(), &size, nullptr, 0) != 0) return {};
  out.resize(size);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}
#endif

}  // namespace

OsIdentity linux_identity() { return {"linux", "linux", "Linux", kLinuxArch, rule_arch_names()}; }

OsIdentity macos_identity() { return {"osx", "macos", "macOS", kMacArch, rule_arch_names()}; }

OsIdentity this_os() {
#if defined(__APPLE__)
  return macos_identity();
#else
  return linux_identity();
#endif
}

std::string os_version() {
#if defined(__APPLE__)
  return sysctl_text("kern.osproductversion");
#else
  utsname u{};
  if (uname(&u) != 0) return {};
  return u.release;
#endif
}

unsigned cpu_count() {
#if !defined(__APPLE__)
  // The affinity mask honours CPU sets the process was confined to.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    // When the call fails, for instance because the kernel's mask is larger than cpu_set_t, the
    // count below is used instead.
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 for "unknown".
  return n > 0 ? n : 1;
}

std::uint64_t total_memory_bytes() {
#if defined(__APPLE__)
  std::uint64_t bytes = 0;
  size_t size = sizeof bytes;
  if (sysctlbyname("hw.memsize", &bytes, &size, nullptr, 0) != 0) return 0;
  return bytes;
#else
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes; widening it first keeps the product from overflowing
  // 32 bits.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
#endif
}

std::uint32_t mib_saturated(std::uint64_t bytes) {
  const std::uint64_t mib = bytes >> 20;
  // The cap matters from 2^52 bytes on: that is 2^32 MiB, which the plain cast would turn into 0.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(mib > kMax ? kMax : mib);
}

}  // namespace zl::os
