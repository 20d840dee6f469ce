// Where a player's build keeps its mod jars, and the jars of a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zl::core::modver {

// The build folder itself when it is named "mods" (any ASCII case); else the
// first existing of mods, minecraft/mods, .minecraft/mods; else the folder
// itself when it holds jars; else folder/mods, existing or not.
std::filesystem::path resolve_mods_dir(const std::filesystem::path& build_dir);

// The regular files (links followed) directly in `folder` whose extension is
// "jar" in any ASCII case, sorted by path. A missing or unreadable folder
// gives none; an entry of the listing that cannot be read is skipped.
std::vector<std::filesystem::path> list_jars(const std::filesystem::path& folder);

// One step of a folder listing: a name, an entry that could not be read
// (an empty name), or nothing at the end.
using NextEntry = std::function<std::optional<std::string>()>;

// Listings give up after this many unreadable entries in a row (a folder
// whose reading never moves on past its error).
inline constexpr int kMaxUnreadableEntriesInARow = 64;

// The jars of `folder` among the names `next` gives, as list_jars takes them.
std::vector<std::filesystem::path> jars_among(const std::filesystem::path& folder, const NextEntry& next);

}  // namespace zl::core::modver
