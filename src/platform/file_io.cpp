/*
 * Writes buffers to descriptors in full and reads regular files into memory under a byte limit.
 * The readers open without blocking and then examine the descriptor, so replacing the path after
 * the open does not change what is read. read_file_capped builds on read_file_if_present and turns
 * a missing file into an error, while read_file_head stops at the limit instead of refusing a
 * larger file.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "text.hpp"

namespace zl::platform {

namespace fs = std::filesystem;

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LauncherError::from_errno(errno);
    }
    // Drops only the bytes that were taken, so the next round resumes right after them: 10 bytes
    // with 4 written leaves 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

namespace {

LauncherError about(const fs::path& path, std::string_view why) {
  return LauncherError::io(fmt::format("{}: {}", utf8_lossy(path.native()), why));
}

LauncherError about_errno(const fs::path& path, int err) {
  return about(path, fmt::format("{} (os error {})", std::generic_category().message(err), err));
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const fs::path& path, std::uint64_t max_bytes, Links links) {
  // c_str() ends at the first NUL, so such a name would open a different, shorter path.
  if (path.native().find('\0') != std::string::npos) return about(path, "the name holds a NUL byte");
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<std::string>();
    // O_NOFOLLOW reports a link in the last path component as ELOOP. Under Links::Follow the same
    // code means too many links and gets the general message.
    if (err == ELOOP && links == Links::Refuse) return about(path, "is a symbolic link, which is not followed");
    return about_errno(path, err);
  }
  // Closes the descriptor on every return below, including the error paths.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return about_errno(path, errno);
  if (S_ISDIR(st.st_mode)) return about(path, "is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return about(path, "is not a regular file");
  // Refuses by the reported size before anything is reserved or read; the check in the loop covers
  // a file that yields more than it reported.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return about(path, fmt::format("is larger than {} bytes", max_bytes));
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return about_errno(path, errno);
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
      return about(path, fmt::format("is larger than {} bytes", max_bytes));
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<std::string> read_file_capped(const fs::path& path, std::uint64_t max_bytes, Links links) {
  ZL_TRY(auto bytes, read_file_if_present(path, max_bytes, links));
  if (!bytes) return about_errno(path, ENOENT);
  return std::move(*bytes);
}

Result<std::string> read_file_head(const fs::path& path, std::uint64_t max_bytes) {
  // Opened without blocking (a FIFO would otherwise wait for a writer), checked on the descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LauncherError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LauncherError::io(fmt::format("{} is not a regular file", utf8_lossy(path.native())));
  }
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < max_bytes) {
    // The last read shrinks to the room left: with a limit of 100000, a full first read of 65536
    // leaves at most 34464 to ask for.
    const size_t want = std::min<std::uint64_t>(sizeof buffer, max_bytes - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return LauncherError::from_errno(error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace zl::platform
