// The launcher's own files are replaced whole: the new text goes to a
// private temporary sibling, which is then renamed over the file. A crash at any
// moment leaves the old file or the new one, never half of one, and the old
// file is never deleted first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/write.hpp"

namespace zl::json {

// Writes `contents` through the one file writer (a private temporary
// sibling, flushed to disk, renamed over `file`). Two writers at once never
// share a temporary file; the file ends as one of them wrote it. On failure
// `file` is untouched and nothing is left beside it.
Status write_owned_file(const std::filesystem::path& file, std::string_view contents, mode_t mode = 0644);

// The launcher's own small files (statistics, the game lock) are far below this.
inline constexpr std::uint64_t kMaxOwnedFileBytes = 4ull * 1024 * 1024;

// The whole content of one of the launcher's own files through the one reader;
// an Io error naming the file when it is missing, unreadable, not a regular
// file or too large. Never throws.
Result<std::string> read_owned_file(const std::filesystem::path& file);

// A described record as pretty JSON, written the same way.
template <typename T>
Status write_owned_json(const std::filesystem::path& file, const T& record) {
  return write_owned_file(file, to_pretty_text(record));
}

}  // namespace zl::json
