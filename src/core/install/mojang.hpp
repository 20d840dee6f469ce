// The game vendor's version files: one file from the cache or the vendor's
// manifest, a version resolved through its chain of parents and merged into
// one, and the client jar that the merged version names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/download.hpp"
#include "core/install/version_json.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "paths.hpp"
#include "platform/http.hpp"

namespace zl::core {

inline constexpr const char* kMojangLogTarget = "zarvo_launcher_lib::core::mojang";
inline constexpr std::string_view kVersionManifestPath = "/mc/game/version_manifest_v2.json";
// A version and at most seven ancestors.
inline constexpr size_t kMaxVersionChain = 8;
// Version files are tens of kilobytes; a cached file above this is not read.
inline constexpr size_t kMaxVersionFileBytes = 16 * 1024 * 1024;

// Refuses an id that could not be one folder name under the versions folder:
// empty, "." or "..", or holding a path separator or a NUL byte.
Status check_version_id(std::string_view id);

// <versions>/<id>/<id>.json, once the id is accepted.
Result<std::filesystem::path> version_json_path(const std::filesystem::path& versions, std::string_view id);

// <versions>/<jar id>/<jar id>.jar, once the id is accepted.
Result<std::filesystem::path> client_jar_path(const std::filesystem::path& versions, std::string_view jar_id);

// "group:artifact:classifier" of a library's name (the part before "@"): the
// version does not count, so two versions of one artifact share a key.
std::string library_key(std::string_view name);

// One child over its parent: lists joined (the parent's arguments first, the
// child's libraries first with the parent's of a new key after them), every
// other field the child's when it has one.
VersionJson merge_version_json(const VersionJson& child, const VersionJson& parent);

// Gives the version file of one id.
using VersionLoader = std::function<Result<VersionJson>(const std::string& id)>;

// Loads the version and its ancestors through `load` and merges them from
// the root down. A version that names itself as parent, or a chain longer
// than eight files (which is also where a cycle ends), is refused.
Result<VersionJson> resolve_version_chain(const VersionLoader& load, const std::string& id);

// The version file of one id: the cached <versions>/<id>/<id>.json when it
// reads and parses (never checked against the manifest, never expired),
// else looked up in the vendor's manifest on the metadata origin and
// downloaded, verified by the SHA-1 the manifest lists.
Result<VersionJson> load_version_json(const http::Client& client, const Endpoints& endpoints,
                                      const LauncherPaths& paths, const std::string& id,
                                      const download::Pause& pause = download::sleep_pause);

// The merged version of `id`, its files loaded through load_version_json.
Result<VersionJson> resolve_version_chain(const http::Client& client, const Endpoints& endpoints,
                                          const LauncherPaths& paths, const std::string& id,
                                          const download::Pause& pause = download::sleep_pause);

// Puts the client jar that the merged version names in place and returns its
// path: kept when it has the listed size, else downloaded and verified.
Result<std::filesystem::path> install_client_jar(const http::Client& client, const Endpoints& endpoints,
                                                 const LauncherPaths& paths, const VersionJson& merged,
                                                 const download::Pause& pause = download::sleep_pause);

}  // namespace zl::core
