/*
 * Refuses relative paths and embedded NULs, quoting the text; empty text passes first, since it
 * has no front character.
 */
#include "commands/path_text.hpp"

#include <string>

#include "text.hpp"

namespace zl::commands {

Status check_path_text(std::string_view text) {
  if (text.empty()) return ok_status();
  if (text.find('\0') != std::string_view::npos || text.front() != '/') {
    return LauncherError::message(std::string(kPathTextRefused) + quoted_escaped(text));
  }
  return ok_status();
}

}  // namespace zl::commands
