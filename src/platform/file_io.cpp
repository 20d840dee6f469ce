#include "platform/file_io.hpp"

#include <unistd.h>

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

}  // namespace zl::platform
