// The launcher's own files are replaced whole: the new text goes to a
// temporary sibling, which is then renamed over the file. A crash at any
// moment leaves the old file or the new one, never half of one, and the old
// file is never deleted first.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/write.hpp"

namespace zl::json {

// "settings.json" -> "settings.json.tmp": the extension replaced by "json.tmp"
// (a name without one gains it: "x" -> "x.json.tmp").
std::filesystem::path temporary_sibling(const std::filesystem::path& file);

// Writes `contents` to the temporary sibling (a fresh file of `mode`; a stale
// one from an earlier crash is replaced, never written through), flushes it
// to disk and renames it over `file`. On failure the temporary file is
// removed and `file` is untouched.
Status write_owned_file(const std::filesystem::path& file, std::string_view contents, mode_t mode = 0644);

// The same through a temporary file of the caller's naming (for files whose
// name does not end in "json", such as "game.lock" -> "game.lock.tmp").
Status write_owned_file_via(const std::filesystem::path& file, const std::filesystem::path& tmp,
                            std::string_view contents, mode_t mode = 0644);

// The whole content of one of the launcher's own files; an Io error when it
// is missing, unreadable or not a regular file. Never throws.
Result<std::string> read_owned_file(const std::filesystem::path& file);

// A described record as pretty JSON, written the same way.
template <typename T>
Status write_owned_json(const std::filesystem::path& file, const T& record) {
  return write_owned_file(file, to_pretty_text(record));
}

}  // namespace zl::json
