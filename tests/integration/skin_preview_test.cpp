/*
 * Writes hand-made PNG headers to a temporary folder and passes their paths to read_skin_preview,
 * which returns either a preview or an error whose text is compared in full. Accepted images are
 * checked for their data URL, height and JSON form. Refused input covers the path itself, the file
 * size, the signature, the header chunk and the dimensions. The files hold no pixel data, so
 * acceptance rests on the header and the size alone.
 */
#include "commands/skin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <glib.h>

#include "support/temp_dir.hpp"

namespace zl {
namespace {

// The PNG signature and a header chunk naming the size; the rest does not matter here.
std::string png_header(uint32_t width, uint32_t height, size_t total_size = 64) {
  std::string b = "\x89PNG\r\n\x1a\n";
  // The length is passed because the literal starts with zero bytes; without it the string would
  // end up empty. The value 13 is the size of the chunk's data: two 4-byte dimensions and the 5
  // bytes after them.
  b += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (uint32_t v : {width, height}) {
    // PNG stores integers with the highest byte first, so 128 is written as 00 00 00 80.
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  }
  b += std::string("\x08\x06\0\0\0", 5);
  b += std::string(4, '\0');  // checksum, not checked
  // The header takes 33 bytes, so the default of 64 adds 31 zeros. A smaller total_size would not
  // shorten it.
  if (b.size() < total_size) b += std::string(total_size - b.size(), '\0');
  return b;
}

TEST(SkinPreviewTest, AcceptedSkins) {
  testing::TempDir dir;
  for (uint32_t height : {64u, 32u}) {
    const auto bytes = png_header(64, height, 300);
    const auto file = dir / ("skin" + std::to_string(height) + ".png");
    testing::write_file(file, bytes);
    // The spaces before the path and the newline after it must be trimmed, or the file would not
    // be found.
    auto r = commands::read_skin_preview("  " + file.string() + "\n");
    ASSERT_TRUE(r.ok()) << r.error().display();
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    EXPECT_EQ(r->dataUrl, std::string("data:image/png;base64,") + b64);
    g_free(b64);
    EXPECT_EQ(r->height, height);
    EXPECT_EQ(commands::skin_preview_to_json(*r).dump().substr(0, 12), "{\"dataUrl\":\"");
    EXPECT_EQ(commands::skin_preview_to_json(*r)["model"], "classic");
  }
  const auto exact = dir / "exact.png";
  // 262144 is 256 * 1024, exactly the limit, which is still accepted; one byte more is refused
  // below.
  testing::write_file(exact, png_header(64, 64, 262144));
  EXPECT_TRUE(commands::read_skin_preview(exact.string()).ok());
}

TEST(SkinPreviewTest, RefusedFiles) {
  testing::TempDir dir;
  auto put = [&](const std::string& name, const std::string& bytes) {
    testing::write_file(dir / name, bytes);
    return (dir / name).string();
  };
  std::string bad_ihdr = png_header(64, 64);
  // Offset 12 is the first letter of IHDR, after 8 signature bytes and 4 length bytes.
  bad_ihdr[12] = 'X';
  // Sizes in the messages are whole KB rounded down: 300000 / 1024 gives 292, and one byte over
  // the limit still reads as 256 KB.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "No file was selected."},
      {(dir / "missing.png").string(), "Could not read " + (dir / "missing.png").string() + ": No such file or directory"},
      {dir.path().string(), "That path is a folder, not a skin image."},
      {"/dev/null", "That path is a folder, not a skin image."},
      {put("big1.png", png_header(64, 64, 262145)), "That image is 256 KB and the limit is 256 KB."},
      {put("big2.png", png_header(64, 64, 300000)), "That image is 292 KB and the limit is 256 KB."},
      {put("small.png", png_header(64, 64).substr(0, 32)), "That file is too small to be a PNG image."},
      {put("skin.jpg", "\xFF\xD8\xFF\xE0" + std::string(60, 'j')), "Skins have to be PNG images, and that file is not one."},
      {put("bad.png", bad_ihdr), "That PNG is damaged \u2014 its header chunk is missing."},
      {put("hd.png", png_header(128, 128)), "A skin has to be 64\u00D764 pixels (or legacy 64\u00D732); that image is 128\u00D7128."},
  };
  for (const auto& [path, text] : cases) {
    auto r = commands::read_skin_preview(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().display(), text) << path;
  }
  // A FIFO with no writer is refused at once rather than waited on.
  const auto fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto r = commands::read_skin_preview(fifo.string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "That path is a folder, not a skin image.");
}

}  // namespace
}  // namespace zl
