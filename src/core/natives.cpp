/*
 * Unpacks the files of native-library jars into one folder without writing through links below it.
 * unpack_natives opens that folder once and hands its descriptor to unpack_jar for each job; every
 * entry is then filtered, placed by place_entry, reached by open_folder_beneath and written by
 * write_entry. Paths are mostly for messages, while the work is done relative to open folder
 * descriptors. The first error stops the run, and files already renamed into place stay there.
 */
#include "platform/file_io.hpp"
#include "core/natives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "core/install_log.hpp"
#include "platform/log.hpp"
#include "platform/zip.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

// Sole owner of a file descriptor, with -1 for none. A move leaves -1 in the source, so each
// descriptor is closed once.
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
  // The slash is part of the prefix, so "Meta-Inf/x" matches but "META-INFO/x" does not.
  constexpr std::string_view prefix = "meta-inf/";
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(name[i]) != prefix[i]) return false;
  }
  return true;
}

bool excluded(std::string_view name, const std::vector<std::string>& exclude) {
  for (const auto& prefix : exclude) {
    // A plain, case-sensitive prefix test: "foo" also excludes "foobar.so", and an empty prefix
    // excludes every entry.
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// For the entry "a/b/c.so", folders holds a and b, and leaf is "c.so". target serves only for
// error messages.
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
  // A duplicate, because current is closed and replaced at each level while root must stay open
  // for later entries.
  Fd current(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return io_error_at(root_path, errno);
  fs::path shown = root_path;
  for (const auto& part : parts) {
    shown /= part;
    // O_NOFOLLOW guards only the last component of a path, which is why the folders are opened one
    // at a time.
    int next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because another process may have created the folder since the first
      // openat; the second one decides whether it can be used.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return io_error_at(shown, errno);
      next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      // Saved first, since fstatat may overwrite errno.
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

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{:08x}", static_cast<std::uint32_t>(rng()));
}


// Writes one entry to a fresh temporary file in `folder` and renames it over
// `leaf` when whole; a link at `leaf` is replaced, never written through.
Status write_entry(const zip::Archive& archive, const zip::Entry& entry, const Fd& folder, const std::string& leaf,
                   const fs::path& target) {
  Fd file;
  std::string temp;
  // O_EXCL refuses a name already in use, so a clash draws a new suffix, for nine attempts in all.
  // The file sits in the same folder as the leaf so that the rename stays within one file system.
  for (int tries = 0;; ++tries) {
    temp = fmt::format(".{}.{}.part", leaf, random_suffix());
    file = Fd(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() >= 0) break;
    if (errno != EEXIST || tries >= 8) return io_error_at(target.parent_path() / temp, errno);
  }
  auto discard = [&](LauncherError error) -> Status {
    file.reset();
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return error;
  };
  Status copied = archive.read_stream(entry, [&](std::string_view piece) { return platform::write_all(file.get(), piece); });
  if (!copied.ok()) return discard(std::move(copied).error());
  // Closed before the rename so that a late write error keeps the old file in place. The
  // descriptor is already given up here, so discard does not close it twice.
  if (file.close() != 0) return discard(io_error_at(target, errno));
  if (::renameat(folder.get(), temp.c_str(), folder.get(), leaf.c_str()) != 0) {
    return discard(io_error_at(target, errno));
  }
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
    // Only the size is compared, not the content. A link at the leaf is not a regular file, so it
    // goes on to be replaced.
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
  // Jobs run in order, so when two jars hold the same name with different sizes, the later one
  // wins.
  for (const auto& job : jobs) ZL_CHECK(unpack_jar(root, natives_dir, job));
  return ok_status();
}

}  // namespace zl::core
