#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace zl::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFileTest, CommitReplacesTargetAndLinkDiscardLeavesNothing) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "a.json";
  ASSERT_TRUE(write_file_atomically(target, "one", Sync::None).ok());
  EXPECT_EQ(slurp(target), "one");

  // A link at the target is replaced, its own target untouched.
  const fs::path outside = dir.path() / "outside";
  { std::ofstream(outside) << "keep"; }
  fs::remove(target);
  fs::create_symlink(outside, target);
  ASSERT_TRUE(write_file_atomically(target, "two", Sync::Data, 0600).ok());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(slurp(target), "two");
  EXPECT_EQ(slurp(outside), "keep");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write("half").ok());
    EXPECT_TRUE(is_atomic_temporary_name(file->temporary().filename().string()));
  }  // dropped without commit
  EXPECT_EQ(slurp(target), "two");
  EXPECT_EQ(entries(dir.path()), 2u);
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

}  // namespace
}  // namespace zl::platform
