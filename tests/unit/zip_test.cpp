#include "platform/zip.hpp"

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
  const Want want[] = {
      {"plain/a.txt", "plain/a.txt", NameEncoding::Ascii},
      {"flagged-\xc3\xbc.txt", "flagged-\xc3\xbc.txt", NameEncoding::Utf8Flagged},
      {"unflagged-\xc3\xbc.txt", "unflagged-\xc3\xbc.txt", NameEncoding::Utf8Unflagged},
      {"cp437-\xc3\xa9t\xc3\xb6.txt", "cp437-\x82t\x94.txt", NameEncoding::Cp437},
  };
  const auto& entries = archive->entries();
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].index, i);
    EXPECT_EQ(entries[i].name, want[i].name) << i;
    EXPECT_EQ(entries[i].raw_name, want[i].raw) << i;
    EXPECT_EQ(entries[i].encoding, want[i].encoding) << i;
  }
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
  EXPECT_LT(e[2].compressed_size, 5000u);
  ASSERT_TRUE(e[2].unix_mode.has_value());
  EXPECT_EQ(*e[2].unix_mode & 0777, 0644u);
}

TEST(ZipTest, ReadsHonourTheCap) {
  const std::string content(4096, 'c');
  auto archive = Archive::open_memory(standin::make_zip({ZipEntry::file("f", content)}), "test.zip");
  ASSERT_TRUE(archive.ok());
  const auto& entry = archive->entries().at(0);
  EXPECT_EQ(*archive->read(entry, 4096), content);
  auto capped = archive->read(entry, 4095);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind(), Kind::Archive);
  EXPECT_EQ(capped.error().display(), "Archive error: test.zip: f is larger than the 4095 bytes allowed");

  std::string streamed;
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
  stored.compress = false;
  std::string bytes = standin::make_zip({stored});
  const size_t at = bytes.find("ABCDEFGHIJ");
  ASSERT_NE(at, std::string::npos);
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

  auto missing = Archive::open_file(dir / "missing.jar");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), Kind::Io);

  auto bad = Archive::open_file(dir / "bad.jar");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), Kind::Archive);
  EXPECT_NE(bad.error().display().find((dir / "bad.jar").string()), std::string::npos);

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
    bytes.assign(bytes.size(), '\0');
    kept.emplace(std::move(opened).value());
  }
  EXPECT_EQ(*kept->read(kept->entries().at(0), 10), "kept");
}

}  // namespace
}  // namespace zl
