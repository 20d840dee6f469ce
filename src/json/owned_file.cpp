#include "json/owned_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"

namespace zl::json {

Status write_owned_file(const std::filesystem::path& file, std::string_view contents, mode_t mode) {
  // fsync: these are the player's settings, statistics and the game lock.
  return platform::write_file_atomically(file, contents, platform::Sync::Data, mode);
}

Result<std::string> read_owned_file(const std::filesystem::path& file) {
  return platform::read_file_capped(file, kMaxOwnedFileBytes);
}

}  // namespace zl::json
