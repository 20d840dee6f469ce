/*
 * Writes files below a root folder by walking down from an open descriptor one component at a
 * time, instead of handing whole paths to the system. Each way of writing ends in write_parts:
 * write_entry wraps an archive entry as a byte source for write, and write splits and checks the
 * name first. write_parts then gets the parent folder from open_parent and fills an atomic file in
 * it. The parent's descriptor is cached between calls without a lock, so one UnpackFolder must not
 * be used from several threads at once.
 */
#include "core/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::core {

namespace fs = std::filesystem;

namespace {

LauncherError io_error_at(const fs::path& path, int err) {
  return LauncherError::io(
      fmt::format("{}: {} (os error {})", utf8_lossy(path.native()), std::generic_category().message(err), err));
}

// Resets the descriptor to -1, so closing twice is harmless and cannot hit a number that has been
// reused since.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Only explains an open that has already failed; it does not guard one. If the lookup itself
// fails, the answer is no and the caller reports the original error.
bool is_link_at(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// The first pass finds the one leading component or gives up at a second; the next demands a name
// that goes on below it. "app/" and "app/bin/x" give "app/"; "app/x" and "readme" give nothing,
// and neither does "app/" alone. The views point into names, which is not changed here.
std::optional<std::string> common_top_folder(const std::vector<std::string>& names) {
  std::optional<std::string_view> candidate;
  for (const std::string& name : names) {
    const std::string_view first = std::string_view(name).substr(0, name.find('/'));
    if (first.empty()) continue;
    if (!candidate) {
      candidate = first;
    } else if (*candidate != first) {
      return std::nullopt;
    }
  }
  if (!candidate) return std::nullopt;
  std::string prefix = std::string(*candidate) + "/";
  for (const std::string& name : names) {
    if (name.size() > prefix.size() && name.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

Result<UnpackFolder> UnpackFolder::create(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return io_error_at(root, ec.value());
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error_at(root, errno);
  return UnpackFolder(root, fd);
}

// The source is left with -1 in both descriptors, so its destructor closes nothing that now
// belongs to this object.
UnpackFolder::UnpackFolder(UnpackFolder&& other) noexcept
    : root_path_(std::move(other.root_path_)),
      root_fd_(std::exchange(other.root_fd_, -1)),
      cached_parts_(std::move(other.cached_parts_)),
      cached_fd_(std::exchange(other.cached_fd_, -1)) {}

UnpackFolder& UnpackFolder::operator=(UnpackFolder&& other) noexcept {
  if (this != &other) {
    close_all();
    root_path_ = std::move(other.root_path_);
    root_fd_ = std::exchange(other.root_fd_, -1);
    cached_parts_ = std::move(other.cached_parts_);
    cached_fd_ = std::exchange(other.cached_fd_, -1);
  }
  return *this;
}

UnpackFolder::~UnpackFolder() { close_all(); }

// The cached descriptor is never the root's own, since open_parent returns the root without
// caching it. The two can therefore be closed one after the other.
void UnpackFolder::close_all() {
  close_fd(cached_fd_);
  close_fd(root_fd_);
  cached_parts_.clear();
}

// The returned descriptor stays owned by this object, and the next call for another folder may
// close it, so callers must neither close nor keep it.
Result<int> UnpackFolder::open_parent(const std::vector<std::string>& parts, bool& through_link) {
  through_link = false;
  if (parts.empty()) return root_fd_;
  if (cached_fd_ >= 0 && parts == cached_parts_) return cached_fd_;
  // The old cache is dropped before the walk, so a failure halfway leaves an empty cache and not a
  // descriptor filed under the wrong parts.
  close_fd(cached_fd_);
  cached_parts_.clear();
  int current = root_fd_;
  fs::path shown = root_path_;
  // Closes the level being left, except the root, which has to survive for later walks. For a/b
  // this opens a, then b inside a, and closes a. Passing -1 on a failure releases the last level
  // reached.
  auto step_down = [&current, this](int next) {
    if (current != root_fd_) ::close(current);
    current = next;
  };
  for (const std::string& part : parts) {
    shown /= part;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current, part.c_str(), kFlags);
    if (next < 0 && errno == ENOENT) {
      // Someone else may create the folder between the two calls, so EEXIST is no error; the
      // second open decides what is really there.
      if (::mkdirat(current, part.c_str(), 0777) != 0 && errno != EEXIST) {
        const int err = errno;
        step_down(-1);
        return io_error_at(shown, err);
      }
      next = ::openat(current, part.c_str(), kFlags);
    }
    if (next < 0) {
      // errno is saved first because the link lookup and the close may overwrite it.
      const int err = errno;
      const bool link = is_link_at(current, part);
      step_down(-1);
      if (link) {
        through_link = true;
        return -1;
      }
      return io_error_at(shown, err);
    }
    step_down(next);
  }
  cached_parts_ = parts;
  cached_fd_ = current;
  return current;
}

Result<Placement> UnpackFolder::write(std::string_view relative, const ByteSource& source,
                                      std::optional<mode_t> exact_mode) {
  auto joined = safe_join(fs::path(), relative);
  if (!joined.ok()) return Placement::UnsafeName;
  std::vector<std::string> parts;
  for (const fs::path& part : *joined) parts.push_back(part.string());
  return write_parts(std::move(parts), source, exact_mode);
}

Result<Placement> UnpackFolder::write_parts(std::vector<std::string> parts, const ByteSource& source,
                                            std::optional<mode_t> exact_mode) {
  if (parts.empty()) return Placement::UnsafeName;
  fs::path target = root_path_;
  for (const std::string& part : parts) {
    // Every part is checked before any folder is opened or made, so a refused name leaves no
    // directories behind.
    if (!platform::is_single_component(part)) return Placement::UnsafeName;
    target /= part;
  }
  const std::string leaf = std::move(parts.back());
  parts.pop_back();

  bool through_link = false;
  ZL_TRY(const int folder, open_parent(parts, through_link));
  if (through_link) return Placement::ThroughLink;

  // The one writer, in the folder opened above; a link at `leaf` is replaced,
  // never written through. No fsync: an unpacked file is checked, or unpacked
  // again, by whoever uses it.
  auto created = platform::AtomicFile::create_in(folder, leaf, target, exact_mode.value_or(0644));
  if (!created) return LauncherError::io(fmt::format("{}: {}", utf8_lossy(target.native()), created.error().description()));
  platform::AtomicFile file = std::move(created).value();
  // A failing source returns here, before the commit, so an existing target keeps its old content.
  ZL_CHECK(source([&file](std::string_view piece) { return file.write(piece); }));
  if (auto committed = file.commit(platform::Sync::None); !committed) {
    return LauncherError::io(fmt::format("{}: {}", utf8_lossy(target.native()), committed.error().description()));
  }
  return Placement::Written;
}

// The entry is read only once write has accepted the name and opened the parent. For an unsafe
// name or a link on the way, tap sees no bytes.
Result<Placement> UnpackFolder::write_entry(std::string_view relative, const zip::Archive& archive,
                                            const zip::Entry& entry, const ByteSink& tap) {
  return write(relative, [&](const ByteSink& sink) -> Status {
    // tap comes before the sink, so a piece it rejects is not written. Without a tap the sink is
    // passed on directly.
    Status read = tap ? archive.read_stream(entry, [&](std::string_view piece) -> Status {
                          ZL_CHECK(tap(piece));
                          return sink(piece);
                        })
                      : archive.read_stream(entry, sink);
    // Damaged data (a bad checksum, a broken stream) is a fault of the file
    // being written, like a failed write; whether the entry opens at all is
    // the caller's question, asked before.
    if (!read.ok() && read.error().kind() == LauncherError::Kind::Archive) {
      return LauncherError::io(read.error().description());
    }
    return read;
  });
}

}  // namespace zl::core
