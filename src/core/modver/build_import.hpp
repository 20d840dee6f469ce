// Unpacking a build archive (a packed game folder or another launcher's
// export) into the folder of a new build: the archive's common top folder is
// dropped, names that could leave the folder are skipped with a warning, and
// nothing already there is deleted. An archive built to unpack to far more
// than its size (entries sharing bytes, or simply too much) is refused.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/modver/import_limits.hpp"
#include "error.hpp"

namespace zl::core {

inline constexpr const char* kBuildsLogTarget = "zarvo_launcher_lib::commands::builds";

// The number of files written. Fails with a message naming the archive when
// it cannot be opened, when entries share bytes of the archive, or when its
// declared sizes pass `max_written_bytes` (all before anything is made), or
// when its data passes that cap as it is written; an Archive error when it is
// not a ZIP archive or an entry cannot be opened, an Io error for the disk
// and for damaged entry data. Files written before a failure stay.
Result<std::uint64_t> extract_build_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                                        std::uint64_t max_written_bytes = kMaxImportBytes);

}  // namespace zl::core
