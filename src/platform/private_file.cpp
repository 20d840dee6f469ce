#include "platform/private_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"

namespace zl::private_file {

namespace {

constexpr mode_t kOwnerOnly = 0600;

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Status write(const std::filesystem::path& path, std::string_view bytes) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return LauncherError::from_error_code(ec);
  // fsync: a lost secret signs the player out.
  return platform::write_file_atomically(path, bytes, platform::Sync::Data, kOwnerOnly);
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
