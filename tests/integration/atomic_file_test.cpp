#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace zl::platform {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFileTest, CommitReplacesTargetAndLinkDiscardLeavesNothing) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "a.json";
  ASSERT_TRUE(write_file_atomically(target, "one", Sync::None).ok());
  EXPECT_EQ(read_file(target), "one");

  // A link at the target is replaced, its own target untouched.
  const fs::path outside = dir.path() / "outside";
  { std::ofstream(outside) << "keep"; }
  fs::remove(target);
  fs::create_symlink(outside, target);
  ASSERT_TRUE(write_file_atomically(target, "two", Sync::Data, 0600).ok());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file(target), "two");
  EXPECT_EQ(read_file(outside), "keep");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write("half").ok());
    EXPECT_TRUE(is_atomic_temporary_name(file->temporary().filename().string()));
  }  // dropped without commit
  EXPECT_EQ(read_file(target), "two");
  EXPECT_EQ(entries(dir.path()), 2u);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What stands at the target beforehand, and what a commit leaves.
TEST(AtomicFileTest, CommitTable) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& dir, const fs::path& target);
  };
  const Case cases[] = {
      {"target absent", [](const fs::path&, const fs::path&) {}},
      {"target present", [](const fs::path&, const fs::path& t) { std::ofstream(t) << "old and longer"; }},
      {"link at the target",
       [](const fs::path& d, const fs::path& t) {
         std::ofstream(d / "elsewhere") << "keep";
         fs::create_symlink(d / "elsewhere", t);
       }},
      {"dangling link at the target", [](const fs::path& d, const fs::path& t) { fs::create_symlink(d / "none", t); }},
      {"stale sibling of a dead writer",
       [](const fs::path& d, const fs::path&) { std::ofstream(d / ".t.zl-999999999-1-0123456789abcdef.part") << "x"; }},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "t";
    c.prepare(dir.path(), target);
    ASSERT_TRUE(write_file_atomically(target, "new", Sync::Data).ok()) << c.what;
    EXPECT_FALSE(fs::is_symlink(target)) << c.what;
    EXPECT_EQ(read_file(target), "new") << c.what;
    if (fs::exists(dir.path() / "elsewhere")) {
      EXPECT_EQ(read_file(dir.path() / "elsewhere"), "keep") << c.what;
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(is_atomic_temporary_name(e.path().filename().string())) << c.what << ": " << e.path();
    }
  }
}

// A write or a rename that fails leaves the target as it was and no sibling.
TEST(AtomicFileTest, FailuresLeaveTheTargetAndNoSibling) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "t";
  std::ofstream(target) << "old";

  // A file-size limit makes the write itself fail (EFBIG instead of the signal).
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const Status too_big = write_file_atomically(target, std::string(8192, 'x'), Sync::None);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(entries(dir.path()), 1u);

  // The rename cannot replace a folder that holds something.
  const fs::path folder = dir.path() / "taken";
  fs::create_directories(folder / "inside");
  EXPECT_FALSE(write_file_atomically(folder, "x", Sync::None).ok());
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_EQ(entries(dir.path()), 2u);

  // A folder that does not exist, and names that are not one file name.
  EXPECT_FALSE(write_file_atomically(dir.path() / "no" / "such", "x", Sync::None).ok());
  EXPECT_FALSE(AtomicFile::create(dir.path() / "").ok());
  EXPECT_EQ(entries(dir.path()), 2u);
}

// The requested mode exactly, whatever the umask.
TEST(AtomicFileTest, ModeBitsUnderTwoUmasks) {
  testing::TempDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t before = ::umask(mask);
    for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0755}}) {
      const fs::path target = dir.path() / ("m" + std::to_string(mode) + "-" + std::to_string(mask));
      ASSERT_TRUE(write_file_atomically(target, "x", Sync::None, mode).ok());
      EXPECT_EQ(mode_of(target), mode) << std::oct << "mode " << mode << " umask " << mask;
    }
    ::umask(before);
  }
}

// The one-folder variant refuses names that would leave the folder.
TEST(AtomicFileTest, CreateInTakesOneFileName) {
  testing::TempDir dir;
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
    EXPECT_FALSE(AtomicFile::create_in(folder, bad, dir.path() / "shown").ok()) << bad;
  }
  auto file = AtomicFile::create_in(folder, "ok", dir.path() / "ok");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->write("in").ok());
  ASSERT_TRUE(file->commit(Sync::None).ok());
  ::close(folder);
  EXPECT_EQ(read_file(dir.path() / "ok"), "in");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFileTest, StaleTemporariesOfDeadWritersAreRemoved) {
  testing::TempDir dir;
  const fs::path dead = dir.path() / ".x.zl-999999999-1-0123456789abcdef.part";
  { std::ofstream(dead) << "left"; }
  auto live = AtomicFile::create(dir.path() / "y");
  ASSERT_TRUE(live.ok());
  const fs::path other = dir.path() / "z.part";
  { std::ofstream(other) << "not ours"; }
  remove_stale_temporaries(dir.path());
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live->temporary()));
  EXPECT_TRUE(fs::exists(other));
}

// Names up to the file system's limit: the temporary always fits beside the
// target, keeps the form a later run cleans up by, and its leftovers go.
TEST(AtomicFileTest, NamesUpToTheLimitGetATemporaryThatFits) {
  testing::TempDir dir;
  const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 200);
  for (const size_t length : {size_t{1}, size_t{180}, size_t{220}, static_cast<size_t>(limit)}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    auto file = AtomicFile::create(dir.path() / name);
    ASSERT_TRUE(file.ok()) << file.error().display();
    const std::string temp = file->temporary().filename().string();
    EXPECT_LE(temp.size(), static_cast<size_t>(limit));
    EXPECT_TRUE(is_atomic_temporary_name(temp)) << temp;
    ASSERT_TRUE(file->write("whole").ok());
    ASSERT_TRUE(file->commit(Sync::None).ok());
    EXPECT_EQ(read_file(dir.path() / name), "whole");
  }
  // The one naming rule for any name and limit.
  for (const size_t length : {size_t{1}, size_t{200}, size_t{255}}) {
    EXPECT_LE(temporary_sibling_name(std::string(length, 'x'), 255).size(), 255u);
    EXPECT_LE(temporary_sibling_name(std::string(length, 'x'), 143).size(), 143u);
  }
  // Two long names that differ only at the end get different temporaries.
  EXPECT_NE(temporary_sibling_name(std::string(250, 'x') + "a", 255).substr(0, 17),
            temporary_sibling_name(std::string(250, 'x') + "b", 255).substr(0, 17));

  // A dead writer's temporary of a long name is found and removed.
  const std::string dead = temporary_sibling_name(std::string(250, 'd'), 255);
  const std::string leftover = dead.substr(0, dead.find(".zl-")) + ".zl-999999999-1-0123456789abcdef.part";
  { std::ofstream(dir.path() / leftover) << "left"; }
  remove_stale_temporaries(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / leftover));
  EXPECT_EQ(entries(dir.path()), 4u);
}

}  // namespace
}  // namespace zl::platform
