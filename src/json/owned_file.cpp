#include "json/owned_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.hpp"

namespace zl::json {

Status write_owned_file(const std::filesystem::path& file, std::string_view contents, mode_t mode) {
  // fsync: these are the player's settings, statistics and the game lock.
  return platform::write_file_atomically(file, contents, platform::Sync::Data, mode);
}

Result<std::string> read_owned_file(const std::filesystem::path& file) {
  // Non-blocking only so that a FIFO in the file's place cannot hang the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LauncherError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return LauncherError::from_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return LauncherError::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return LauncherError::from_errno(err);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace zl::json
