/*
 * Checks the zip reader on archives that are mostly built in memory: decoding of names, kinds of
 * entry, capped and streamed reads, kinds of error, and entries that share bytes. A typical test
 * builds the bytes, opens them, asserts that this worked and only then takes entries from the
 * archive to read them. Failures come back as values, so the tests look at ok() before they use a
 * result or its error. The layout functions beneath the archive are also called directly, with
 * hand-made spans and a reader callback.
 */
#include "platform/zip.hpp"
#include "platform/zip_layout.hpp"

#include <gtest/gtest.h>

#include "standin/zip_builder.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

using standin::ZipEntry;
using zip::Archive;
using zip::NameEncoding;
using Kind = LauncherError::Kind;

TEST(ZipTest, NamesAreDecodedByTheirStoredEncoding) {
  // This entry and the "unflagged" one hold the same two bytes for "ü", so only the stored flag
  // can account for the different encodings reported.
  ZipEntry flagged = ZipEntry::file("flagged-\xc3\xbc.txt", "1");
  flagged.stored = ZipEntry::Name::Utf8Flag;
  const std::string bytes = standin::make_zip({
      ZipEntry::file("plain/a.txt", "0"),
      flagged,
      ZipEntry::file("unflagged-\xc3\xbc.txt", "2"),
      // 0x82 is "é" and 0x94 is "ö" in code page 437; neither is UTF-8 here.
      ZipEntry::file("cp437-\x82t\x94.txt", "3"),
  });
  auto archive = Archive::open_memory(bytes);
  ASSERT_TRUE(archive.ok()) << archive.error().display();
  struct Want {
    std::string name;
    std::string raw;
    NameEncoding encoding;
  };
  // The raw name keeps the stored bytes, while the name is always UTF-8: byte 82 becomes c3 a9 and
  // byte 94 becomes c3 b6.
  const Want want[] = {
      {"plain/a.txt", "plain/a.txt", NameEncoding::Ascii},
      {"flagged-\xc3\xbc.txt", "flagged-\xc3\xbc.txt", NameEncoding::Utf8Flagged},
      {"unflagged-\xc3\xbc.txt", "unflagged-\xc3\xbc.txt", NameEncoding::Utf8Unflagged},
      {"cp437-\xc3\xa9t\xc3\xb6.txt", "cp437-\x82t\x94.txt", NameEncoding::Cp437},
  };
  const auto& entries = archive->entries();
  // This has to stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].index, i);
    EXPECT_EQ(entries[i].name, want[i].name) << i;
    EXPECT_EQ(entries[i].raw_name, want[i].raw) << i;
    EXPECT_EQ(entries[i].encoding, want[i].encoding) << i;
  }
  // Lookup goes by the decoded name; the raw spelling finds nothing and gives null, as the last
  // check shows.
  ASSERT_NE(archive->find("cp437-\xc3\xa9t\xc3\xb6.txt"), nullptr);
  EXPECT_EQ(*archive->read(*archive->find("cp437-\xc3\xa9t\xc3\xb6.txt"), 10), "3");
  EXPECT_EQ(archive->find("cp437-\x82t\x94.txt"), nullptr);
}

TEST(ZipTest, FoldersLinksAndFilesAreToldApart) {
  const std::string bytes = standin::make_zip({
      ZipEntry::folder("dir/"),
      ZipEntry::link("dir/link", "/etc/passwd"),
      ZipEntry::file("dir/file", std::string(5000, 'x')),
  });
  auto archive = Archive::open_memory(bytes);
  ASSERT_TRUE(archive.ok());
  const auto& e = archive->entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(e[0].is_directory);
  EXPECT_FALSE(e[0].is_link);
  EXPECT_TRUE(e[1].is_link);
  EXPECT_FALSE(e[1].is_directory);
  EXPECT_EQ(*archive->read(e[1], 100), "/etc/passwd");  // a link's content is its target
  EXPECT_FALSE(e[2].is_link);
  EXPECT_FALSE(e[2].is_directory);
  EXPECT_EQ(e[2].size, 5000u);
  // A run of 5000 equal characters shrinks when compressed, so a mix-up of the two size fields
  // would show here.
  EXPECT_LT(e[2].compressed_size, 5000u);
  ASSERT_TRUE(e[2].unix_mode.has_value());
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(*e[2].unix_mode & 0777, 0644u);
}

TEST(ZipTest, ReadsHonourTheCap) {
  const std::string content(4096, 'c');
  auto archive = Archive::open_memory(standin::make_zip({ZipEntry::file("f", content)}), "test.zip");
  ASSERT_TRUE(archive.ok());
  const auto& entry = archive->entries().at(0);
  EXPECT_EQ(*archive->read(entry, 4096), content);
  // The cap is inclusive: 4096 bytes pass with a cap of 4096 and fail with 4095. The error names
  // the archive by the label given to open_memory.
  auto capped = archive->read(entry, 4095);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind(), Kind::Archive);
  EXPECT_EQ(capped.error().display(), "Archive error: test.zip: f is larger than the 4095 bytes allowed");

  std::string streamed;
  // The content may arrive in several pieces, so the sink appends each one and the whole is
  // compared afterwards.
  ASSERT_TRUE(archive->read_stream(entry, [&](std::string_view piece) -> Status {
    streamed.append(piece);
    return ok_status();
  }).ok());
  EXPECT_EQ(streamed, content);
  auto stopped = archive->read_stream(entry, [](std::string_view) -> Status { return LauncherError::io("disk full"); });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind(), Kind::Io);  // the sink's own error comes back
}

TEST(ZipTest, DamagedContentFailsItsChecksum) {
  ZipEntry stored = ZipEntry::file("stored.bin", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Without compression the content stands in the archive as plain text, so the search below can
  // find it and change a single byte.
  stored.compress = false;
  std::string bytes = standin::make_zip({stored});
  const size_t at = bytes.find("ABCDEFGHIJ");
  ASSERT_NE(at, std::string::npos);
  // "D" becomes "x" and the length stays the same, so the archive still opens and the damage comes
  // to light only when the entry is read.
  bytes[at + 3] = 'x';
  auto archive = Archive::open_memory(bytes);
  ASSERT_TRUE(archive.ok());
  auto read = archive->read(archive->entries().at(0), 1000);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), Kind::Archive);
}

TEST(ZipTest, OpeningFilesAndFailures) {
  testing::TempDir dir;
  const std::string bytes = standin::make_zip({ZipEntry::file("a", "alpha")});
  testing::write_file(dir / "good.jar", bytes);
  testing::write_file(dir / "bad.jar", "this is not a zip archive");

  auto good = Archive::open_file(dir / "good.jar");
  ASSERT_TRUE(good.ok()) << good.error().display();
  EXPECT_EQ(*good->read(*good->find("a"), 100), "alpha");

  // A file that cannot be opened is an Io error, while one that opens but holds no zip is an
  // Archive error whose text includes the path.
  auto missing = Archive::open_file(dir / "missing.jar");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), Kind::Io);

  auto bad = Archive::open_file(dir / "bad.jar");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), Kind::Archive);
  EXPECT_NE(bad.error().display().find((dir / "bad.jar").string()), std::string::npos);

  // The text begins with the signature of a local file header but has no directory, so the
  // signature alone must not be enough to open it.
  auto garbage = Archive::open_memory("PK\x03\x04 truncated");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().kind(), Kind::Archive);
}

TEST(ZipTest, AnArchiveOutlivesItsSourceAndMoves) {
  std::optional<Archive> kept;
  {
    std::string bytes = standin::make_zip({ZipEntry::file("x", "kept")});
    auto opened = Archive::open_memory(bytes);
    ASSERT_TRUE(opened.ok());
    // The source is overwritten before it goes out of scope, so an archive that only pointed into
    // it would read zeros instead of "kept".
    bytes.assign(bytes.size(), '\0');
    kept.emplace(std::move(opened).value());
  }
  EXPECT_EQ(*kept->read(kept->entries().at(0), 10), "kept");
}

// Archives as archivers write them keep every entry's bytes apart, also
// past 65,535 entries (where the zip64 end record takes over), from a file
// or from memory.
TEST(ZipTest, EntriesOfOrdinaryArchivesLieApart) {
  std::vector<ZipEntry> many;
  // Content and compression vary separately: entry 0 has 300 bytes compressed, entry 7 has 300
  // bytes stored, and the entries between them are empty. With the folder and the link, that makes
  // 70,002 entries.
  for (int i = 0; i < 70'000; ++i) {
    ZipEntry e = ZipEntry::file("f/" + std::to_string(i), i % 7 == 0 ? std::string(300, 'x') : "");
    e.compress = i % 2 == 0;
    many.push_back(std::move(e));
  }
  many.push_back(ZipEntry::folder("folder/"));
  many.push_back(ZipEntry::link("link", "f/1"));
  const std::string big = standin::make_zip(many);
  auto in_memory = Archive::open_memory(big);
  ASSERT_TRUE(in_memory.ok()) << in_memory.error().display();
  ASSERT_EQ(in_memory->entries().size(), 70'002u);
  // The result has two layers: the outer one tells whether the layout could be read, the inner one
  // is empty when no two entries share bytes.
  auto shared = in_memory->first_shared_entries();
  ASSERT_TRUE(shared.ok()) << shared.error().display();
  EXPECT_FALSE(*shared);

  testing::TempDir dir;
  testing::write_file(dir / "small.zip", standin::make_zip({ZipEntry::file("a", "1"), ZipEntry::file("b", "22")}));
  auto from_file = Archive::open_file(dir / "small.zip");
  ASSERT_TRUE(from_file.ok());
  auto apart = from_file->first_shared_entries();
  ASSERT_TRUE(apart.ok()) << apart.error().display();
  EXPECT_FALSE(*apart);
}

// Layouts no archiver writes: the same bytes listed twice, or a directory
// that points past the archive's end.
TEST(ZipTest, SharedOrMisplacedEntryBytesAreNamed) {
  // A span's end is exclusive, so {0, 40} and {40, 90} only touch. {60, 70} lies inside {40, 90}
  // although another span is listed between them, hence the indexes 1 and 3.
  const std::vector<zip::EntrySpan> spans = {{0, 40}, {40, 90}, {95, 120}, {60, 70}};
  const auto overlap = zip::first_overlap(spans);
  ASSERT_TRUE(overlap);
  EXPECT_EQ(overlap->first, 1u);
  EXPECT_EQ(overlap->second, 3u);
  EXPECT_FALSE(zip::first_overlap({{0, 10}, {10, 20}, {30, 31}}));
  EXPECT_FALSE(zip::first_overlap({}));
  EXPECT_TRUE(zip::first_overlap({{5, 6}, {5, 6}}));

  const std::string bytes = standin::make_zip({ZipEntry::file("a", "1")});
  const zip::ArchiveReader read = [&](std::uint64_t offset, std::uint64_t length) -> Result<std::string> {
    // The offset is checked first so that the subtraction cannot wrap, and subtracting avoids a
    // sum of offset and length that could overflow.
    if (offset > bytes.size() || length > bytes.size() - offset) return LauncherError::archive("past the end");
    return bytes.substr(offset, length);
  };
  auto good = zip::entry_spans(read, bytes.size());
  ASSERT_TRUE(good.ok()) << good.error().display();
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ(good->front().begin, 0u);
  // A zip's end record takes at least 22 bytes, so none fits in a stated size of 10.
  auto cut = zip::entry_spans(read, 10);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind(), Kind::Archive);

  // One stored stream under two names: the archive names both.
  standin::RawZip twice;
  twice.add("first", "data");
  // The directory now lists the same bytes under a second name. The archive still opens; the
  // sharing is reported only when first_shared_entries is called.
  twice.list_first_again("second");
  auto archive = Archive::open_memory(twice.finish(), "twice.zip");
  ASSERT_TRUE(archive.ok()) << archive.error().display();
  auto shared = archive->first_shared_entries();
  ASSERT_TRUE(shared.ok()) << shared.error().display();
  ASSERT_TRUE(*shared);
  EXPECT_EQ((*shared)->first->name, "first");
  EXPECT_EQ((*shared)->second->name, "second");
}

}  // namespace
}  // namespace zl
