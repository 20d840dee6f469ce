#include "json/owned_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Two processes saving at once: every save is whole, and the file ends as
// one of the saves that reported success wrote it.
TEST(OwnedFileTest, ConcurrentSavesFromTwoProcessesEachLandWhole) {
  TempDir dir;
  const fs::path file = dir / "settings.json";
  const std::string a(256 * 1024, 'a');
  const std::string b(300 * 1024, 'b');
  constexpr int kSaves = 40;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the writer runs here: no test framework, no allocation-heavy work.
    int failed = 0;
    for (int i = 0; i < kSaves; ++i) failed += json::write_owned_file(file, b).ok() ? 0 : 1;
    ::_exit(failed == 0 ? 0 : 1);
  }
  int failures = 0;
  for (int i = 0; i < kSaves; ++i) {
    failures += json::write_owned_file(file, a).ok() ? 0 : 1;
    const std::string now = read_file(file);
    EXPECT_TRUE(now == a || now == b) << "a save was torn: " << now.size() << " bytes";
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures, 0);
  const std::string last = read_file(file);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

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
