// Small file-descriptor and whole-file helpers shared by the modules that
// write files themselves (downloads, unpacking, installs, private files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::platform {

// Writes every byte, retrying after interruptions and short writes.
Status write_all(int fd, std::string_view bytes);

// The whole content of a regular file no larger than `max_bytes`; outside
// data read into memory is always capped.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes);

// At most the first `max_bytes` of a regular file, however large it is: for
// files of which only the beginning matters (a game's crash report).
Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace zl::platform
