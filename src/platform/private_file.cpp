/*
 * Writes, reads and removes small files through the platform's file helpers, adding a size cap, an
 * owner-only mode and the refusal of links. Writing and reading share one cap, so content that
 * passes the first check is not too large for the second.
 */
#include "platform/private_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"

namespace zl::private_file {

namespace {

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

Status write(const std::filesystem::path& path, std::string_view bytes) {
  if (bytes.size() > kMaxBytes) {
    return LauncherError::message(fmt::format("{} may hold at most {} bytes", path.string(), kMaxBytes));
  }
  // A bare file name has an empty parent path; "." names the folder it means.
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return LauncherError::from_error_code(ec);
  // fsync: a lost secret signs the player out.
  return platform::write_file_atomically(path, bytes, platform::Sync::Data, kOwnerOnly);
}

Result<std::optional<std::string>> read(const std::filesystem::path& path) {
  return platform::read_file_if_present(path, kMaxBytes, platform::Links::Refuse);
}

Status remove(const std::filesystem::path& path) {
  // ENOENT also covers a missing parent folder, which counts as removed too.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return LauncherError::from_errno(errno);
  return ok_status();
}

}  // namespace zl::private_file
