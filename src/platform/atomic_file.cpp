#include "platform/atomic_file.hpp"

#include <cerrno>
#include <charconv>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "platform/process_facts.hpp"

namespace zl::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".zl-";
constexpr std::string_view kSuffix = ".part";
constexpr int kNameAttempts = 16;

// The id and start time of this process, read once: every temporary of this
// run carries them.
struct Writer {
  pid_t pid;
  process::StartTime start;
};
const Writer& this_writer() {
  static const Writer writer{::getpid(), process::process_start_time(::getpid()).value_or(0)};
  return writer;
}

std::string random_word() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return fmt::format("{:016x}", engine());
}

// "{pid}-{start}-{random}" of a temporary name, or nothing when it is not one.
struct Owner {
  uint64_t pid = 0;
  uint64_t start = 0;
};
std::optional<Owner> owner_of(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kSuffix)) return std::nullopt;
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  std::string_view rest = name.substr(marker + kMarker.size());
  rest.remove_suffix(kSuffix.size());
  Owner owner;
  auto parse = [&rest](uint64_t& out) {
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
    if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-') return false;
    rest.remove_prefix(static_cast<size_t>(end - rest.data()) + 1);
    return true;
  };
  if (!parse(owner.pid) || !parse(owner.start) || rest.size() != 16) return std::nullopt;
  return owner;
}

}  // namespace

std::string temporary_sibling_name(std::string_view file_name) {
  const Writer& me = this_writer();
  return fmt::format(".{}{}{}-{}-{}{}", file_name, kMarker, me.pid, me.start, random_word(), kSuffix);
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, mode_t mode) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path temp = folder / temporary_sibling_name(target.filename().string());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LauncherError::from_errno(errno);
    }
    // The creation mode is narrowed by the umask; the caller's mode is meant exactly.
    if (::fchmod(fd, mode & 07777) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return LauncherError::from_errno(err);
    }
    return AtomicFile(target, std::move(temp), fd);
  }
  return LauncherError::from_errno(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = other.fd_;
    other.fd_ = -1;
    other.temp_.clear();
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

Status AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return LauncherError::from_errno(EBADF);
  return write_all(fd_, bytes);
}

Status AtomicFile::commit(Sync sync) {
  if (fd_ < 0) return LauncherError::from_errno(EBADF);
  if (sync == Sync::Data && ::fsync(fd_) != 0) {
    const int err = errno;
    discard();
    return LauncherError::from_errno(err);
  }
  const int fd = fd_;
  fd_ = -1;
  // close can report a deferred write error: the file is then not whole.
  if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    discard();
    return LauncherError::from_errno(err);
  }
  temp_.clear();
  return ok_status();
}

void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

Status write_file_atomically(const fs::path& target, std::string_view bytes, Sync sync, mode_t mode) {
  ZL_TRY(AtomicFile file, AtomicFile::create(target, mode));
  ZL_CHECK(file.write(bytes));
  return file.commit(sync);
}

bool is_atomic_temporary_name(std::string_view file_name) { return owner_of(file_name).has_value(); }

void remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const Writer& me = this_writer();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    const auto owner = owner_of(name);
    if (!owner) continue;
    if (owner->pid == static_cast<uint64_t>(me.pid) && owner->start == me.start) continue;
    if (owner->pid > 0 && owner->pid <= 0x7fffffffULL) {
      const auto start = process::process_start_time(static_cast<pid_t>(owner->pid));
      if (start && *start == owner->start) continue;  // its writer still runs
    }
    if (!it->is_symlink(ec) && it->is_regular_file(ec)) ::unlink(it->path().c_str());
  }
}

}  // namespace zl::platform
