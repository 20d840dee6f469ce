// The self-update of a real launcher: the built launcher, copied into an
// install folder of its own, starts on a private desktop, finds a newer
// release on a loopback update server, installs its signed package over
// itself and starts the new executable in its place.
#include <gtest/gtest.h>

#include <fstream>

#include "core/update/client.hpp"
#include "core/update/release.hpp"
#include "harness/desktop.hpp"
#include "harness/process.hpp"
#include "harness/standins.hpp"
#include "platform/os.hpp"
#include "standin/server.hpp"
#include "standin/update_server.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The new launcher leaves a mark naming how it was started, then ends.
constexpr const char* kNewLauncher = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$HOME/new-launcher-started\"\n";

TEST(SelfUpdateTest, ARealLauncherInstallsTheSignedPackageAndStartsTheNewExecutable) {
  Desktop desktop;
  testing::TempDir dir;
  fs::create_directory(dir / "key");
  const standin::SigningKey key = standin::make_signing_key(dir / "key");

  const fs::path folder = dir / "Zarvo Launcher";
  const fs::path exe = folder / "zarvo-launcher";
  fs::create_directory(folder);
  fs::copy_file(kStandinLauncher, exe);
  fs::permissions(exe, fs::perms(0755));

  standin::Server server;
  const os::OsIdentity os = os::this_os();
  const std::string platform = update::platform_key(update::update_target(os), os.arch);
  const std::string package = standin::make_package({{"zarvo-launcher", kNewLauncher}});
  const std::string package_path =
      standin::publish_release(server, "9.9.9", platform, package, standin::sign(key, package));

  const fs::path endpoints = dir / "endpoints.json";
  std::ofstream(endpoints) << R"({"backend": ")" << server.origin() << R"(", "allowLoopbackHttp": true})";
  Environment env = desktop.environment();
  env["ZARVO_ENDPOINTS_FILE"] = endpoints.string();
  env["ZARVO_TEST_UPDATE_PUBLIC_KEY"] = key.public_key_base64();

  Process launcher({exe.string(), "--automation"}, env);
  const auto status = launcher.wait_exit(120s);
  ASSERT_TRUE(status.has_value()) << "the launcher neither restarted nor ended; requests: "
                                  << server.request_count(package_path);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(server.request_count(package_path), 1u);

  // The installed executable ran, from the install folder, with the first one's command line.
  const fs::path mark = desktop.home() / "new-launcher-started";
  ASSERT_TRUE(fs::exists(mark)) << "the new executable did not start";
  EXPECT_EQ(testing::read_file(mark), exe.string() + "\n--automation\n");
  EXPECT_EQ(testing::read_file(exe), kNewLauncher);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"zarvo-launcher"});
}

}  // namespace
}  // namespace zl::e2e
