// An install killed with SIGKILL part-way leaves its temporary files behind;
// the next run removes them, finishes, and every stored file is whole.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/install/install_assets.hpp"
#include "platform/digests.hpp"
#include "standin/resources.hpp"
#include "support/install_fixture.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRootVariable = "ZL_KILLED_INSTALL_ROOT";
constexpr const char* kOriginVariable = "ZL_KILLED_INSTALL_ORIGIN";
constexpr const char* kVersionVariable = "ZL_KILLED_INSTALL_VERSION";

// Serves both sides of the test: the child calls it to be killed, and the parent calls it again
// for the run that has to recover. The pause handed to install_assets does nothing, so waits
// between attempts cost no time. A version text that does not parse returns its error before a
// request is made.
Result<AssetStep> run_install(const fs::path& root, const std::string& origin, const std::string& version_text) {
  auto version = parse_version_json(version_text);
  if (!version) return std::move(version).error();
  Endpoints endpoints;
  endpoints.vendor_meta = endpoints.vendor_launcher_meta = endpoints.vendor_libraries = endpoints.vendor_resources =
      origin;
  endpoints.allow_loopback_http = true;
  testing::ProgressLog progress;
  InstallReporter reporter(progress.app(), testing::stepping_clock());
  return install_assets(*version, testing::layout_under(root), testing::loopback_client(), endpoints, reporter,
                        [](std::chrono::milliseconds) {});
}

// The install the parent kills: a process of its own (this test program run
// again for this one case), so nothing but the install runs in it.
TEST(KilledInstallChild, DISABLED_Installs) {
  const char* root = std::getenv(kRootVariable);
  const char* origin = std::getenv(kOriginVariable);
  const char* version = std::getenv(kVersionVariable);
  // The DISABLED_ prefix keeps this case out of ordinary runs. If somebody runs disabled tests by
  // hand, the missing variables turn it into a skip.
  if (!root || !origin || !version) GTEST_SKIP() << "run only by KilledInstall";
  (void)run_install(root, origin, version);
}

// Starts this same program again with the three variables added to a copy of the environment, so
// the parent's own environment stays unchanged. Returns the child's pid, or -1 if it could not be
// started.
pid_t start_child(const fs::path& root, const std::string& origin, const std::string& version) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kRootVariable) + "=" + root.string());
  env.push_back(std::string(kOriginVariable) + "=" + origin);
  env.push_back(std::string(kVersionVariable) + "=" + version);
  std::vector<char*> envp;
  // The pointers are taken only after the last push_back on env. A later one could move the
  // strings and leave envp pointing at freed memory.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // On Linux this link names the running executable, so the child is the same build as the parent.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=KilledInstallChild.DISABLED_Installs";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Waits for `ready`, giving a loaded machine plenty of time.
template <typename Ready>
bool await(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  // The condition is tested before the clock, so one that already holds returns true without
  // sleeping.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The parameter is an index into the generated asset list and must stay below its size.
class KilledInstall : public ::testing::TestWithParam<size_t> {};

TEST_P(KilledInstall, TheNextRunRemovesTheLeftoversAndEndsWhole) {
  standin::Server server;
  standin::Resources resources{server};
  testing::TempDir dir;
  const auto files = standin::realistic_assets(60, 2, 11);
  const auto ref = resources.publish_index("killed", files);
  const std::string version = nlohmann::ordered_json{{"id", "1.20.1"}, {"assetIndex", ref}}.dump();
  // The chosen object stalls after its headers: the child has its temporary
  // file open when it is killed.
  const std::string hash = standin::object_hash(files[GetParam()]);
  const std::string stalled = standin::Resources::object_path(hash);
  server.fault(stalled, {.kind = standin::Fault::Kind::Stall, .stall = 120s, .times = 1});

  const pid_t child = start_child(dir.path(), server.origin(), version);
  // This has to stop the test on -1: kill with pid -1 would signal every process the user is
  // allowed to signal.
  ASSERT_GT(child, 0);
  // The result is only stored here and asserted after waitpid, so a timeout still kills and reaps
  // the child. The 120 s stall outlasts the 60 s wait.
  const bool stalled_mid_file = await([&] {
    for (const auto& part : testing::part_files(dir.path())) {
      if (part.filename().string().starts_with("." + hash)) return true;
    }
    return false;
  });
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(stalled_mid_file);
  // Proves that the child was still running when the signal came and had not ended by itself.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(testing::part_files(dir.path()).empty()) << "the killed run left nothing to clean";

  server.clear_fault(stalled);
  auto again = run_install(dir.path(), server.origin(), version);
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_TRUE(testing::part_files(dir.path()).empty());
  size_t stored = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "assets" / "objects")) {
    if (!e.is_regular_file()) continue;
    ++stored;
    // Objects are stored under their SHA-1, so a truncated file would not match its own name.
    EXPECT_EQ(hash::sha1_hex(testing::read_file(e.path())), e.path().filename().string()) << e.path();
  }
  // Checking the hashes alone would miss an object that was never stored; the count catches that.
  EXPECT_EQ(stored, files.size());
}

// Killed at the first object, in the middle, and at the last.
INSTANTIATE_TEST_SUITE_P(Moments, KilledInstall, ::testing::Values(0u, 30u, 59u));

}  // namespace
}  // namespace zl::core
