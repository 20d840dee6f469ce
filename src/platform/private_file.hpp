// Small files only the user may read (the secret store's fallback files).
// They are never opened through a symbolic link, never visible to others
// while being written, and replaced atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::private_file {

// The most a file here may hold, written or read: secrets are a few kilobytes.
inline constexpr std::uint64_t kMaxBytes = 1024 * 1024;

// Writes `bytes` to a new temporary sibling created with mode 0600, flushes it
// to disk and renames it over `path`. Missing parent folders are created. A
// link at `path` is replaced, never written through. More than kMaxBytes is
// refused, since it could not be read back.
Status write(const std::filesystem::path& path, std::string_view bytes);

// The whole content; nothing when the file does not exist. A link or anything
// but a regular file is refused with an Io error.
Result<std::optional<std::string>> read(const std::filesystem::path& path);

// Removes the file (a link itself, never its target); a missing file counts as removed.
Status remove(const std::filesystem::path& path);

}  // namespace zl::private_file
