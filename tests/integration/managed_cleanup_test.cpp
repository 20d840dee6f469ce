// The cleanup of managed folders on real trees: what goes, what stays, and
// that no link is ever followed out of the client folder.
#include "core/sync/cleanup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl::sync {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class ManagedCleanupTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& relative, const std::string& bytes = "x") {
    const fs::path p = client / relative;
    fs::create_directories(p.parent_path());
    write_file(p, bytes);
    return p;
  }
  void expect(const std::string& relative) { expected.insert(expected_file_key(client / relative, host)); }
  // The keys as a sync with the client folder named `via` makes them.
  ExpectedSet expected_via(const fs::path& via, const std::string& relative) const {
    return {expected_file_key(via / relative, host)};
  }

  testing::TempDir tmp;
  fs::path client = tmp / "client";
  fs::path outside = tmp / "outside";
  ExpectedSet expected;
  SyncHost host = linux_sync_host();
};

TEST_F(ManagedCleanupTest, RemovesWhatIsNotListedAndKeepsTheRoot) {
  put("mods/keep.jar");
  expect("mods/keep.jar");
  put("mods/stale.jar");
  put("mods/.DS_Store");
  put("mods/deep/er/old.jar");
  put("mods/mixed/keep2.jar");
  put("mods/mixed/gone.jar");
  expect("mods/mixed/keep2.jar");
  fs::create_directories(client / "mods/empty");
  ASSERT_EQ(::mkfifo((client / "mods/pipe").c_str(), 0600), 0);
  put("config/only.txt");

  const auto removed =
      clean_managed_dirs(client, {client / "mods", client / "config", client / "absent"}, expected, host);
  EXPECT_EQ(removed, 6u);  // stale, .DS_Store, old, gone, the pipe, only.txt: files only
  EXPECT_TRUE(fs::exists(client / "mods/keep.jar"));
  EXPECT_TRUE(fs::exists(client / "mods/mixed/keep2.jar"));
  EXPECT_FALSE(fs::exists(client / "mods/deep"));
  EXPECT_FALSE(fs::exists(client / "mods/empty"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(client / "mods/pipe")));
  EXPECT_TRUE(fs::is_directory(client / "config"));  // the root stays, even empty
}

TEST_F(ManagedCleanupTest, LinksInsideAreRemovedNeverFollowed) {
  fs::create_directories(outside / "folder");
  write_file(outside / "folder/precious.txt", "p");
  write_file(outside / "file.txt", "f");
  put("mods/keep.jar");
  expect("mods/keep.jar");
  fs::create_directories(client / "mods/sub");
  fs::create_directory_symlink(outside / "folder", client / "mods/sub/to-folder");
  fs::create_symlink(outside / "file.txt", client / "mods/to-file.jar");
  fs::create_symlink(client / "nowhere", client / "mods/dangling");

  EXPECT_EQ(clean_managed_dirs(client, {client / "mods"}, expected, host), 3u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(client / "mods/sub/to-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(client / "mods/to-file.jar")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(client / "mods/dangling")));
  EXPECT_FALSE(fs::exists(client / "mods/sub"));
  EXPECT_EQ(testing::read_file(outside / "folder/precious.txt"), "p");
  EXPECT_EQ(testing::read_file(outside / "file.txt"), "f");
}

// A managed folder that is a link, or lies below one, is never cleaned,
// wherever the link leads: outside, back to the client folder, or to another
// folder inside it (the player's worlds).
TEST_F(ManagedCleanupTest, AManagedFolderThatIsALinkOrLiesBelowOneIsLeftAlone) {
  struct Case {
    const char* managed;
    const char* link;    // made at client/<link>
    std::string target;  // what it points to (relative to its folder, or absolute)
    const char* kept;    // a file that must stay, below the client folder or `outside`
  };
  const Case cases[] = {
      {"mods", "mods", "saves", "saves/world/level.dat"},
      {"mods", "mods", (tmp / "outside").string(), "players-own.jar"},
      {"shaderpacks", "shaderpacks", "real-shaders", "real-shaders/stale.zip"},
      {"a/b", "a", (tmp / "outside").string(), "b/x"},
      {"mods/sub", "mods", "saves", "saves/sub/level.dat"},
      {"mods", "mods", ".", "options.txt"},
      {"config", "config", (tmp / "client").string(), "options.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.managed + std::string(" with ") + c.link + " -> " + c.target);
    fs::remove_all(client);
    fs::remove_all(outside);
    put("saves/world/level.dat");
    put("saves/sub/level.dat");
    put("options.txt");
    put("real-shaders/stale.zip");
    fs::create_directories(outside / "b");
    write_file(outside / "players-own.jar", "mine");
    write_file(outside / "b/x", "x");
    fs::create_directory_symlink(c.target, client / c.link);
    testing::LogCapture log("zarvo_launcher_lib::core::sync");

    EXPECT_EQ(clean_managed_dirs(client, {client / c.managed}, expected, host), 0u);
    EXPECT_TRUE(fs::exists(client / c.kept) || fs::exists(outside / c.kept));
    for (const char* file : {"saves/world/level.dat", "saves/sub/level.dat", "options.txt", "real-shaders/stale.zip"}) {
      EXPECT_TRUE(fs::exists(client / file)) << file;
    }
    EXPECT_TRUE(fs::exists(outside / "players-own.jar"));
    EXPECT_TRUE(fs::exists(outside / "b/x"));
    EXPECT_NE(log.text().find("managed folder " + (client / c.managed).string() +
                              " is a link or lies below one; not cleaned"),
              std::string::npos)
        << log.text();
  }
}

// The client folder itself may be reached through a link (the player chose
// it): its managed folders are cleaned as usual.
TEST_F(ManagedCleanupTest, AClientFolderReachedThroughALinkIsCleaned) {
  put("mods/stale.jar");
  put("mods/kept.jar");
  const fs::path via = tmp / "via-link";
  fs::create_directory_symlink(client, via);
  EXPECT_EQ(clean_managed_dirs(via, {via / "mods"}, expected_via(via, "mods/kept.jar"), host), 1u);
  EXPECT_FALSE(fs::exists(client / "mods/stale.jar"));
  EXPECT_TRUE(fs::exists(client / "mods/kept.jar"));
}

TEST_F(ManagedCleanupTest, TheReservedFolderIsNeverEnteredBelowTheRoot) {
  put("mods/pello-libraries/lib.jar");
  put("mods/deep/PELLO-Libraries/lib.jar");
  put("mods/deep/stale.jar");
  put("pello-libraries/stale.jar");  // a managed folder of that name is walked like any other
  EXPECT_EQ(clean_managed_dirs(client, {client / "mods", client / "pello-libraries"}, expected, host), 2u);
  EXPECT_TRUE(fs::exists(client / "mods/pello-libraries/lib.jar"));
  EXPECT_TRUE(fs::exists(client / "mods/deep/PELLO-Libraries/lib.jar"));
  EXPECT_FALSE(fs::exists(client / "mods/deep/stale.jar"));
  EXPECT_FALSE(fs::exists(client / "pello-libraries/stale.jar"));
}

TEST_F(ManagedCleanupTest, CaseFoldsOnlyOnMacOs) {
  put("Mods/A.jar");
  const ExpectedSet listed_mac = {expected_file_key(client / "Mods/a.jar", macos_sync_host())};
  EXPECT_EQ(clean_managed_dirs(client, {client / "Mods"}, listed_mac, macos_sync_host()), 0u);
  EXPECT_TRUE(fs::exists(client / "Mods/A.jar"));
  const ExpectedSet listed_linux = {expected_file_key(client / "Mods/a.jar", host)};
  EXPECT_EQ(clean_managed_dirs(client, {client / "Mods"}, listed_linux, host), 1u);
  EXPECT_FALSE(fs::exists(client / "Mods/A.jar"));
}

TEST_F(ManagedCleanupTest, AFileThatCannotBeRemovedKeepsItsFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes files from read-only folders";
  put("mods/locked/stale.jar");
  put("mods/other.jar");
  ASSERT_EQ(::chmod((client / "mods/locked").c_str(), 0555), 0);
  testing::LogCapture log("zarvo_launcher_lib::core::sync");
  const auto removed = spawn_managed_cleanup(client, {client / "mods"}, expected, host).get();
  ::chmod((client / "mods/locked").c_str(), 0755);
  EXPECT_EQ(removed, 1u);
  EXPECT_TRUE(fs::exists(client / "mods/locked/stale.jar"));
  EXPECT_NE(log.text().find("could not remove " + (client / "mods/locked/stale.jar").string() + ": Permission denied"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("removed stale file " + (client / "mods/other.jar").string()), std::string::npos);
}

}  // namespace
}  // namespace zl::sync
