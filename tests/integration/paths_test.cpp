/*
 * Checks how the launcher's folders are worked out, created and reported. build_launcher_paths
 * turns a data root and an optional client folder into a set of paths or a refusal,
 * ensure_launcher_dirs then creates them in a fixed order, and commands::get_paths goes through
 * both and answers with JSON. The tests that touch the disk work under a temporary home.
 */
#include "paths.hpp"

#include <gtest/gtest.h>

#include "commands/settings_commands.hpp"
#include "state.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;

// Absent, empty and blank texts all select root/client; other text loses only the white space at
// its ends, so the space inside "my client" stays. U+3000 is the ideographic space, so trimming
// has to know Unicode white space and not just ASCII.
TEST(PathsTest, ClientFolderRule) {
  testing::TempHome home;
  const fs::path root = home.data_root();
  const std::pair<std::optional<std::string>, fs::path> cases[] = {
      {std::nullopt, root / "client"},
      {"", root / "client"},
      {" \u3000\n", root / "client"},
      {"  /games/my client \n", "/games/my client"},
  };
  for (const auto& [given, want] : cases) {
    auto p = build_launcher_paths(root, given);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->client, want) << given.value_or("<none>");
    EXPECT_EQ(p->mods, want / "mods");
    EXPECT_EQ(p->shaderpacks, want / "shaderpacks");
    // The libraries stay under the root even when the client folder lies elsewhere; only the
    // folders inside the client follow it.
    EXPECT_EQ(p->libraries, root / "libraries");
  }
}

// Texts that would name a folder other than the one written are refused.
TEST(PathsTest, RelativeOrNulClientFoldersAreRefused) {
  testing::TempHome home;
  // A tilde is not expanded, so "~/x" counts as relative. The NUL case gives its length
  // explicitly, because the plain constructor would stop at the NUL and pass on "/games/a", a
  // valid folder.
  const std::pair<std::string, std::string> cases[] = {
      {"rel/dir", "The client folder \"rel/dir\" is not a full path; choose a folder that begins with \"/\"."},
      {"~/x", "The client folder \"~/x\" is not a full path; choose a folder that begins with \"/\"."},
      {std::string("/games/a\0/etc", 14), "The client folder holds a NUL character, so it names no folder."},
  };
  for (const auto& [given, text] : cases) {
    auto p = build_launcher_paths(home.data_root(), given);
    ASSERT_FALSE(p.ok()) << given;
    EXPECT_EQ(p.error().display(), text);
  }
  AppState state = testing::test_app_state();
  state.settings = settings_default(home.data_root());
  EXPECT_FALSE(commands::get_paths(state, home.data_root(), std::string("games")).ok());
  // A relative name could land under the home or under the working directory; both stay untouched
  // because the refusal comes before any folder is made.
  EXPECT_FALSE(fs::exists(home.path() / "games"));
  EXPECT_FALSE(fs::exists("games"));
}

TEST(PathsTest, EmptyHomeFallsBackToTheUserDatabase) {
  testing::TempHome home;
  // HOME is set but empty here. Joining it blindly would give the relative path that the last
  // check rules out.
  setenv("HOME", "", 1);
  auto root = data_root();
  ASSERT_TRUE(root.ok());
  EXPECT_NE(root->string().find("/Library/Application Support/Zarvo"), std::string::npos);
  EXPECT_NE(*root, fs::path("Library/Application Support/Zarvo"));
}

TEST(PathsTest, CreationStopsAtTheFirstFolderThatFails) {
  testing::TempHome home;
  // A plain file where a folder belongs makes creation fail midway. The folders up to shaderpacks
  // are already made and are not rolled back; those after cache are never tried.
  testing::write_file(home.data_root() / "cache", "a plain file");
  auto p = build_launcher_paths(home.data_root(), std::nullopt);
  ASSERT_TRUE(p.ok());
  auto status = ensure_launcher_dirs(*p);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(status.error().display(),
            "Filesystem error: " + (home.data_root() / "cache").string() + ": Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_directory(p->shaderpacks));
  for (const auto& later : {p->logs, p->versions, p->assets, p->libraries}) EXPECT_FALSE(fs::exists(later));
}

TEST(PathsTest, GetPathsAnswersTheSameForAbsentNullAndEmpty) {
  testing::TempHome home;
  AppState state = testing::test_app_state();
  state.settings = settings_default(home.data_root());
  auto a = commands::get_paths(state, home.data_root(), std::nullopt);
  auto b = commands::get_paths(state, home.data_root(), std::string());
  auto c = commands::get_paths(state, home.data_root(), std::string("  "));
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->dump(), b->dump());
  EXPECT_EQ(a->dump(), c->dump());
  const auto root = home.data_root().string();
  // ordered_json keeps keys in insertion order, so comparing the dumps fixes the order of the keys
  // as well as their values.
  EXPECT_EQ(a->dump(), nlohmann::ordered_json({{"root", root},
                                               {"client", root + "/client"},
                                               {"mods", root + "/client/mods"},
                                               {"config", root + "/client/config"},
                                               {"resourcepacks", root + "/client/resourcepacks"},
                                               {"shaderpacks", root + "/client/shaderpacks"},
                                               {"cache", root + "/cache"},
                                               {"logs", root + "/logs"},
                                               {"versions", root + "/versions"},
                                               {"assets", root + "/assets"},
                                               {"libraries", root + "/libraries"}})
                           .dump());
  EXPECT_TRUE(commands::get_paths(state, home.data_root(), std::nullopt).ok());  // second call finds everything present
}

TEST(PathsTest, InvalidUtf8IsReplacedInTheAnswer) {
  LauncherPaths p;
  // The byte 0xFF never occurs in UTF-8. It has to become U+FFFD before it reaches the JSON
  // answer, since nlohmann's dump throws on invalid UTF-8 by default.
  p.client = fs::path("/games/\xFF" "x");
  EXPECT_EQ(paths_info(p).client, "/games/\uFFFDx");
}

}  // namespace
}  // namespace zl
