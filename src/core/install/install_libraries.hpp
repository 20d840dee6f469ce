// The library step of an installation: which of a version's libraries this
// machine needs, the files they become under the libraries folder, their
// download eight at a time, the native jars unpacked into the version's
// "natives" folder, and the classpath.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/download.hpp"
#include "core/install/install_log.hpp"
#include "core/install/install_progress.hpp"
#include "core/install/rules.hpp"
#include "core/install/version_json.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "paths.hpp"
#include "platform/http.hpp"

namespace zl::core {

inline constexpr size_t kParallelLibraryDownloads = 8;

// One file to install for a library.
struct LibraryItem {
  std::string name;  // the coordinate it was built from (natives: name + ":" + classifier)
  std::filesystem::path path;  // under the libraries folder
  std::string url;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  // Present only for a jar that is unpacked into the natives folder: the
  // library's `extract.exclude` list (possibly empty).
  std::optional<std::vector<std::string>> extract;
  bool classpath = false;
};

// The relative path a Maven coordinate "group:artifact:version[:classifier][@ext]"
// stands for ("g/h/a/v/a-v-c.ext"), or the invalid-coordinate message.
Result<std::string> maven_relative_path(std::string_view coordinate);

// One item of `library`, from `artifact` when there is one, else from the
// coordinate; `default_repository` serves libraries that name no `url`.
Result<LibraryItem> library_item(const std::filesystem::path& libraries_dir, const Library& library,
                                 std::string_view coordinate, const Artifact* artifact, bool classpath,
                                 bool native, std::string_view default_repository);

// The items of the libraries whose rules let them apply to `host`, in library
// order: per library the natives jar of the host's natives key first, then the
// main jar. The first item that cannot be built fails the whole selection.
Result<std::vector<LibraryItem>> select_libraries(const std::filesystem::path& libraries_dir,
                                                  const std::vector<Library>& libraries, const RuleHost& host,
                                                  std::string_view default_repository);

// Each file once, in first-seen order: real old versions list the same jar
// twice. A file kept once is on the classpath when any of its listings is,
// and unpacked with the first listing's exclusions that asks for unpacking.
std::vector<LibraryItem> distinct_files(std::vector<LibraryItem> items);

// <versions>/<version id>/natives, once the id is accepted as a folder name.
Result<std::filesystem::path> natives_dir(const std::filesystem::path& versions_dir, std::string_view version_id);

// The jars' paths of the classpath items, in item order, each path once.
std::vector<std::filesystem::path> library_classpath(const std::vector<LibraryItem>& items);

struct LibraryStage {
  std::vector<std::filesystem::path> classpath;
  std::filesystem::path natives_dir;
};

// The whole step for the merged `version`, launched as `version_id`: select,
// install (files of the expected size are kept unhashed; the rest is
// downloaded and verified, 8 at a time), unpack the natives, and give the
// classpath. Progress: "Checking libraries…", "Libraries: {} / {}"
// (throttled), "Unpacking native libraries…".
Result<LibraryStage> install_libraries(const http::Client& client, const Endpoints& endpoints,
                                       const LauncherPaths& paths, const VersionJson& version,
                                       std::string_view version_id, InstallReporter& reporter,
                                       const RuleHost& host, const download::Pause& pause = download::sleep_pause);

}  // namespace zl::core
