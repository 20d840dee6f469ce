// Unpacking a build archive (a packed game folder or another launcher's
// export) into the folder of a new build: the archive's common top folder is
// dropped, names that could leave the folder are skipped with a warning, and
// nothing already there is deleted.
#pragma once

#include <cstdint>
#include <filesystem>

#include "error.hpp"

namespace zl::core {

inline constexpr const char* kBuildsLogTarget = "zarvo_launcher_lib::commands::builds";

// The number of files written. Fails with a message when the archive cannot
// be opened (before anything is made), an Archive error when it is not a ZIP
// archive or an entry cannot be opened, an Io error for the disk and for
// damaged entry data. Files written before a failure stay.
Result<std::uint64_t> extract_build_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest);

}  // namespace zl::core
