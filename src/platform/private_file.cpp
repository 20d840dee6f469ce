#include "platform/file_io.hpp"
#include "platform/private_file.hpp"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zl::private_file {

namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr int kTempNameAttempts = 16;

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error a deferred write may surface here.
  int close() { const int rc = ::close(fd_); fd_ = -1; return rc; }

 private:
  int fd_;
};

std::string random_suffix() {
  std::random_device rd;
  return fmt::format("{:08x}", static_cast<uint32_t>(rd()));
}


// Makes the rename itself durable; a failure here loses nothing already written.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status write_temp(int fd, std::string_view bytes) {
  // The creation mode is narrowed by the umask; set exactly owner read/write.
  if (::fchmod(fd, kOwnerOnly) != 0) return LauncherError::from_errno(errno);
  ZL_CHECK(platform::write_all(fd, bytes));
  if (::fsync(fd) != 0) return LauncherError::from_errno(errno);
  return ok_status();
}

}  // namespace

Status write(const std::filesystem::path& path, std::string_view bytes) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return LauncherError::from_error_code(ec);

  std::filesystem::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && raw < 0; ++attempt) {
    temp = folder / fmt::format("{}.{}.tmp", path.filename().string(), random_suffix());
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (raw < 0 && errno != EEXIST) return LauncherError::from_errno(errno);
  }
  if (raw < 0) return LauncherError::from_errno(EEXIST);
  Fd fd(raw);

  auto written = write_temp(fd.get(), bytes);
  if (written.ok() && fd.close() != 0) written = LauncherError::from_errno(errno);
  if (written.ok() && ::rename(temp.c_str(), path.c_str()) != 0) written = LauncherError::from_errno(errno);
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  sync_folder(folder);
  return ok_status();
}

Result<std::optional<std::string>> read(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO planted at the path must not block the open.
  const int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return LauncherError::io(fmt::format("{} is a symbolic link, which is not followed", path.string()));
    return LauncherError::from_errno(errno);
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LauncherError::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return LauncherError::from_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return LauncherError::io(fmt::format("{} is not a regular file", path.string()));

  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LauncherError::from_errno(errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

Status remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return LauncherError::from_errno(errno);
  return ok_status();
}

}  // namespace zl::private_file
