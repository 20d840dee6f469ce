#include "json/owned_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zl::test_records {
struct Lock {
  uint32_t pid = 0;
  std::string version;
};
constexpr auto describe_json(json::Tag<Lock>) {
  using namespace json;
  return record<Lock>("struct Lock", required("pid", &Lock::pid), required("version", &Lock::version));
}
}  // namespace zl::test_records

namespace zl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(OwnedFileTest, TemporarySiblingReplacesTheExtension) {
  const std::pair<fs::path, fs::path> cases[] = {
      {"settings.json", "settings.json.tmp"},
      {"/data/presets/1f/preset.json", "/data/presets/1f/preset.json.tmp"},
      {"versions/fabric-loader-0.15.3-1.20.1/fabric-loader-0.15.3-1.20.1.json",
       "versions/fabric-loader-0.15.3-1.20.1/fabric-loader-0.15.3-1.20.1.json.tmp"},
      {"stats", "stats.json.tmp"},
  };
  for (const auto& [file, tmp] : cases) EXPECT_EQ(json::temporary_sibling(file), tmp) << file;
}

TEST(OwnedFileTest, ReplacesTheFileByRenameNotInPlace) {
  TempDir dir;
  const fs::path file = dir / "settings.json";
  ASSERT_TRUE(json::write_owned_file(file, "{\"a\": 1}").ok());
  EXPECT_EQ(read_file(file), "{\"a\": 1}");

  // A second name for the old file still shows the old text: the new text
  // went to a new file, and the old one was never truncated or deleted first.
  const fs::path old_link = dir / "old";
  fs::create_hard_link(file, old_link);
  ASSERT_TRUE(json::write_owned_file(file, "{}").ok());
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_EQ(read_file(old_link), "{\"a\": 1}");
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}

TEST(OwnedFileTest, StaleTemporaryFileOrLinkIsReplacedNotWrittenThrough) {
  TempDir dir;
  const fs::path file = dir / "stats.json";
  write_file(dir / "stats.json.tmp", std::string(4096, 'x'));  // left by a crash
  ASSERT_TRUE(json::write_owned_file(file, "short").ok());
  EXPECT_EQ(read_file(file), "short");

  const fs::path victim = dir / "victim";
  write_file(victim, "keep");
  fs::create_symlink(victim, dir / "stats.json.tmp");
  ASSERT_TRUE(json::write_owned_file(file, "new").ok());
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(read_file(file), "new");
  EXPECT_FALSE(fs::is_symlink(file));
}

TEST(OwnedFileTest, FailureLeavesTheOldStateAndNoTemporaryFile) {
  TempDir dir;
  // The rename cannot replace a non-empty folder.
  const fs::path folder = dir / "taken.json";
  fs::create_directories(folder / "inside");
  Status s = json::write_owned_file(folder, "{}");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), LauncherError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_FALSE(fs::exists(dir / "taken.json.tmp"));

  Status missing = json::write_owned_file(dir / "no" / "such.json", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Filesystem error: No such file or directory (os error 2)");
}

TEST(OwnedFileTest, ModeAndRecordText) {
  TempDir dir;
  const fs::path secret = dir / "session.json";
  ASSERT_TRUE(json::write_owned_file(secret, "s", 0600).ok());
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(json::write_owned_json(dir / "game.json", test_records::Lock{4242, "1.20.1"}).ok());
  EXPECT_EQ(read_file(dir / "game.json"), "{\n  \"pid\": 4242,\n  \"version\": \"1.20.1\"\n}");
}

}  // namespace
}  // namespace zl
