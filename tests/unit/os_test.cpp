/*
 * Checks the facts about the host that the program reads: memory in MiB, system names,
 * architecture, version and processor count. Fixed values test the conversion, while real readings
 * are compared with what Linux reports under /proc.
 */
#include "platform/os.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/system.hpp"

namespace zl {
namespace {

TEST(OsTest, MemoryInMebibytes) {
  struct Case {
    uint64_t bytes;
    uint32_t mib;
  };
  const Case cases[] = {
      {0, 0},
      {(1u << 20) - 1, 0},  // rounds down
      {1u << 20, 1},
      {16ull << 30, 16384},
      {(16ull << 30) + (1u << 20) - 1, 16384},
      {0xFFFFFFFFull << 20, 0xFFFFFFFFu},          // the largest exact answer
      {(0xFFFFFFFFull << 20) + (1u << 20), 0xFFFFFFFFu},  // one MiB more saturates
      {UINT64_MAX, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // The same number goes through the conversion itself and through the command, whose memory
    // reader is replaced by a lambda.
    EXPECT_EQ(os::mib_saturated(c.bytes), c.mib) << c.bytes;
    auto answer = get_system_ram_mb([&] { return c.bytes; });
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, nlohmann::json(c.mib)) << c.bytes;
  }
}

TEST(OsTest, MemoryIsReadOnEveryCall) {
  // The lambda holds a reference, so the second call sees the new value; an answer kept from the
  // first call would still be 8192.
  uint64_t installed = 8ull << 30;
  const auto reading = [&] { return installed; };
  EXPECT_EQ(*get_system_ram_mb(reading), nlohmann::json(8192));
  installed = 32ull << 30;  // e.g. memory added to a virtual machine
  EXPECT_EQ(*get_system_ram_mb(reading), nlohmann::json(32768));
}

TEST(OsTest, RealMemoryAgreesWithProcMeminfo) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  uint64_t kib = 0;
  // Reads name, number and unit in turn and stops with key and kib still holding the wanted entry.
  // The check after the loop catches a file that ended without it.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemTotal:") break;
  }
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(os::total_memory_bytes(), kib * 1024);
  EXPECT_EQ(*get_system_ram_mb(), nlohmann::json(os::mib_saturated(kib * 1024)));
}

TEST(OsTest, HostFacts) {
  const auto here = os::this_os();
  EXPECT_EQ(here.rule_os_name, "linux");
  EXPECT_EQ(here.short_name, "linux");
  const auto mac = os::macos_identity();
  // Rules say "osx" where the short name is "macos", so the two must not be swapped.
  EXPECT_EQ(mac.rule_os_name, "osx");
  EXPECT_EQ(mac.short_name, "macos");
#if defined(__x86_64__)
  EXPECT_EQ(here.arch, "x86_64");
  EXPECT_EQ(mac.arch, "x86_64");
  EXPECT_EQ(here.rule_arch_names, (std::vector<std::string>{"x86_64", "x64", "amd64"}));
#endif

  std::ifstream release_file("/proc/sys/kernel/osrelease");
  std::string release;
  std::getline(release_file, release);
  EXPECT_EQ(os::os_version(), release);
  EXPECT_GE(os::cpu_count(), 1u);
}

}  // namespace
}  // namespace zl
