// The descriptor write-all of the one file writer, and the one file reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::platform {

// Writes every byte, retrying after interruptions and short writes.
Status write_all(int fd, std::string_view bytes);

// The one way the launcher reads a file into memory: opened without blocking
// (a FIFO in its place cannot hang the launcher), checked on the descriptor
// to be a regular file (a folder, a device or a link to one is refused), and
// at most `max_bytes` long (a file that grows while read is refused too).
// Every error names the file.
enum class Links { Follow, Refuse };

// The whole content of a regular file no larger than `max_bytes`.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes,
                                     Links links = Links::Follow);

// The same; nothing when no file is there (a missing file is no error).
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                        Links links = Links::Follow);

// At most the first `max_bytes` of a regular file, however large it is: for
// files of which only the beginning matters (a game's crash report).
Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace zl::platform
