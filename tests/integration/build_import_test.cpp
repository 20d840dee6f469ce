/*
 * Unpacks crafted zip archives into a temporary folder and checks the resulting tree, the file
 * contents, the log and the exact error texts. Most tests call the command function through
 * import(); the size cap is tested on core::extract_build_zip, which takes it as an argument, and
 * one test goes through the command driver. make_zip builds ordinary archives, while RawZip builds
 * those whose directory contradicts their data. Whole listings are compared, so a stray file or
 * leftover temporary fails a test just as a missing file does.
 */
#include "commands/builds.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/modver/build_import.hpp"
#include "json/write.hpp"
#include "platform/atomic_file.hpp"
#include "standin/zip_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"

namespace zl::commands {
namespace {

namespace fs = std::filesystem;
using standin::RawZip;
using standin::ZipEntry;
using testing::read_file;
using testing::write_file;

// Throws if root does not exist, so tests for a folder that must not be made ask fs::exists
// instead.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  // The iterator does not descend into linked folders by default: a link appears as one marked
  // entry and nothing behind it is listed.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(it->path().lexically_relative(root).string() + (it->is_symlink() ? " (link)" : ""));
  }
  // Directory order is unspecified, so the names are sorted before tests compare them with fixed
  // lists.
  std::sort(out.begin(), out.end());
  return out;
}

class BuildImportTest : public ::testing::Test {
 protected:
  // Writing under the same name replaces the earlier archive; a test that needs two gives the
  // second its own name.
  fs::path archive(const std::vector<ZipEntry>& entries, const std::string& name = "build.zip") {
    const fs::path path = tmp_ / name;
    write_file(path, standin::make_zip(entries));
    return path;
  }
  Result<BuildImportResult> import(const fs::path& zip, const fs::path& dest) {
    // The added blanks and line break make every test that uses this helper also check that both
    // texts are trimmed.
    return import_build_zip(" " + zip.string() + " ", dest.string() + "\n");
  }
  testing::TempDir tmp_;
  testing::LogCapture log_{core::kBuildsLogTarget};
};

TEST_F(BuildImportTest, DropsTheCommonTopFolder) {
  // All four names begin with MyPack/, which is why it can be dropped. Folder entries are not
  // created for themselves: MyPack/empty/ leaves nothing, while mods and config appear because
  // files need them.
  const auto zip = archive({ZipEntry::folder("MyPack/"), ZipEntry::folder("MyPack/empty/"),
                            ZipEntry::file("MyPack/mods/a.jar", "a"), ZipEntry::file("MyPack/config/b.json", "b")});
  // Neither new nor build exists yet, so the import has to make the parent as well.
  const fs::path dest = tmp_ / "new/build";
  auto result = import(zip, dest);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->clientDir, dest.string());
  EXPECT_EQ(result->files, 2u);
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"config", "config/b.json", "mods", "mods/a.jar"}));
  EXPECT_EQ(json::to_json(*result).dump(), R"({"clientDir":")" + dest.string() + R"(","files":2})");

  // Again into the same folder: the same files, overwritten; others stay.
  write_file(dest / "mods/a.jar", "changed");
  write_file(dest / "mine.txt", "kept");
  auto again = import(zip, dest);
  ASSERT_TRUE(again.ok());
  // Files written over existing ones count too; the untouched mine.txt does not.
  EXPECT_EQ(again->files, 2u);
  EXPECT_EQ(read_file(dest / "mods/a.jar"), "a");
  EXPECT_EQ(read_file(dest / "mine.txt"), "kept");
}

TEST_F(BuildImportTest, KeepsNamesWithoutACommonFolderAndSplitsBackslashes) {
  // The first parts are mods, options.txt and Pack, so no common folder exists and nothing is cut.
  // The backslash name must become three levels, not one file with backslashes in its name.
  const auto zip = archive({ZipEntry::file("mods/a.jar", "a"), ZipEntry::file("options.txt", "o"),
                            ZipEntry::file("Pack\\config\\c.txt", "c"), ZipEntry::folder("Pack\\empty\\")});
  auto result = import(zip, tmp_ / "dest");
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->files, 3u);
  EXPECT_EQ(listing(tmp_ / "dest"), (std::vector<std::string>{"Pack", "Pack/config", "Pack/config/c.txt", "mods",
                                                             "mods/a.jar", "options.txt"}));
}

TEST_F(BuildImportTest, SkipsHostileNamesAndWritesLinksAsFiles) {
  // The extra level gives names that climb out of dest a place to land inside the temporary
  // folder, where the listing of box below would show them.
  const fs::path dest = tmp_ / "box/dest";
  auto result = import(archive(standin::hostile_build_archive_entries()), dest);
  ASSERT_TRUE(result.ok()) << result.error().display();
  // Four ordinary files and two links written as files; the listing has eight entries because abs
  // and dir are folders.
  EXPECT_EQ(result->files, 6u);
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"abs", "abs/x", "caf\xc3\xa9.txt", "dir", "dir/file", "link-abs",
                                                    "link-up", "unflagged-\xc3\xbc.txt"}));
  // These entries hold their own expected path as content, so a file written under another entry's
  // name would show. The two links are left out, as they hold their target instead.
  for (const char* name : {"abs/x", "dir/file", "caf\xc3\xa9.txt", "unflagged-\xc3\xbc.txt"}) {
    EXPECT_EQ(read_file(dest / name), name);
  }
  // A link entry becomes a plain file holding the target's path as text. No link is made, so later
  // reads or writes cannot follow one out of the build.
  EXPECT_EQ(read_file(dest / "link-abs"), "/etc/passwd");
  EXPECT_EQ(listing(tmp_ / "box"), (std::vector<std::string>{"dest", "dest/abs", "dest/abs/x", "dest/caf\xc3\xa9.txt",
                                                            "dest/dir", "dest/dir/file", "dest/link-abs", "dest/link-up",
                                                            "dest/unflagged-\xc3\xbc.txt"}));
  // Unsafe names are skipped one by one with a warning, in archive order and spelled as in the
  // archive; the import as a whole still succeeds. Drive letters and a leading ~ are refused as
  // well, though Linux would accept them as plain names.
  EXPECT_EQ(log_.text(),
            "skipping unsafe zip entry: ../bad-up\n"
            "skipping unsafe zip entry: a/../../bad-through\n"
            "skipping unsafe zip entry: C:\\bad-drive\n"
            "skipping unsafe zip entry: ~/bad-home\n"
            "skipping unsafe zip entry: ..\\bad-back\n");
  for (const auto& r : log_.records()) EXPECT_EQ(r.level, spdlog::level::warn);
}

TEST_F(BuildImportTest, NeverWritesThroughLinksInTheDestination) {
  const fs::path outside = tmp_ / "outside";
  fs::create_directories(outside);
  write_file(outside / "victim", "untouched");
  const fs::path dest = tmp_ / "dest";
  fs::create_directories(dest);
  // Two kinds of link with different outcomes: entries below a linked folder are skipped, whereas
  // a link standing where the file itself goes is replaced by the file.
  fs::create_symlink(outside, dest / "config");
  fs::create_symlink(outside / "victim", dest / "options.txt");
  auto result = import(archive({ZipEntry::file("config/victim", "evil"), ZipEntry::file("config/new", "evil"),
                                ZipEntry::file("options.txt", "mine")}),
                       dest);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->files, 1u);
  // The skipped config/new would have appeared here had the folder link been followed.
  EXPECT_EQ(listing(outside), std::vector<std::string>{"victim"});
  EXPECT_EQ(read_file(outside / "victim"), "untouched");
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"config (link)", "options.txt"}));
  EXPECT_EQ(read_file(dest / "options.txt"), "mine");
  EXPECT_EQ(log_.text(), "skipping unsafe zip entry: config/victim\nskipping unsafe zip entry: config/new\n");
}

TEST_F(BuildImportTest, ABrokenEntryStopsTheImportWithoutAPartialFile) {
  // A checksum can only be judged once the data has been read through, so this entry fails late,
  // after its 300,000 bytes were unpacked.
  ZipEntry broken = ZipEntry::file("mods/broken.jar", std::string(300'000, 'j'));
  broken.broken_crc = true;
  const fs::path dest = tmp_ / "dest";
  auto crc = import(archive({ZipEntry::file("first.txt", "1"), broken, ZipEntry::file("last.txt", "3")}), dest);
  ASSERT_FALSE(crc.ok());
  EXPECT_EQ(crc.error().kind(), LauncherError::Kind::Io) << crc.error().display();
  // The import stops at the failing entry and does not undo earlier work: first.txt and the folder
  // made for the broken file stay, last.txt is not reached, and neither the broken file nor a
  // temporary is left.
  EXPECT_EQ(listing(dest), (std::vector<std::string>{"first.txt", "mods"}));

  ZipEntry locked = ZipEntry::file("locked.txt", "secret");
  // An encrypted entry is reported as an archive error, unlike the bad checksum above, which
  // counts as an I/O error.
  locked.password = "pw";
  const fs::path dest2 = tmp_ / "dest2";
  auto encrypted = import(archive({ZipEntry::file("a.txt", "a"), locked, ZipEntry::file("z.txt", "z")}, "e.zip"), dest2);
  ASSERT_FALSE(encrypted.ok());
  EXPECT_EQ(encrypted.error().kind(), LauncherError::Kind::Archive) << encrypted.error().display();
  EXPECT_EQ(listing(dest2), std::vector<std::string>{"a.txt"});
}

TEST_F(BuildImportTest, RefusesBlankTextsAndMissingArchivesBeforeMakingAnything) {
  struct Case {
    std::string zip, dest, message;
  };
  // When both texts are blank the archive is complained about first. The string with the NUL is
  // given its length, 8, because building it from the literal alone would stop at the NUL and
  // leave /tmp/a.
  const Case cases[] = {
      {" ", " ", "Не выбран zip-архив сборки."},
      {"", "/x", "Не выбран zip-архив сборки."},
      {"/x.zip", " \t", "Не указана папка для распаковки сборки."},
      // A NUL would cut the folder short; a relative one would land in the working folder.
      {"/x.zip", std::string("/tmp/a\0b", 8), "Путь должен быть полным и без нулевых символов: \"/tmp/a\\0b\""},
      {"/x.zip", "dest", "Путь должен быть полным и без нулевых символов: \"dest\""},
      {"x.zip", "/dest", "Путь должен быть полным и без нулевых символов: \"x.zip\""},
  };
  for (const auto& c : cases) {
    // Called directly, since import() would wrap the texts in blanks and a line break.
    auto result = import_build_zip(c.zip, c.dest);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), c.message);
  }
  const fs::path missing = tmp_ / "missing.zip";
  auto absent = import_build_zip(missing.string(), (tmp_ / "never").string());
  ASSERT_FALSE(absent.ok());
  // Only the start of the message is fixed; the reason after the colon comes from the failed open.
  EXPECT_EQ(absent.error().display().rfind("Не удалось открыть архив " + missing.string() + ": ", 0), 0u)
      << absent.error().display();
  EXPECT_FALSE(fs::exists(tmp_ / "never"));
  write_file(tmp_ / "text.zip", "not a zip");
  auto not_zip = import_build_zip((tmp_ / "text.zip").string(), (tmp_ / "never").string());
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.error().kind(), LauncherError::Kind::Archive);
  EXPECT_FALSE(fs::exists(tmp_ / "never"));

  // What stands in the archive's place is not a file: refused at once, a FIFO never waited on.
  ASSERT_EQ(::mkfifo((tmp_ / "pipe.zip").c_str(), 0600), 0);
  fs::create_directory(tmp_ / "folder.zip");
  // Opening this link reaches a device whose data has no end, so looking at the link's name or
  // reading until the end would not do.
  fs::create_symlink("/dev/zero", tmp_ / "zero.zip");
  for (const char* name : {"pipe.zip", "folder.zip", "zero.zip"}) {
    const fs::path zip = tmp_ / name;
    auto refused = import_build_zip(zip.string(), (tmp_ / "never").string());
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().display(), "Не удалось открыть архив " + zip.string() + ": not a regular file");
  }
  EXPECT_FALSE(fs::exists(tmp_ / "never"));
}

// Archives made to unpack to far more than their size are refused before the
// destination is made, with a message naming the archive.
TEST_F(BuildImportTest, EntriesSharingBytesAreRefused) {
  const std::string data(4096, 'z');
  // Many names for one stored stream.
  RawZip same;
  // One stored stream of 4096 bytes is listed under four names, so it would unpack to 16384 bytes.
  // The message names the first two entries that collide.
  same.add("mods/a.jar", data);
  for (int i = 0; i < 3; ++i) same.list_first_again("mods/copy" + std::to_string(i) + ".jar");
  // Each entry's data holds the next entry whole.
  RawZip nested;
  // A complete local entry, header and name included, which then serves as the data of a.txt.
  const std::string inner = RawZip::local_block("b.txt", data, data.size());
  nested.add("a.txt", inner);
  // The offset of b.txt is 35: a.txt starts at 0 with a local header of 30 fixed bytes and a name
  // of 5, so its data, and with it the header of b.txt, begins there.
  nested.central.push_back({"b.txt", static_cast<std::uint32_t>(30 + 5), RawZip::crc32(data),
                            static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size())});
  // Apart, the same bytes import (the crafting itself is sound).
  RawZip apart;
  apart.add("a.txt", data);
  apart.add("b.txt", data);

  struct Case {
    const char* name;
    // A reference, so the archives above must outlive the table.
    const RawZip& zip;
    const char* shared;  // the entries named in the message; empty: imports
  };
  const Case cases[] = {{"same.zip", same, "файлы «mods/a.jar» и «mods/copy0.jar»"},
                        {"nested.zip", nested, "файлы «a.txt» и «b.txt»"},
                        {"apart.zip", apart, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = tmp_ / c.name;
    write_file(zip, c.zip.finish());
    const fs::path dest = tmp_ / (std::string(c.name) + ".dest");
    auto result = import(zip, dest);
    if (std::string_view(c.shared).empty()) {
      ASSERT_TRUE(result.ok()) << result.error().display();
      EXPECT_EQ(result->files, 2u);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(),
              "Архив " + zip.string() + " не импортирован: " + c.shared + " в нём ссылаются на одни и те же данные.");
    EXPECT_FALSE(fs::exists(dest));
  }
}

TEST_F(BuildImportTest, OneImportWritesNoMoreThanItsCap) {
  // Either 6,000-byte file fits under this cap, but the two together, 12,000 bytes, do not.
  constexpr std::uint64_t kCap = 10'000;
  const std::string big(6'000, 'b');
  const fs::path dest = tmp_ / "dest";

  // The declared sizes alone pass the cap: nothing is made.
  const auto declared = archive({ZipEntry::file("one.bin", big), ZipEntry::file("two.bin", big)}, "declared.zip");
  auto refused = core::extract_build_zip(declared, dest, kCap);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(),
            "Архив " + declared.string() + " не импортирован: распакованные файлы заняли бы больше 10000 байт.");
  EXPECT_FALSE(fs::exists(dest));

  // Sizes that understate the data: the bytes are counted as they are
  // written, and the file that would pass the cap is not kept.
  RawZip lying;
  lying.add("first.bin", big);
  // Declares 10 bytes for 6,000. The declared total of 6,010 passes the check made up front, and
  // only the running count catches the file, once it has written more than the 4,000 bytes still
  // free.
  lying.add_declaring("second.bin", big, 10);
  const fs::path lies = tmp_ / "lying.zip";
  write_file(lies, lying.finish());
  auto stopped = core::extract_build_zip(lies, dest, kCap);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().display(),
            "Архив " + lies.string() + " не импортирован: распакованные файлы заняли бы больше 10000 байт.");
  // The file finished before the cap was reached stays, as after any other error midway.
  EXPECT_EQ(listing(dest), std::vector<std::string>{"first.bin"});

  // Within the cap all is written; the command's own cap is 16 GiB.
  auto fits = core::extract_build_zip(declared, tmp_ / "roomy", 12'000);
  // The cap here equals the total of 12,000 exactly: reaching it is allowed, and only going past
  // it is refused.
  ASSERT_TRUE(fits.ok()) << fits.error().display();
  EXPECT_EQ(*fits, 2u);
  // The ull suffix matters: 16 << 30 is 17,179,869,184, too large for a 32-bit int.
  EXPECT_EQ(core::kMaxImportBytes, 16ull << 30);
}

// A name as long as the file system allows is written as it is, although
// its temporary sibling needs more room than the name.
TEST_F(BuildImportTest, NamesNearTheLimitAreWritten) {
  // With .jar the name has 224 characters, and the other file uses the full 255. Any suffix added
  // to that one for a temporary would pass a 255-byte limit.
  const std::string name(220, 'l');
  const auto zip = archive({ZipEntry::file("Pack/mods/" + name + ".jar", "jar"),
                            ZipEntry::file("Pack/" + std::string(255, 'm'), "max")});
  auto result = import(zip, tmp_ / "dest");
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->files, 2u);
  EXPECT_EQ(read_file(tmp_ / "dest" / "mods" / (name + ".jar")), "jar");
  EXPECT_EQ(read_file(tmp_ / "dest" / std::string(255, 'm')), "max");
  // The mods folder and the two files; a fourth entry would be a temporary left behind.
  EXPECT_EQ(listing(tmp_ / "dest").size(), 3u);
}

TEST_F(BuildImportTest, TheCommandAnswersThroughTheDriver) {
  const auto zip = archive({ZipEntry::file("Pack/options.txt", "o")});
  // The keys are spelled as the command expects them from its caller, so renaming a parameter
  // there breaks this test.
  const nlohmann::json args = {{"zipPath", zip.string()}, {"destDir", (tmp_ / "dest").string()}};
  auto run = testing::run_zl_invoke(tmp_.path(), "import_build_zip", args.dump());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.answer(), R"({"clientDir":")" + (tmp_ / "dest").string() + R"(","files":1})");
  auto missing = testing::run_zl_invoke(tmp_.path(), "import_build_zip", R"({"zipPath": "x"})");
  EXPECT_EQ(missing.status, 1);
  // Leaving out an argument must fail with an answer that names it; the rest of the wording is
  // left open.
  EXPECT_NE(missing.answer().find("destDir"), std::string::npos) << missing.answer();
}

}  // namespace
}  // namespace zl::commands
