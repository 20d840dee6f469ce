// Where Java runtimes are looked for on this machine: the two environment
// variables and the folders that installers put runtimes in. The places come
// in one record, so detection can be handed any platform's places in tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zl::platform {

struct JavaSearchPlaces {
  std::optional<std::string> java_home;  // JAVA_HOME as set, if set
  std::optional<std::string> path;       // PATH as set, if set
  // Folders searched three levels deep for bin/java and Contents/Home/bin/java.
  std::vector<std::filesystem::path> scan_roots;
};

// The system and user folders of the Mac's Java installers and package
// managers; the user's folder only when the home folder is known.
std::vector<std::filesystem::path> macos_java_roots(const std::optional<std::filesystem::path>& home);

// The distribution's runtimes folder and the launcher's own managed runtimes
// ("runtime" under the data root, when the data root is known).
std::vector<std::filesystem::path> linux_java_roots(const std::optional<std::filesystem::path>& data_root);

// This process's environment and this platform's folders, read afresh, for
// the launcher's data root and the user's home folder (when known).
JavaSearchPlaces java_search_places(const std::filesystem::path& data_root,
                                    const std::optional<std::filesystem::path>& home);

}  // namespace zl::platform
