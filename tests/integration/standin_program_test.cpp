// The stand-in as a program: it generates its fixture tree, serves it, and
// the launcher installs from it through the endpoints file it writes.
#include <gtest/gtest.h>

#include "core/install.hpp"
#include "standin/fixture_tree.hpp"
#include "standin/server.hpp"
#include "standin/standin_process.hpp"
#include "support/install_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/window_log.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;

// A Linux machine with no Java of its own: the install brings the managed runtime.
InstallHost linux_host_without_java(const fs::path& dir) {
  InstallHost host;
  host.rules = RuleHost{os::linux_identity(), "6.1.0"};
  host.java.runtime_platform = "linux";
  host.java.places.path = (dir / "no-java").string();
  return host;
}

TEST(StandinProgram, GeneratesServesAndCounts) {
  testing::TempDir dir;
  standin::generate_fixtures(ZL_STANDIN_PATH, dir / "tree", {"--assets", "12", "--large-assets", "1"});
  EXPECT_TRUE(fs::is_regular_file(dir / "tree/vendorMeta/mc/game/version_manifest_v2.json"));
  EXPECT_TRUE(fs::is_regular_file(dir / "tree/forgeMaven/net/minecraftforge/forge/1.20.1-47.2.0/"
                                        "forge-1.20.1-47.2.0-installer.jar.sha1"));

  standin::StandinProcess standin(ZL_STANDIN_PATH, dir / "tree", dir / "endpoints.json");
  auto endpoints = endpoints_from_file(dir / "endpoints.json");
  ASSERT_TRUE(endpoints.ok()) << endpoints.error().display();
  EXPECT_EQ(endpoints->vendor_libraries, standin.origin() + "/vendorLibraries");
  EXPECT_EQ(endpoints->neoforge_maven, standin.origin() + "/neoforgeMaven");

  const InstallHost host = linux_host_without_java(dir.path());
  testing::WindowLog window;
  InstallReporter reporter(window.app(), testing::stepping_clock());
  const LauncherPaths paths = testing::layout_under(dir / "Zarvo");
  const http::Client client = testing::loopback_client();
  auto plan = install_for_launch(std::nullopt, std::nullopt, "1.20.1", client, *endpoints, paths, reporter,
                                 LoaderKind::Vanilla, host);
  ASSERT_TRUE(plan.ok()) << plan.error().display();
  EXPECT_EQ(plan->java.path, (paths.root / "runtime/java-runtime-gamma/bin/java").string());
  const auto cold = standin.counts();
  EXPECT_GT(cold.requests, 12u + 6u);
  EXPECT_LE(cold.connections, 16u);  // one pool, reused from step to step

  standin.clear_counts();
  auto warm = install_for_launch(std::nullopt, std::nullopt, "1.20.1", client, *endpoints, paths, reporter,
                                 LoaderKind::Vanilla, host);
  ASSERT_TRUE(warm.ok()) << warm.error().display();
  EXPECT_EQ(standin.counts().requests, 1u);  // the runtime index
  EXPECT_EQ(standin.stop(), 0);
}

// The demo session (scripts/standin_session.sh) starts the stand-in afresh
// each time, while the launcher keeps what it installed, loader profiles with
// their download addresses among it. With the session's port file the
// stand-in keeps its address, so after two restarts a removed libraries
// folder still downloads.
TEST(StandinProgram, KeepsItsAddressAcrossRestartsSoWhatTheLauncherStoredStillDownloads) {
  testing::TempDir dir;
  const fs::path port_file = dir / "vendor-port";
  const InstallHost host = linux_host_without_java(dir.path());
  testing::WindowLog window;
  InstallReporter reporter(window.app(), testing::stepping_clock());
  const LauncherPaths paths = testing::layout_under(dir / "Zarvo");
  const http::Client client = testing::loopback_client();

  std::string first_origin;
  for (int start = 0; start < 3; ++start) {
    // Made afresh each run, as the session does.
    fs::remove_all(dir / "tree");
    standin::generate_fixtures(ZL_STANDIN_PATH, dir / "tree");
    standin::StandinProcess standin(ZL_STANDIN_PATH, dir / "tree", dir / "endpoints.json",
                                    {"--port-file", port_file.string()});
    if (start == 0) first_origin = standin.origin();
    EXPECT_EQ(standin.origin(), first_origin) << "start " << start;
    auto endpoints = endpoints_from_file(dir / "endpoints.json");
    ASSERT_TRUE(endpoints.ok()) << endpoints.error().display();
    // As the player did: the libraries removed, then PLAY again.
    fs::remove_all(paths.libraries);
    auto plan = install_for_launch(std::string(standin::kDemoFabricVersion), std::nullopt, standin::kDemoGameVersion,
                                   client, *endpoints, paths, reporter, LoaderKind::Fabric, host);
    ASSERT_TRUE(plan.ok()) << "start " << start << ": " << plan.error().display();
    EXPECT_EQ(standin.stop(), 0);
  }

  // Its port taken by another program: it does not start elsewhere, where nothing stored would reach it.
  const int kept = std::stoi(testing::read_file(port_file));
  standin::Server holder(kept);
  EXPECT_THROW(standin::StandinProcess(ZL_STANDIN_PATH, dir / "tree", dir / "endpoints.json",
                                       {"--port-file", port_file.string()}),
               std::runtime_error);
}

}  // namespace
}  // namespace zl::core
