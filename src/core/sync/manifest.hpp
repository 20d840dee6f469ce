// The server's client manifest: the files the player's client folder has to
// hold, the folders the launcher keeps clean, and the pack's identity. The
// page fetches it from the back end and hands it to the sync unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/loader_kind.hpp"
#include "json/record.hpp"
#include "platform/os.hpp"

namespace zl::sync {

struct LoaderSpec {
  LoaderKind type = LoaderKind::Vanilla;
  std::optional<std::string> version;
};
constexpr auto describe_json(json::Tag<LoaderSpec>) {
  using namespace json;
  return record<LoaderSpec>("struct LoaderSpec", required("type", &LoaderSpec::type),
                            optional("version", &LoaderSpec::version))
      .also_from_sequence();
}

// The game server itself. The page also reads a list of `endpoints` here,
// which the native side skips whatever its value: the sync does not use it.
struct ServerTarget {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> name;
};
constexpr auto describe_json(json::Tag<ServerTarget>) {
  using namespace json;
  return record<ServerTarget>("struct ServerTarget", required("host", &ServerTarget::host),
                              required("port", &ServerTarget::port), optional("name", &ServerTarget::name))
      .also_from_sequence();
}

struct ModpackInfo {
  std::string id;
  std::string name;
  std::string version;
  std::string minecraft;
  LoaderSpec loader;
  ServerTarget server;
};
constexpr auto describe_json(json::Tag<ModpackInfo>) {
  using namespace json;
  return record<ModpackInfo>("struct ModpackInfo", required("id", &ModpackInfo::id),
                             required("name", &ModpackInfo::name), required("version", &ModpackInfo::version),
                             required("minecraft", &ModpackInfo::minecraft),
                             required("loader", &ModpackInfo::loader), required("server", &ModpackInfo::server))
      .also_from_sequence();
}

struct ManifestFile {
  std::string path;  // relative to the client folder, "/" or "\" separated
  std::string url;
  std::uint64_t size = 0;  // 0: no length given, the file is always hashed
  std::string sha256;
  std::string type = "other";
  bool required = true;  // false: a failed download only skips the file
  bool clientOnly = false;
  std::optional<std::vector<std::string>> os;  // absent, null or empty: every system
};
constexpr auto describe_json(json::Tag<ManifestFile>) {
  using namespace json;
  return record<ManifestFile>("struct ManifestFile", required("path", &ManifestFile::path),
                              required("url", &ManifestFile::url), defaulted("size", &ManifestFile::size),
                              required("sha256", &ManifestFile::sha256), defaulted("type", &ManifestFile::type),
                              defaulted("required", &ManifestFile::required),
                              defaulted("clientOnly", &ManifestFile::clientOnly), optional("os", &ManifestFile::os))
      .also_from_sequence();
}

struct ClientManifest {
  std::uint32_t schemaVersion = 1;
  ModpackInfo modpack;
  std::vector<ManifestFile> files;
  std::vector<std::string> managedPaths;
  std::string generatedAt;
};
constexpr auto describe_json(json::Tag<ClientManifest>) {
  using namespace json;
  return record<ClientManifest>("struct ClientManifest", defaulted("schemaVersion", &ClientManifest::schemaVersion),
                                required("modpack", &ClientManifest::modpack),
                                defaulted("files", &ClientManifest::files),
                                defaulted("managedPaths", &ClientManifest::managedPaths),
                                defaulted("generatedAt", &ClientManifest::generatedAt))
      .also_from_sequence();
}

// What the sync needs to know about the machine: the word the manifest's `os`
// lists use for it, and whether its folders ignore letter case (macOS
// volumes do, so paths that differ only in case name one file there).
struct SyncHost {
  std::string os_word;  // "macos", "linux"
  bool fold_case = false;
};
SyncHost macos_sync_host();
SyncHost linux_sync_host();
SyncHost sync_host_for(const os::OsIdentity& identity);

// True when the entry has no `os` list, an empty one, or one that names this
// system (whole words, ASCII case ignored).
bool applies_to_this_os(const ManifestFile& file, const SyncHost& host);

// Splits at "/" and "\", drops empty and "." segments, joins with "/".
// Everything else, ".." included, is left for safe_join to judge.
std::string normalize_manifest_path(std::string_view path);

// The key a path is matched by against what the manifest lists: its text
// (invalid UTF-8 replaced), lower-cased by the full Unicode mapping where
// the host's folders ignore case.
std::string expected_file_key(const std::filesystem::path& path, const SyncHost& host);

}  // namespace zl::sync
