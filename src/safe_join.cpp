/*
 * Splits the relative path at "/" and "\" and appends the parts to the base one at a time, so
 * "mods//./a.jar" gives base/mods/a.jar. Each part is checked before it is appended, and the first
 * refused one ends the call with an error. Nothing here touches the disk, so symbolic links are
 * not resolved.
 */
#include "safe_join.hpp"

#include "text.hpp"

namespace zl {

namespace {
constexpr std::string_view kUnsafePath = "The manifest contains an unsafe file path and was rejected: ";
constexpr std::string_view kEmptyPath = "The manifest contains an empty file path and was rejected: ";
}  // namespace

Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
  // The system would end the name at a NUL byte: another file than the one named.
  if (relative.find('\0') != std::string_view::npos) {
    return LauncherError::message(std::string(kUnsafePath) + quoted_escaped(relative));
  }
  std::filesystem::path result = base;
  size_t appended = 0;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    // A leading slash yields an empty part and is dropped: "/etc/x" lands at base/etc/x, whereas
    // appending an absolute path with /= would replace the base.
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string_view::npos || part.front() == '~') {
      return LauncherError::message(std::string(kUnsafePath) + std::string(relative));
    }
    result /= std::string(part);
    ++appended;
  }
  // Reached with nothing appended for "", "/" or "./.", which would otherwise return the base
  // folder itself as a file's path.
  if (appended == 0) {
    return LauncherError::message(std::string(kEmptyPath) + quoted_escaped(relative));
  }
  return result;
}

}  // namespace zl
