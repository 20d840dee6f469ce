// Where a player's build keeps its mod jars, and the jars of a folder.
#pragma once

#include <filesystem>
#include <vector>

namespace zl::core::modver {

// The build folder itself when it is named "mods" (any ASCII case); else the
// first existing of mods, minecraft/mods, .minecraft/mods; else the folder
// itself when it holds jars; else folder/mods, existing or not.
std::filesystem::path resolve_mods_dir(const std::filesystem::path& build_dir);

// The regular files (links followed) directly in `folder` whose extension is
// "jar" in any ASCII case, sorted by path. A missing or unreadable folder
// gives none.
std::vector<std::filesystem::path> list_jars(const std::filesystem::path& folder);

}  // namespace zl::core::modver
