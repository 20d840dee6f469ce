// Joins a relative path from outside data (a manifest, an archive, a version
// file) under a base folder, refusing anything that could leave the base.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace zl {

Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace zl
