// The stand-in as a program: it generates its fixture tree, serves it, and
// the launcher installs from it through the endpoints file it writes.
#include <gtest/gtest.h>

#include <fstream>

#include "core/install.hpp"
#include "platform/child_process.hpp"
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

// The ports the system hands to outgoing connections.
std::pair<int, int> outgoing_port_range() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  in >> low >> high;
  return {low, high};
}

int port_of(const std::string& origin) { return std::stoi(origin.substr(origin.rfind(':') + 1)); }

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
    if (start == 0) {
      first_origin = standin.origin();
      // Outside the range of outgoing connections, so no connection of another program holds it.
      const auto [low, high] = outgoing_port_range();
      ASSERT_GT(low, 0);
      const int kept = port_of(first_origin);
      EXPECT_TRUE(kept < low || kept > high) << kept << " in " << low << "-" << high;
      EXPECT_NE(kept, 8080);
      EXPECT_EQ(testing::read_file(port_file), std::to_string(kept) + "\n");
    }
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

  // Its port taken by a program listening there: it does not start elsewhere, where nothing stored would
  // reach it, and says in one line which port and what to do.
  const int kept = std::stoi(testing::read_file(port_file));
  standin::Server holder(kept);
  auto refused = platform::run_captured(
      ZL_STANDIN_PATH,
      {"--fixtures", (dir / "tree").string(), "--endpoints-out", (dir / "endpoints.json").string(), "--port-file",
       port_file.string()},
      platform::CaptureLimits{});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->exit_code, 1);
  EXPECT_EQ(refused->out, "");
  EXPECT_EQ(refused->err, "zl-standin: port " + std::to_string(kept) + " (kept in " + port_file.string() +
                              ") is taken by another program: end that program, or delete " + port_file.string() +
                              " to take another port\n");
}

// A port kept by an earlier build, taken from the range of outgoing
// connections (where any connection may hold it), is replaced by one outside
// it, which is kept from then on.
TEST(StandinProgram, AKeptPortAmongThoseOfOutgoingConnectionsIsReplaced) {
  testing::TempDir dir;
  const fs::path port_file = dir / "vendor-port";
  const auto [low, high] = outgoing_port_range();
  ASSERT_GT(low, 0);
  testing::write_file(port_file, std::to_string(low + (high - low) / 2) + "\n");
  standin::generate_fixtures(ZL_STANDIN_PATH, dir / "tree");
  int replaced = 0;
  {
    standin::StandinProcess standin(ZL_STANDIN_PATH, dir / "tree", dir / "endpoints.json",
                                    {"--port-file", port_file.string()});
    replaced = port_of(standin.origin());
    EXPECT_TRUE(replaced < low || replaced > high) << replaced;
    EXPECT_NE(replaced, 8080);
    EXPECT_EQ(testing::read_file(port_file), std::to_string(replaced) + "\n");
    EXPECT_EQ(standin.stop(), 0);
  }
  standin::StandinProcess again(ZL_STANDIN_PATH, dir / "tree", dir / "endpoints.json",
                                {"--port-file", port_file.string()});
  EXPECT_EQ(port_of(again.origin()), replaced);
}

}  // namespace
}  // namespace zl::core
