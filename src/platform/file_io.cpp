#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <fstream>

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
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

Result<std::string> read_file_capped(const fs::path& path, std::uint64_t max_bytes) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return LauncherError::from_error_code(ec);
  if (!fs::is_regular_file(status)) {
    return LauncherError::io(fmt::format("{} is not a regular file", utf8_lossy(path.native())));
  }
  const auto size = fs::file_size(path, ec);
  if (ec) return LauncherError::from_error_code(ec);
  if (size > max_bytes) {
    return LauncherError::io(fmt::format("{} is larger than {} bytes", utf8_lossy(path.native()), max_bytes));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return LauncherError::from_errno(errno);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    return LauncherError::io(fmt::format("{} changed while it was read", utf8_lossy(path.native())));
  }
  return bytes;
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
