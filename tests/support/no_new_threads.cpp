/*
 * Takes away what would exempt the process from the per-user process limit, sets that limit to
 * one, then tries a thread to see whether it holds.
 */
#include "support/no_new_threads.hpp"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace zl::testing {

namespace {

constexpr uid_t kNobody = 65534;

// The limit never holds for root, nor for a process with either right.
bool give_up_rights_over_the_limit() {
  // The kernel counts processes by real user id, so that one changes while the effective id stays.
  if (getuid() == 0 && setresuid(kNobody, geteuid(), geteuid()) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The rights are bits 24 and 21, both in data[0].
  for (const int cap : {CAP_SYS_RESOURCE, CAP_SYS_ADMIN}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool forbid_new_threads() {
  const rlimit one{1, 1};
  if (!give_up_rights_over_the_limit() || setrlimit(RLIMIT_NPROC, &one) != 0) return false;
  try {
    // A refused thread makes the constructor throw; one that starts is joined and means failure.
    std::thread([] {}).join();
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace zl::testing
