// Unpacking native jars into a version's natives folder. Entries that could
// land outside the folder (climbs, absolute paths, links) are skipped with a
// warning; every file is written to a temporary name and renamed when whole,
// and nothing is ever written through a link found in the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"

namespace zl::core {

struct NativesJob {
  std::filesystem::path jar;
  std::vector<std::string> exclude;  // entry-name prefixes left out
};

// Unpacks every job in order. Folder entries, "META-INF/" in any case and
// excluded prefixes are skipped; a file already there with the entry's size
// is kept. Io errors for the disk, Archive errors for the jars.
Status unpack_natives(const std::filesystem::path& natives_dir, const std::vector<NativesJob>& jobs);

}  // namespace zl::core
