#include "core/sync/cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "path_nesting.hpp"
#include "platform/log.hpp"
#include "text.hpp"

namespace zl::sync {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "zarvo_launcher_lib::core::sync";

bool is_reserved_folder(std::string_view name) {
  if (name.size() != kReservedFolder.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kReservedFolder[i]) return false;
  }
  return true;
}

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Takes ownership of `dir_fd`. `folder` is the path the keys are made from.
std::uint64_t walk(int dir_fd, const fs::path& folder, const ExpectedSet& expected, const SyncHost& host) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  const auto log = log::get(kLogTarget);
  std::uint64_t removed = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;  // the end, or an unreadable rest
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const fs::path full = folder / name;
    if (S_ISDIR(st.st_mode)) {
      if (is_reserved_folder(name)) continue;
      const int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      removed += walk(sub, full, expected, host);
      // Fails, as it should, while anything is left inside.
      static_cast<void>(::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR));
      continue;
    }
    // Files, links (to anything) and special files alike: a link goes, never its target.
    if (expected.contains(expected_file_key(full, host))) continue;
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
      log->info("removed stale file {}", utf8_lossy(full.native()));
      ++removed;
    } else {
      log->warn("could not remove {}: {}", utf8_lossy(full.native()), system_text(errno));
    }
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

std::uint64_t cleanup_managed_dir(const fs::path& folder, const ExpectedSet& expected, const SyncHost& host) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return walk(fd, folder, expected, host);
}

std::uint64_t clean_managed_dirs(const fs::path& client_dir, const std::vector<fs::path>& folders,
                                 const ExpectedSet& expected, const SyncHost& host) {
  std::error_code ec;
  const fs::path client = fs::canonical(client_dir, ec);
  if (ec) return 0;
  std::uint64_t removed = 0;
  for (const fs::path& folder : folders) {
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(resolved, ec)) continue;
    if (!lies_within(resolved, client)) {
      log::get(kLogTarget)->warn("managed folder {} leads outside the client folder (to {}); not cleaned",
                                 utf8_lossy(folder.native()), utf8_lossy(resolved.native()));
      continue;
    }
    // A link back to the client folder would make the whole game folder (worlds,
    // options, the other managed folders) one managed folder.
    if (resolved == client) {
      log::get(kLogTarget)->warn("managed folder {} leads to the client folder itself; not cleaned",
                                 utf8_lossy(folder.native()));
      continue;
    }
    // The resolved path, opened without following a link swapped in since.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    removed += walk(fd, folder, expected, host);
  }
  return removed;
}

std::future<std::uint64_t> spawn_managed_cleanup(fs::path client_dir, std::vector<fs::path> folders,
                                                 ExpectedSet expected, SyncHost host) {
  return std::async(std::launch::async, [client_dir = std::move(client_dir), folders = std::move(folders),
                                         expected = std::move(expected), host = std::move(host)] {
    return clean_managed_dirs(client_dir, folders, expected, host);
  });
}

}  // namespace zl::sync
