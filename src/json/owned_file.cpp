#include "json/owned_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zl::json {

std::filesystem::path temporary_sibling(const std::filesystem::path& file) {
  std::filesystem::path tmp = file;
  tmp.replace_extension("json.tmp");
  return tmp;
}

Status write_owned_file(const std::filesystem::path& file, std::string_view contents, mode_t mode) {
  return write_owned_file_via(file, temporary_sibling(file), contents, mode);
}

Status write_owned_file_via(const std::filesystem::path& file, const std::filesystem::path& tmp,
                            std::string_view contents, mode_t mode) {
  // A leftover of an earlier crash (or a link planted in its place) is
  // removed, so the exclusive create below always makes a new file of ours.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return LauncherError::from_errno(errno);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return LauncherError::from_errno(errno);

  auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return LauncherError::from_errno(err);
  };
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // On disk before the rename, so a power cut cannot leave an empty file under the real name.
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return LauncherError::from_errno(err);
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return LauncherError::from_errno(err);
  }
  return ok_status();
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
