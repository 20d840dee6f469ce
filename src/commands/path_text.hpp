// Folder and file texts the page hands to the build and preset commands. The system
// would end a path at a NUL byte, and a relative one would land in the
// process's working folder: both name another place than the player meant.
#pragma once

#include <string_view>

#include "error.hpp"

namespace zl::commands {

inline constexpr std::string_view kPathTextRefused = "Путь должен быть полным и без нулевых символов: ";

// A blank text passes: what it means is the caller's business.
Status check_path_text(std::string_view text);

}  // namespace zl::commands
