// The real launcher gives its window a font set-up of its own through its
// environment; the game it starts from the window gets the environment the
// launcher was started with: no FONTCONFIG_FILE unless the player had one,
// and then exactly the player's. A launcher started with its own file named
// there (the restart of an older launcher) hands it to nobody.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A pack with no files of its own, for the fixture game's version.
nlohmann::json empty_pack_seed() {
  return nlohmann::json::parse(R"({"manifest": {"modpack": {"id": "zarvo", "name": "Zarvo", "version": "1.0.0",
      "minecraft": "fixture-game", "loader": {"type": "vanilla"}, "server": {"host": "127.0.0.1", "port": 25565}}},
    "users": [{"nickname": "Steve", "password": "secret12"}]})");
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LaunchEnvironmentTest, TheGameGetsTheEnvironmentTheLauncherWasStartedWith) {
  zl::testing::TempDir dir;
  // The player's own set-up: a real file, so the launcher's set-up includes it.
  const fs::path players_file = dir.path() / "serif.conf";
  std::ofstream(players_file) << "<?xml version=\"1.0\"?>\n<fontconfig><include>/etc/fonts/fonts.conf</include></fontconfig>\n";

  enum class StartedWith { Nothing, ThePlayersFile, ItsOwnFile };
  for (const StartedWith started_with : {StartedWith::Nothing, StartedWith::ThePlayersFile, StartedWith::ItsOwnFile}) {
    const bool player_has_one = started_with == StartedWith::ThePlayersFile;
    FakeBackEnd backend;
    backend.seed(empty_pack_seed());
    zl::testing::TempDir vendor_dir;
    VendorStandin vendor(vendor_dir.path());
    const fs::path seen = dir.path() / "fontconfig-seen.txt";
    const fs::path report = dir.path() / "game-report.txt";
    fs::remove(seen);
    fs::remove(report);
    // The game's Java, which notes the font set-up it was started with and hands over to the real one.
    const fs::path java = dir.path() / "java-that-notes-its-environment";
    std::ofstream(java) << "#!/bin/sh\nprintf '%s\\n' \"${FONTCONFIG_FILE-unset}\" >> '" << seen.string()
                        << "'\nexec '" << ZL_TEST_JAVA << "' \"$@\"\n";
    ::chmod(java.c_str(), 0755);

    SessionOptions options = road_options(backend, vendor);
    options.settings_json =
        nlohmann::json{{"javaPath", java.string()},
                       {"jvmArgs", "-Dfixture.report=" + report.string() + " -Dfixture.mode=exit"}}
            .dump();
    if (player_has_one) options.environment["FONTCONFIG_FILE"] = players_file.string();
    LauncherSession session(options);
    session.wait_for_page();
    if (started_with == StartedWith::ItsOwnFile) {
      // Written by the first start; named by a second spelling of its path.
      const fs::path own = session.data_root() / "cache" / "web-fonts.conf";
      ASSERT_TRUE(fs::is_regular_file(own));
      session.restart({{"FONTCONFIG_FILE", (session.data_root() / "cache" / "." / "web-fonts.conf").string()}});
      session.wait_for_page();
    }
    Player player(session);
    player.sign_in("Steve", "secret12");
    player.click_button("ИГРАТЬ");
    ASSERT_TRUE(LauncherSession::wait_until([&] { return fs::exists(report); }, 180s)) << player.page_text();

    const std::vector<std::string> lines = lines_of(seen);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_EQ(line, player_has_one ? players_file.string() : "unset") << "started with: " << static_cast<int>(started_with);
    }
  }
}

}  // namespace
}  // namespace zl::e2e
