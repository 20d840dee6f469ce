#include "core/sync/cleanup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

// The folder `relative` below `client_fd`, entered one name at a time and
// never through a link (a link inside the client folder may lead to the
// player's worlds, "mods" -> "saves"): -1 when it is missing, not a folder
// or behind a link, and then `through_link` tells the last.
int open_without_links(int client_fd, const fs::path& relative, bool& through_link) {
  int current = ::fcntl(client_fd, F_DUPFD_CLOEXEC, 0);
  for (const fs::path& part : relative) {
    if (current < 0) break;
    struct stat st {};
    int next = -1;
    if (::fstatat(current, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        through_link = true;
      } else if (S_ISDIR(st.st_mode)) {
        next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
    }
    ::close(current);
    current = next;
  }
  return current;
}

}  // namespace

std::uint64_t cleanup_managed_dir(const fs::path& folder, const ExpectedSet& expected, const SyncHost& host) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return walk(fd, folder, expected, host);
}

std::uint64_t clean_managed_dirs(const fs::path& client_dir, const std::vector<fs::path>& folders,
                                 const ExpectedSet& expected, const SyncHost& host) {
  // The client folder itself may be reached through a link: the player chose it.
  const int client_fd = ::open(client_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (client_fd < 0) return 0;
  const auto log = log::get(kLogTarget);
  std::uint64_t removed = 0;
  for (const fs::path& folder : folders) {
    const fs::path relative = folder.lexically_relative(client_dir);
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
      log->warn("managed folder {} is not below the client folder; not cleaned", utf8_lossy(folder.native()));
      continue;
    }
    bool through_link = false;
    const int current = open_without_links(client_fd, relative, through_link);
    if (through_link) {
      log->warn("managed folder {} is a link or lies below one; not cleaned", utf8_lossy(folder.native()));
      continue;
    }
    if (current < 0) continue;  // missing, or not a folder
    removed += walk(current, folder, expected, host);
  }
  ::close(client_fd);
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
