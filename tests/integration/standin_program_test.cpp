// The stand-in as a program: it generates its fixture tree, serves it, and
// the launcher installs from it through the endpoints file it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/install/install.hpp"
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

// One start of zl-standin with a port file, its input at its end so it stops
// once it is ready; with `outgoing_ports`, the file that gives it the range
// of outgoing connections.
struct StandinStart {
  int exit_code = -1;
  std::string origin;  // of its "ready" line
  std::string err;
};

StandinStart start_once(const fs::path& dir, const fs::path& port_file, const std::optional<fs::path>& outgoing_ports) {
  std::vector<std::string> args = {"--fixtures", (dir / "tree").string(), "--endpoints-out",
                                   (dir / "endpoints.json").string(), "--port-file", port_file.string()};
  if (outgoing_ports) args.insert(args.end(), {"--outgoing-ports", outgoing_ports->string()});
  platform::CaptureLimits limits;
  limits.time_limit = std::chrono::seconds(60);
  auto ran = platform::run_captured(ZL_STANDIN_PATH, args, limits);
  StandinStart start;
  if (!ran.ok()) return start;
  start.exit_code = ran->exit_code.value_or(-1);
  start.err = ran->err;
  if (ran->out.starts_with("ready ")) start.origin = ran->out.substr(6, ran->out.find('\n') - 6);
  return start;
}

// Where every port a program may listen on belongs to outgoing connections,
// no fitter port exists: the port the stand-in took is kept across starts, so
// its address and the version files that name it stay good. Taken by another
// program, it is refused as a fit kept port is.
TEST(StandinProgram, WithEveryPortAmongThoseOfOutgoingConnectionsItKeepsThePortItTook) {
  testing::TempDir dir;
  const fs::path port_file = dir / "vendor-port";
  const fs::path every_port = dir / "ip_local_port_range";
  testing::write_file(every_port, "1024\t65535\n");
  standin::generate_fixtures(ZL_STANDIN_PATH, dir / "tree");

  const StandinStart first = start_once(dir.path(), port_file, every_port);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err,
            "zl-standin: no free port outside 1024-65535 (the ports of outgoing connections); keeping one from that range\n");
  const int kept = port_of(first.origin);
  EXPECT_EQ(testing::read_file(port_file), std::to_string(kept) + "\n");

  const StandinStart second = start_once(dir.path(), port_file, every_port);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.origin, first.origin);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(testing::read_file(port_file), std::to_string(kept) + "\n");
  {
    // As the session starts it, serving until its input closes.
    standin::StandinProcess third(ZL_STANDIN_PATH, dir / "tree", dir / "endpoints.json",
                                  {"--port-file", port_file.string(), "--outgoing-ports", every_port.string()});
    EXPECT_EQ(third.origin(), first.origin);
    EXPECT_EQ(third.stop(), 0);
  }

  standin::Server holder(kept);
  const StandinStart refused = start_once(dir.path(), port_file, every_port);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.origin, "");
  EXPECT_EQ(refused.err, "zl-standin: port " + std::to_string(kept) + " (kept in " + port_file.string() +
                             ") is taken by another program: end that program, or delete " + port_file.string() +
                             " to take another port\n");
  EXPECT_EQ(testing::read_file(port_file), std::to_string(kept) + "\n");
}

// A kept port that is replaced says why, in the words of that port: the fake
// back end's 8080, a port below 1024, one of outgoing connections. With no fit
// port at all, 8080 and a privileged port are still replaced (by one from the
// range of outgoing connections), and that one is kept from then on.
TEST(StandinProgram, AKeptPortThatIsReplacedSaysWhyForThatPort) {
  testing::TempDir dir;
  const fs::path port_file = dir / "vendor-port";
  const auto [low, high] = outgoing_port_range();
  ASSERT_GT(low, 0);
  const fs::path every_port = dir / "ip_local_port_range";
  testing::write_file(every_port, "1024\t65535\n");
  standin::generate_fixtures(ZL_STANDIN_PATH, dir / "tree");
  const std::string range = std::to_string(low) + "-" + std::to_string(high);
  const int inside = low + (high - low) / 2;
  struct Case {
    int kept;
    bool every_port_outgoing;
    std::string why;
  };
  const std::vector<Case> cases = {
      {8080, false, "the kept port 8080 is the fake back end's"},
      {80, false, "the kept port 80 is below 1024, where only a privileged program may listen"},
      {inside, false, "the kept port " + std::to_string(inside) + " is one outgoing connections may take (" + range + ")"},
      {8080, true, "the kept port 8080 is the fake back end's"},
      {443, true, "the kept port 443 is below 1024, where only a privileged program may listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::write_file(port_file, std::to_string(c.kept) + "\n");
    const std::optional<fs::path> ports = c.every_port_outgoing ? std::optional(every_port) : std::nullopt;
    const StandinStart replaced = start_once(dir.path(), port_file, ports);
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    const int now = port_of(replaced.origin);
    EXPECT_NE(now, c.kept);
    EXPECT_GE(now, 1024);
    EXPECT_NE(now, 8080);
    const std::string line = "zl-standin: " + c.why + "; port " + std::to_string(now) + " is kept from now on\n";
    if (c.every_port_outgoing) {
      EXPECT_EQ(replaced.err, "zl-standin: no free port outside 1024-65535 (the ports of outgoing connections); "
                              "keeping one from that range\n" + line);
    } else {
      EXPECT_TRUE(now < low || now > high) << now << " in " << range;
      EXPECT_EQ(replaced.err, line);
    }
    EXPECT_EQ(testing::read_file(port_file), std::to_string(now) + "\n");

    const StandinStart again = start_once(dir.path(), port_file, ports);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.origin, replaced.origin);
    EXPECT_EQ(again.err, "");
  }
}

}  // namespace
}  // namespace zl::core
