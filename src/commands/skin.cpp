/*
 * Reads a picked file under a size cap, checks its PNG signature and header, and returns the whole
 * file as a base64 data URL. Only the first 24 bytes are examined and no pixels are decoded. The
 * length check has to come before the header reads, which use fixed offsets.
 */
#include "commands/skin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>
#include <glib.h>

#include "text.hpp"

namespace zl::commands {

namespace {

constexpr size_t kMaxSkinBytes = 262'144;
// The 8 signature bytes plus a full IHDR chunk: 4 length, 4 type, 13 data and 4 checksum. It also
// keeps the header reads, which end at byte 23, inside the buffer.
constexpr size_t kMinPngBytes = 33;
constexpr unsigned char kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// The caller guarantees four bytes from `at`. Going through unsigned char stops bytes from 0x80 up
// being sign-extended; 00 00 00 40 gives 64.
uint32_t big_endian_u32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

LauncherError size_error(uint64_t bytes) {
  return LauncherError::message(
      fmt::format("That image is {} KB and the limit is {} KB.", bytes / 1024, kMaxSkinBytes / 1024));
}

// One open, checked on the descriptor, read with a cap: a file swapped or
// growing between the check and the read (or a FIFO) cannot get past it.
Result<std::string> read_capped(const std::string& path) {
  auto read_error = [&](int err) {
    return LauncherError::message("Could not read " + path + ": " + std::strerror(err));
  };
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the file type
  // check could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return read_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return read_error(errno);
  if (!S_ISREG(st.st_mode)) return LauncherError::message("That path is a folder, not a skin image.");
  if (static_cast<uint64_t>(st.st_size) > kMaxSkinBytes) return size_error(st.st_size);
  std::string bytes;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_error(errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // The size seen by fstat may be outdated, so the bytes really read are counted too. The string
    // passes the cap by at most one buffer before the read is given up.
    if (bytes.size() > kMaxSkinBytes) return size_error(bytes.size());
  }
  return bytes;
}

}  // namespace

nlohmann::ordered_json skin_preview_to_json(const SkinPreview& p) {
  return {{"dataUrl", p.dataUrl}, {"width", p.width}, {"height", p.height}, {"model", p.model}};
}

Result<SkinPreview> read_skin_preview(const std::string& path) {
  const std::string trimmed(trim_unicode(path));
  if (trimmed.empty()) return LauncherError::message("No file was selected.");
  ZL_TRY(std::string bytes, read_capped(trimmed));
  if (bytes.size() < kMinPngBytes) return LauncherError::message("That file is too small to be a PNG image.");
  if (std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return LauncherError::message("Skins have to be PNG images, and that file is not one.");
  }
  if (bytes.compare(12, 4, "IHDR") != 0) {
    return LauncherError::message("That PNG is damaged \u2014 its header chunk is missing.");
  }
  const uint32_t width = big_endian_u32(bytes, 16);
  const uint32_t height = big_endian_u32(bytes, 20);
  // 64×64 and 64×32 pass; 32×64 and 128×128 do not.
  if (width != 64 || (height != 64 && height != 32)) {
    return LauncherError::message(fmt::format(
        "A skin has to be {}\u00D7{} pixels (or legacy {}\u00D7{}); that image is {}\u00D7{}.", 64, 64, 64, 32,
        width, height));
  }
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  SkinPreview preview;
  preview.dataUrl = std::string("data:image/png;base64,") + encoded;
  g_free(encoded);
  // Width needs no assignment: 64 is both its default and the one value accepted above.
  preview.height = height;
  return preview;
}

}  // namespace zl::commands
