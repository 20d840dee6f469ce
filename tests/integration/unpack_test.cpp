/*
 * Checks how archive contents are put into a destination folder, and how the common top folder of
 * a list of names is found. Most tests create an UnpackFolder on a temporary path, feed it names
 * with byte sources or zip entries, and then compare the returned Placement with what is really on
 * disk. A refused name or a link in the way comes back as a Placement inside a successful result,
 * while a broken source or a blocked path comes back as an error. Files already in place must
 * survive a failed write, and no partial or temporary file may remain.
 */
#include "core/unpack.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/atomic_file.hpp"
#include "standin/zip_builder.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using core::Placement;
using core::UnpackFolder;
using standin::ZipEntry;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Makes a source that hands its whole text to the sink in one call and passes the sink's status
// back. The lambda owns the text, so the source stays valid after the argument is gone.
core::ByteSource bytes(std::string text) {
  return [text = std::move(text)](const core::ByteSink& sink) { return sink(text); };
}

// Every entry below `root`, links not followed, as "name" or "name -> target".
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  // The iterator does not descend into linked folders by default, so a link shows up as one line
  // and nothing behind it is listed.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // The relative path is worked out from the text alone; resolving it on disk would replace a
    // link by its target.
    std::string line = it->path().lexically_relative(root).string();
    if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
    out.push_back(line);
  }
  // Directory order is unspecified, so the names are sorted to make them comparable with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CommonTopFolderTest, FindsTheFolderEveryNameShares) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> top;
  };
  // The answer keeps its trailing slash. It needs at least one name below the folder: "Pack/"
  // alone gives nothing, while "Pack/x" gives "Pack/". A single usable name outside the folder,
  // such as "options.txt", rules it out.
  const Case cases[] = {
      {{"MyPack/", "MyPack/mods/a.jar", "MyPack/config/b.json"}, "MyPack/"},
      {{"mods/a.jar", "options.txt"}, std::nullopt},
      {{"mods/a.jar", "mods/b.jar"}, "mods/"},
      {{"", "/abs", "Pack/x"}, "Pack/"},          // empty and rooted names are not looked at
      {{"Pack/x", "/other/y"}, "Pack/"},
      {{"only.txt"}, std::nullopt},               // a root-level file alone
      {{"Pack/"}, std::nullopt},                  // a folder entry alone
      {{"Pack\\a", "Pack\\b"}, std::nullopt},     // backslashes are not separators here
      {{"Pack/a", "pack/b"}, std::nullopt},       // byte-wise
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::common_top_folder(c.names), c.top) << ::testing::PrintToString(c.names);
  }
}

TEST(UnpackFolderTest, WritesFilesIntoFoldersItMakes) {
  TempDir tmp;
  const fs::path dest = tmp / "a/b/dest";
  auto folder = UnpackFolder::create(dest);
  ASSERT_TRUE(folder.ok()) << folder.error().display();
  EXPECT_EQ(*folder->write("mods/x.jar", bytes("x")), Placement::Written);
  EXPECT_EQ(*folder->write("mods/y.jar", bytes("y")), Placement::Written);
  // Here a backslash does separate folders, unlike in common_top_folder. On the next line the
  // leading slash is dropped, so "/top.txt" lands directly in the destination.
  EXPECT_EQ(*folder->write("config\\deep\\c.txt", bytes("c")), Placement::Written);
  EXPECT_EQ(*folder->write("/top.txt", bytes("t")), Placement::Written);
  EXPECT_EQ(*folder->write("mods/x.jar", bytes("again")), Placement::Written);  // replaced
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"config", "config/deep", "config/deep/c.txt", "mods",
                                                     "mods/x.jar", "mods/y.jar", "top.txt"}));
  EXPECT_EQ(read_file(dest / "mods/x.jar"), "again");
  EXPECT_EQ(read_file(dest / "config/deep/c.txt"), "c");

  // The mask is fixed so the default mode is predictable: 0666 without the 022 bits is 0644. It
  // belongs to the whole process, so the old one is put back before anything is checked.
  const mode_t old_mask = ::umask(022);
  EXPECT_EQ(*folder->write("plain", bytes("p")), Placement::Written);
  EXPECT_EQ(*folder->write("exact", bytes("e"), 0600), Placement::Written);
  ::umask(old_mask);
  EXPECT_EQ(fs::status(dest / "plain").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(dest / "exact").permissions(), fs::perms(0600));
}

TEST(UnpackFolderTest, RefusesNamesThatLeaveTheFolder) {
  TempDir tmp;
  auto folder = UnpackFolder::create(tmp / "dest");
  ASSERT_TRUE(folder.ok());
  // The names climb out with "..", also after a step that stays inside, or contain a drive letter,
  // a colon or a leading "~". The last three leave no file name at all once slashes and dots are
  // taken away.
  for (const char* name : {"../x", "a/../../x", "C:\\x", "~/x", "..\\x", "a/b:c", "", "/", "./."}) {
    auto placed = folder->write(name, bytes("bad"));
    // Refusing a name is not an error: the result is ok and its Placement says why nothing was
    // written.
    ASSERT_TRUE(placed.ok()) << name;
    EXPECT_EQ(*placed, Placement::UnsafeName) << name;
  }
  // Lists the parent and not just dest, so a file that escaped next to it would show. It also
  // proves that no folder, such as "a", was made before the name was refused.
  EXPECT_TRUE(listing(tmp.path()) == std::vector<std::string>{"dest"});
}

TEST(UnpackFolderTest, NeverWritesThroughALink) {
  TempDir tmp;
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  write_file(outside / "victim", "untouched");
  const fs::path dest = tmp / "dest";
  fs::create_directories(dest / "real");
  // The links lead to a real folder and a real file, so a write that followed them would succeed
  // and be visible outside.
  fs::create_symlink(outside, dest / "linked");          // a folder link in the destination
  fs::create_symlink(outside / "victim", dest / "real/file");  // a link where a file goes
  fs::create_symlink(outside, dest / "real/sub");

  auto folder = UnpackFolder::create(dest);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder->write("linked/victim", bytes("evil")), Placement::ThroughLink);
  // Neither "new" nor "deeper" exists, so this checks that no folder is created on the far side of
  // the link; the listing of outside confirms it.
  EXPECT_EQ(*folder->write("linked/new/deeper", bytes("evil")), Placement::ThroughLink);
  EXPECT_EQ(*folder->write("real/sub/victim", bytes("evil")), Placement::ThroughLink);
  // The link itself is replaced by the file; its target stays as it was.
  EXPECT_EQ(*folder->write("real/file", bytes("mine")), Placement::Written);

  EXPECT_EQ(read_file(outside / "victim"), "untouched");
  EXPECT_EQ(listing(outside), std::vector<std::string>{"victim"});
  EXPECT_FALSE(fs::is_symlink(dest / "real/file"));
  EXPECT_EQ(read_file(dest / "real/file"), "mine");
  EXPECT_TRUE(fs::is_symlink(dest / "linked"));
}

TEST(UnpackFolderTest, AFailedWriteLeavesNoFileBehind) {
  TempDir tmp;
  const fs::path dest = tmp / "dest";
  auto folder = UnpackFolder::create(dest);
  ASSERT_TRUE(folder.ok());
  write_file(dest / "kept.txt", "old");
  // The sink receives some bytes before the error, so the write has to be abandoned halfway, not
  // refused at the start. The source's own error text must reach the caller unchanged.
  const core::ByteSource half_then_fail = [](const core::ByteSink& sink) -> Status {
    ZL_CHECK(sink("half of it"));
    return LauncherError::io("the source broke");
  };
  auto failed = folder->write("kept.txt", half_then_fail);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().description(), "the source broke");
  auto fresh = folder->write("sub/new.txt", half_then_fail);
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(read_file(dest / "kept.txt"), "old");
  // The folder "sub", made on the way to the new file, stays; only the file is missing. A leftover
  // temporary file would appear in this list too.
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"kept.txt", "sub"}));

  // A folder where the file goes: an Io error, nothing left either.
  fs::create_directories(dest / "taken");
  auto onto_folder = folder->write("taken", bytes("x"));
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"kept.txt", "sub", "taken"}));
}

TEST(UnpackFolderTest, ArchiveEntriesAreCheckedBeforeTheyAreInPlace) {
  TempDir tmp;
  // The stored checksum is wrong while the data itself can be unpacked. A mismatch is certain only
  // after all 100,000 bytes have been read, so the entry must not replace a file before that.
  ZipEntry broken = ZipEntry::file("broken.jar", std::string(100'000, 'b'));
  broken.broken_crc = true;
  ZipEntry locked = ZipEntry::file("locked.txt", "secret");
  locked.password = "pw";
  const std::string bytes_of_zip = standin::make_zip({
      ZipEntry::file("good.txt", "good"),
      ZipEntry::link("link.txt", "/etc/passwd"),
      broken,
      locked,
  });
  auto archive = zip::Archive::open_memory(bytes_of_zip);
  ASSERT_TRUE(archive.ok()) << archive.error().display();
  // The entries come in the order given to make_zip: 0 is good, 1 the link, 2 the broken one and 3
  // the locked one.
  const auto& e = archive->entries();
  const fs::path dest = tmp / "dest";
  auto folder = UnpackFolder::create(dest);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder->write_entry("good.txt", *archive, e[0]), Placement::Written);
  // A link entry becomes a regular file whose content is the link's target text, so unpacking
  // never plants a link in the folder.
  EXPECT_EQ(*folder->write_entry("link.txt", *archive, e[1]), Placement::Written);

  // An older file under the same name shows that the failed entry leaves the existing content
  // alone.
  write_file(dest / "broken.jar", "the old jar");
  auto crc = folder->write_entry("broken.jar", *archive, e[2]);
  ASSERT_FALSE(crc.ok());
  EXPECT_EQ(crc.error().kind(), LauncherError::Kind::Io) << crc.error().display();

  // Only the check is called for the locked entry, never a write, which is why the final listing
  // has no locked.txt. Its failure is of kind Archive, while the bad checksum above was of kind
  // Io.
  EXPECT_FALSE(archive->check_opens(e[3]).ok());
  EXPECT_EQ(archive->check_opens(e[3]).error().kind(), LauncherError::Kind::Archive);
  EXPECT_TRUE(archive->check_opens(e[0]).ok());

  EXPECT_EQ(read_file(dest / "good.txt"), "good");
  EXPECT_FALSE(fs::is_symlink(dest / "link.txt"));
  EXPECT_EQ(read_file(dest / "link.txt"), "/etc/passwd");
  EXPECT_EQ(read_file(dest / "broken.jar"), "the old jar");
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"broken.jar", "good.txt", "link.txt"}));
  for (const auto& name : listing(dest)) EXPECT_FALSE(platform::is_atomic_temporary_name(name));
}

TEST(UnpackFolderTest, TheFolderItselfMayBeALinkAndAMissingParentIsAnError) {
  TempDir tmp;
  fs::create_directories(tmp / "real");
  // A link given as the destination itself is followed, unlike links found below it.
  fs::create_symlink(tmp / "real", tmp / "chosen");
  auto folder = UnpackFolder::create(tmp / "chosen");
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder->write("a/b.txt", bytes("b")), Placement::Written);
  EXPECT_EQ(read_file(tmp / "real/a/b.txt"), "b");

  write_file(tmp / "file", "x");
  // The parent "file" is a regular file, so the destination folder cannot be made under it.
  auto under_file = UnpackFolder::create(tmp / "file/dest");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().kind(), LauncherError::Kind::Io);
  // A file where a folder of the name goes is an Io error too.
  auto blocked = folder->write("a/b.txt/c", bytes("c"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), LauncherError::Kind::Io);
}

}  // namespace
}  // namespace zl
