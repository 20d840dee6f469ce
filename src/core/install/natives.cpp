#include "core/install/natives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/install/install_log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/log.hpp"
#include "platform/zip.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Closes now and says whether that worked (a failed close can lose data).
  int close() { return ::close(std::exchange(fd_, -1)); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_meta_inf(std::string_view name) {
  constexpr std::string_view prefix = "meta-inf/";
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(name[i]) != prefix[i]) return false;
  }
  return true;
}

bool excluded(std::string_view name, const std::vector<std::string>& exclude) {
  for (const auto& prefix : exclude) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

struct Placement {
  fs::path target;
  std::vector<std::string> folders;  // below the natives folder
  std::string leaf;
};

// Where an entry goes below the natives folder, or nothing when it could
// write anywhere else: a link, an absolute name, or one that `safe_join`
// refuses (climbs, drive letters).
std::optional<Placement> place_entry(const fs::path& natives, const zip::Entry& entry) {
  if (entry.is_link) return std::nullopt;
  const std::string& name = entry.name;
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  auto joined = safe_join(natives, name);
  if (!joined.ok()) return std::nullopt;
  Placement placement{*joined, {}, {}};
  for (const auto& part : joined->lexically_relative(natives)) placement.folders.push_back(part.string());
  if (placement.folders.empty()) return std::nullopt;
  placement.leaf = std::move(placement.folders.back());
  placement.folders.pop_back();
  return placement;
}

LauncherError io_error_at(const fs::path& path, int err) {
  return LauncherError::io(
      fmt::format("{}: {} (os error {})", utf8_lossy(path.native()), std::generic_category().message(err), err));
}

// Opens the folder `parts` below `root`, creating what is missing. A link on
// the way is refused rather than followed.
Result<Fd> open_folder_beneath(const Fd& root, const fs::path& root_path, const std::vector<std::string>& parts) {
  Fd current(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return io_error_at(root_path, errno);
  fs::path shown = root_path;
  for (const auto& part : parts) {
    shown /= part;
    int next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return io_error_at(shown, errno);
      next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int err = errno;
      struct stat st;
      if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return LauncherError::io(
            fmt::format("{} is a symbolic link; nothing is unpacked through it", utf8_lossy(shown.native())));
      }
      return io_error_at(shown, err);
    }
    current = Fd(next);
  }
  return current;
}

// A file-system error with the file it concerns in front.
LauncherError at_target(const fs::path& target, const LauncherError& error) {
  return LauncherError::io(fmt::format("{}: {}", utf8_lossy(target.native()), error.description()));
}

// Writes one entry through the one writer in `folder`, renamed over `leaf`
// when whole; a link at `leaf` is replaced, never written through.
Status write_entry(const zip::Archive& archive, const zip::Entry& entry, const Fd& folder, const std::string& leaf,
                   const fs::path& target) {
  auto created = platform::AtomicFile::create_in(folder.get(), leaf, target);
  if (!created) return at_target(target, created.error());
  platform::AtomicFile file = std::move(created).value();
  ZL_CHECK(archive.read_stream(entry, [&](std::string_view piece) { return file.write(piece); }));
  // No fsync: a natives file of the wrong length is unpacked again at the next launch.
  if (auto committed = file.commit(platform::Sync::None); !committed) return at_target(target, committed.error());
  return ok_status();
}

Status unpack_jar(const Fd& root, const fs::path& natives, const NativesJob& job) {
  ZL_TRY(auto archive, zip::Archive::open_file(job.jar));
  for (const auto& entry : archive.entries()) {
    if (entry.is_directory) continue;
    if (starts_with_meta_inf(entry.name)) continue;
    if (excluded(entry.name, job.exclude)) continue;
    const auto place = place_entry(natives, entry);
    if (!place) {
      log::get(kInstallLogTarget)->warn("skipping unsafe entry {} in {}", entry.name, utf8_lossy(job.jar.native()));
      continue;
    }
    ZL_TRY(Fd folder, open_folder_beneath(root, natives, place->folders));
    struct stat st;
    if (::fstatat(folder.get(), place->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == entry.size) {
      continue;  // unpacked by an earlier launch
    }
    ZL_CHECK(write_entry(archive, entry, folder, place->leaf, place->target));
  }
  return ok_status();
}

}  // namespace

Status unpack_natives(const fs::path& natives_dir, const std::vector<NativesJob>& jobs) {
  std::error_code ec;
  fs::create_directories(natives_dir, ec);
  if (ec) return LauncherError::from_error_code(ec);
  Fd root(::open(natives_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return io_error_at(natives_dir, errno);
  for (const auto& job : jobs) ZL_CHECK(unpack_jar(root, natives_dir, job));
  return ok_status();
}

}  // namespace zl::core
