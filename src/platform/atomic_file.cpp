#include "platform/atomic_file.hpp"

#include <cerrno>
#include <climits>
#include <charconv>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/digests.hpp"
#include "platform/file_io.hpp"
#include "platform/process_facts.hpp"

namespace zl::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".zl-";
constexpr std::string_view kSuffix = ".part";
constexpr int kNameAttempts = 16;
constexpr size_t kNameDigestDigits = 16;

// The longest name the folder takes; NAME_MAX when the system does not say.
size_t name_limit_of(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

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

// Removes the temporaries of dead writers in the open folder `folder`.
void remove_stale_in(int folder) {
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_abandoned_temporary_name(entry->d_name)) continue;  // not one, or its writer still runs
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// The first write of this process into a folder (named as the caller names
// it) first removes what dead writers left there, so a run killed part-way
// leaves nothing behind for good.
void clean_folder_once(int folder, const fs::path& shown) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard lock(mutex);
    if (!cleaned.insert(shown.lexically_normal().native()).second) return;
  }
  remove_stale_in(folder);
}

}  // namespace

bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string temporary_sibling_name(std::string_view file_name, size_t name_max) {
  const Writer& me = this_writer();
  const std::string owner = fmt::format("{}{}-{}-{}{}", kMarker, me.pid, me.start, random_word(), kSuffix);
  if (1 + file_name.size() + owner.size() <= name_max) return fmt::format(".{}{}", file_name, owner);
  // A name near the limit leaves no room for the owner part: a short digest
  // stands in for it, and the temporary keeps the form leftovers are found by.
  return fmt::format(".{}{}", hash::sha256_hex(file_name).substr(0, kNameDigestDigits), owner);
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, mode_t mode) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return LauncherError::from_errno(errno);
  auto file = create_in(dir, target.filename().native(), target, mode);
  ::close(dir);
  if (file.ok()) {
    // Path mode: the names are the caller's paths, so the folder is resolved
    // by each call as the caller would resolve it.
    ::close(file->folder_);
    file->folder_ = -1;
    file->target_name_ = target.native();
    file->temp_name_ = file->temp_.native();
  }
  return file;
}

Result<AtomicFile> AtomicFile::create_in(int folder, std::string_view name, const fs::path& shown, mode_t mode) {
  if (!is_single_component(name)) return LauncherError::from_errno(EINVAL);
  clean_folder_once(folder, shown.parent_path().empty() ? fs::path(".") : shown.parent_path());
  const size_t name_max = name_limit_of(folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = temporary_sibling_name(name, name_max);
    const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LauncherError::from_errno(errno);
    }
    // The creation mode is narrowed by the umask; the caller's mode is meant exactly.
    const int owned = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (::fchmod(fd, mode & 07777) != 0 || owned < 0) {
      const int err = errno;
      ::close(fd);
      ::unlinkat(folder, temp.c_str(), 0);
      if (owned >= 0) ::close(owned);
      return LauncherError::from_errno(err);
    }
    AtomicFile file;
    file.target_ = shown;
    file.temp_ = shown.parent_path() / temp;
    file.folder_ = owned;
    file.target_name_ = std::string(name);
    file.temp_name_ = std::move(temp);
    file.fd_ = fd;
    return file;
  }
  return LauncherError::from_errno(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      folder_(std::exchange(other.folder_, -1)),
      target_name_(std::move(other.target_name_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    if (folder_ >= 0) ::close(folder_);
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    folder_ = std::exchange(other.folder_, -1);
    target_name_ = std::move(other.target_name_);
    temp_name_ = std::exchange(other.temp_name_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AtomicFile::~AtomicFile() {
  discard();
  if (folder_ >= 0) ::close(folder_);
}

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
  const int fd = std::exchange(fd_, -1);
  const int at = folder_ >= 0 ? folder_ : AT_FDCWD;
  // close can report a deferred write error: the file is then not whole.
  if (::close(fd) != 0 || ::renameat(at, temp_name_.c_str(), at, target_name_.c_str()) != 0) {
    const int err = errno;
    discard();
    return LauncherError::from_errno(err);
  }
  temp_.clear();
  temp_name_.clear();
  // The rename itself is on disk only once the folder is; a failure here
  // loses nothing already written.
  if (sync == Sync::Data) {
    const int folder = folder_ >= 0 ? ::fcntl(folder_, F_DUPFD_CLOEXEC, 0)
                                    : ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
  }
  return ok_status();
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_name_.empty()) {
    ::unlinkat(folder_ >= 0 ? folder_ : AT_FDCWD, temp_name_.c_str(), 0);
    temp_name_.clear();
    temp_.clear();
  }
}

Status write_file_atomically(const fs::path& target, std::string_view bytes, Sync sync, mode_t mode) {
  ZL_TRY(AtomicFile file, AtomicFile::create(target, mode));
  ZL_CHECK(file.write(bytes));
  return file.commit(sync);
}

Status copy_file_atomically(const fs::path& source, const fs::path& target, Sync sync, mode_t mode) {
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return LauncherError::from_errno(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) return LauncherError::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return LauncherError::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  ZL_TRY(AtomicFile file, AtomicFile::create(target, mode));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LauncherError::from_errno(errno);
    if (n == 0) break;
    ZL_CHECK(file.write(std::string_view(buffer, static_cast<size_t>(n))));
  }
  return file.commit(sync);
}

bool is_atomic_temporary_name(std::string_view file_name) { return owner_of(file_name).has_value(); }

bool is_abandoned_temporary_name(std::string_view file_name) {
  const auto owner = owner_of(file_name);
  if (!owner) return false;
  const Writer& me = this_writer();
  if (owner->pid == static_cast<uint64_t>(me.pid) && owner->start == me.start) return false;
  if (owner->pid > 0 && owner->pid <= 0x7fffffffULL) {
    const auto start = process::process_start_time(static_cast<pid_t>(owner->pid));
    if (start && *start == owner->start) return false;
  }
  return true;
}

void remove_stale_temporaries(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  remove_stale_in(dir);
  ::close(dir);
}

}  // namespace zl::platform
