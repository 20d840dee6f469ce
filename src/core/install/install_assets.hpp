// The asset step of an installation: the version's asset index in the shared
// assets folder, every object it lists in the shared object store (stored
// once under its SHA-1, whatever index lists it), and for legacy indexes the
// copies under the resource names that old game versions read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/download.hpp"
#include "core/install/install_log.hpp"
#include "core/install/install_progress.hpp"
#include "core/install/version_json.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "paths.hpp"
#include "platform/http.hpp"

namespace zl::core {

inline constexpr size_t kParallelAssetDownloads = 16;

struct AssetObject {
  std::string hash;  // SHA-1, hexadecimal
  std::optional<std::uint64_t> size;
};
constexpr auto describe_json(json::Tag<AssetObject>) {
  using namespace json;
  return record<AssetObject>("struct AssetObject", required("hash", &AssetObject::hash),
                             optional("size", &AssetObject::size));
}

struct AssetIndex {
  std::map<std::string, AssetObject> objects;  // by resource name, in byte order
  bool virtual_copy = false;                   // `virtual`: copies under assets/virtual/<id>
  bool map_to_resources = false;               // copies under <client>/resources
};
constexpr auto describe_json(json::Tag<AssetIndex>) {
  using namespace json;
  return record<AssetIndex>("struct AssetIndex", defaulted("objects", &AssetIndex::objects),
                            defaulted("virtual", &AssetIndex::virtual_copy),
                            defaulted("map_to_resources", &AssetIndex::map_to_resources));
}

// One asset index file: one JSON object, white space after it at most.
Result<AssetIndex> parse_asset_index(std::string_view bytes);

// Exactly 40 hexadecimal digits: the only hashes that may form a store path.
bool is_object_hash(std::string_view hash);

// <assets>/objects/<first two digits>/<hash>; other hashes are refused.
Result<std::filesystem::path> asset_object_path(const std::filesystem::path& assets_dir, std::string_view hash);

// <assets>/virtual/<index id>, once the id is a safe relative name.
Result<std::filesystem::path> asset_virtual_folder(const std::filesystem::path& assets_dir, std::string_view index_id);

// "<origin>/<first two digits>/<hash>" on the vendor's resource service.
std::string asset_object_url(std::string_view resources_origin, std::string_view hash);

struct AssetStep {
  std::string asset_index;           // the index id
  std::filesystem::path assets_root;  // the folder the game is started with
};

// The whole step for the merged `version`. Objects already in the store with
// their listed size are kept unread; the rest are downloaded and verified, 16
// at a time in name order. Progress: "Checking Minecraft assets…",
// "Minecraft assets: {} / {}" (throttled), "Unpacking legacy assets…".
Result<AssetStep> install_assets(const VersionJson& version, const LauncherPaths& paths, const http::Client& client,
                                 const Endpoints& endpoints, InstallReporter& reporter,
                                 const download::Pause& pause = download::sleep_pause);

}  // namespace zl::core
