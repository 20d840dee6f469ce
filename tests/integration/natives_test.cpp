/*
 * Runs unpack_natives on real jars in a temporary directory and checks what ends up on disk. A
 * test hands over a list of jobs, each a jar path with its exclude prefixes, then compares the
 * listing from tree() with an exact set, so a stray file fails it just as a missing one does.
 * Refusals are checked by error kind, and skipped entries by the captured log. Several tests
 * unpack twice into the same folder, so the state left by the first run is part of the second
 * one's input.
 */
#include "core/install/natives.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "core/install/install_log.hpp"
#include "standin/zip_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using standin::ZipEntry;
using Kind = LauncherError::Kind;

// Every path below `root`, relative, with a "/" after folders and "@" after links.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // The default options don't descend into linked folders, so a link is listed but nothing behind
  // it is.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    // The link test has to come first: is_directory() follows links, so a link to a folder would
    // otherwise be listed with "/".
    if (it->is_symlink()) rel += "@";
    else if (it->is_directory()) rel += "/";
    out.insert(rel);
  }
  return out;
}

class NativesTest : public ::testing::Test {
 protected:
  fs::path jar(const std::string& name, const std::vector<ZipEntry>& entries) {
    const fs::path p = dir_ / "jars" / name;
    testing::write_file(p, standin::make_zip(entries));
    return p;
  }
  testing::TempDir dir_;
  // Must stay below dir_, since members are initialised in order of declaration. This only forms
  // the path; a test that needs the folder beforehand creates it.
  const fs::path natives_ = dir_ / "versions" / "1.8.9" / "natives";
};

TEST_F(NativesTest, UnpacksWithSkipsAndExcludes) {
  const fs::path plain = jar("plain.jar", standin::plain_native_jar_entries());
  ASSERT_TRUE(unpack_natives(natives_, {{plain, {"excluded/"}}}).ok());
  EXPECT_EQ(tree(natives_), (std::set<std::string>{"liblwjgl.so", "linux/", "linux/x64/", "linux/x64/org/",
                                                   "linux/x64/org/lwjgl/", "linux/x64/org/lwjgl/liblwjgl.so"}));
  EXPECT_EQ(testing::read_file(natives_ / "liblwjgl.so"), std::string(3000, 'L'));
  const auto perms = fs::status(natives_ / "liblwjgl.so").permissions();
  EXPECT_EQ(perms & fs::perms::owner_read, fs::perms::owner_read);
  // Masking with all three execute bits and expecting none means that neither owner, group nor
  // others may execute the file.
  EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), fs::perms::none);

  // Excludes are plain case-sensitive prefixes of the stored name.
  fs::remove_all(natives_);
  ASSERT_TRUE(unpack_natives(natives_, {{plain, {"Excluded/", "linux/x64"}}}).ok());
  // "Excluded/" differs in case from "excluded/a", so that file now appears. "linux/x64" needs no
  // closing slash to match the nested library, and "linux/" is absent because a skipped entry
  // creates no folders.
  EXPECT_EQ(tree(natives_), (std::set<std::string>{"liblwjgl.so", "excluded/", "excluded/a"}));
}

TEST_F(NativesTest, HostileEntriesAreRefused) {
  const fs::path hostile = jar("hostile.jar", standin::hostile_native_jar_entries());
  testing::LogCapture log(kInstallLogTarget);
  // Unsafe entries are skipped with a warning rather than failing the job, so the call still
  // succeeds and safe.so is unpacked.
  ASSERT_TRUE(unpack_natives(natives_, {{hostile, {}}}).ok());
  EXPECT_EQ(tree(natives_), std::set<std::string>{"safe.so"});
  // Nothing appeared beside or above the natives folder.
  EXPECT_EQ(tree(dir_.path()), (std::set<std::string>{"jars/", "jars/hostile.jar", "versions/", "versions/1.8.9/",
                                                      "versions/1.8.9/natives/", "versions/1.8.9/natives/safe.so"}));
  std::vector<std::string> warnings;
  for (const auto& r : log.records()) warnings.push_back(r.message);
  const std::string in = " in " + hostile.string();
  // Comparing vectors fixes the order and number of warnings as well as their text: one for each
  // refused entry. Backslash and drive-letter names are refused too, though on Linux those are
  // ordinary file name characters.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "skipping unsafe entry ../x" + in,
                          "skipping unsafe entry sub/../../up.so" + in,
                          "skipping unsafe entry /abs.so" + in,
                          "skipping unsafe entry \\\\server\\share.so" + in,
                          "skipping unsafe entry C:\\win.so" + in,
                          "skipping unsafe entry ..\\back.so" + in,
                          "skipping unsafe entry link.so" + in,
                          "skipping unsafe entry rel-link.so" + in,
                      }));
}

TEST_F(NativesTest, NeverWritesThroughALink) {
  const fs::path victim = dir_ / "victim.txt";
  testing::write_file(victim, "precious");
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(natives_);
  // A link where a file goes is replaced by the file, its target untouched.
  fs::create_symlink(victim, natives_ / "liblwjgl.so");
  const fs::path plain = jar("plain.jar", standin::plain_native_jar_entries());
  ASSERT_TRUE(unpack_natives(natives_, {{plain, {"excluded/"}}}).ok());
  EXPECT_EQ(testing::read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(natives_ / "liblwjgl.so"));
  EXPECT_EQ(testing::read_file(natives_ / "liblwjgl.so"), std::string(3000, 'L'));

  // A link where a folder goes stops the unpacking with an Io error.
  fs::remove_all(natives_ / "linux");
  fs::create_symlink(outside, natives_ / "linux");
  auto refused = unpack_natives(natives_, {{plain, {"excluded/"}}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Kind::Io);
  EXPECT_NE(refused.error().display().find("is a symbolic link"), std::string::npos) << refused.error().display();
  // Had the link been followed, x64/org/lwjgl would have been created in here.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(NativesTest, KeepsFilesOfTheEntrySizeAndRewritesOthers) {
  const fs::path plain = jar("plain.jar", standin::plain_native_jar_entries());
  ASSERT_TRUE(unpack_natives(natives_, {{plain, {"excluded/"}}}).ok());
  const fs::path top = natives_ / "liblwjgl.so";
  const fs::path nested = natives_ / "linux/x64/org/lwjgl/liblwjgl.so";
  // Same size, other bytes: kept as it is, without reading it.
  testing::write_file(top, std::string(3000, 'Z'));
  // 5 bytes against the 13 of "nested native", so the size differs and the file is rewritten.
  testing::write_file(nested, "short");
  struct stat before;
  ASSERT_EQ(::stat(top.c_str(), &before), 0);
  ASSERT_TRUE(unpack_natives(natives_, {{plain, {"excluded/"}}}).ok());
  struct stat after;
  ASSERT_EQ(::stat(top.c_str(), &after), 0);
  // An unchanged inode shows that the file wasn't swapped for a new one; the content check below
  // rules out a rewrite in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(testing::read_file(top), std::string(3000, 'Z'));
  EXPECT_EQ(testing::read_file(nested), "nested native");
  // Lists the whole temporary directory, so a leftover ".part" file is found outside the natives
  // folder too.
  for (const auto& p : tree(dir_.path())) EXPECT_EQ(p.find(".part"), std::string::npos) << p;
}

TEST_F(NativesTest, ADamagedEntryLeavesTheOldFileWhole) {
  fs::create_directories(natives_);
  testing::write_file(natives_ / "liblwjgl.so", "old build");
  ZipEntry entry = ZipEntry::file("liblwjgl.so", std::string(20000, 'n') + "END");
  // Stored uncompressed, so that "END" can be found as plain bytes in the finished archive.
  entry.compress = false;
  std::string bytes = standin::make_zip({entry});
  // Turns "END" into "XND" without changing any length.
  bytes[bytes.find("END")] = 'X';  // fails the entry's checksum once read to its end
  testing::write_file(dir_ / "jars/damaged.jar", bytes);
  auto r = unpack_natives(natives_, {{dir_ / "jars/damaged.jar", {}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Kind::Archive) << r.error().display();
  EXPECT_EQ(testing::read_file(natives_ / "liblwjgl.so"), "old build");
  // The exact set also shows that no half-written file stays beside the old one.
  EXPECT_EQ(tree(natives_), std::set<std::string>{"liblwjgl.so"});
}

TEST_F(NativesTest, EntryNamesAreDecoded) {
  // 0x82 is "é" in code page 437; the name carries no UTF-8 mark.
  const fs::path named = jar("names.jar", {ZipEntry::file("caf\x82.so", "cp437"), ZipEntry::file("ü.so", "utf8")});
  ASSERT_TRUE(unpack_natives(natives_, {{named, {}}}).ok());
  EXPECT_EQ(tree(natives_), (std::set<std::string>{"caf\xc3\xa9.so", "ü.so"}));
}

TEST_F(NativesTest, BrokenJars) {
  testing::write_file(dir_ / "jars/not-a-jar.jar", "plain text");
  const fs::path good = jar("good.jar", {ZipEntry::file("first.so", "1")});
  struct Case {
    fs::path jar;
    Kind kind;
  };
  const Case cases[] = {{dir_ / "jars/missing.jar", Kind::Io}, {dir_ / "jars/not-a-jar.jar", Kind::Archive}};
  for (const auto& c : cases) {
    // The good jar goes first, so first.so shows that files from an earlier job stay when a later
    // one fails.
    auto r = unpack_natives(natives_, {{good, {}}, {c.jar, {}}});
    ASSERT_FALSE(r.ok()) << c.jar;
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().display();
    EXPECT_TRUE(fs::exists(natives_ / "first.so"));  // jobs run in order up to the failure
  }
}

}  // namespace
}  // namespace zl::core
