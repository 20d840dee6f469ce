// The resource role of the stand-in: asset objects served by hash at
// "/{first two digits}/{hash}", and generated asset indexes that list them
// (served at "/v1/packages/{sha1}/{id}.json", as the vendor's metadata does).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace zl::standin {

struct AssetFile {
  std::string name;  // resource name, "minecraft/sounds/x.ogg"
  std::shared_ptr<const std::string> body;
  bool list_size = true;  // false: the index gives no `size`
};

struct AssetIndexFlags {
  bool virtual_copy = false;      // `virtual`
  bool map_to_resources = false;  // `map_to_resources`
};

class Resources {
 public:
  explicit Resources(Server& server) : server_(server) {}

  static std::string object_path(const std::string& hash) { return "/" + hash.substr(0, 2) + "/" + hash; }

  // Serves every file's body as an object and an index listing them, in the
  // order given; returns the version file's `assetIndex` reference.
  nlohmann::ordered_json publish_index(const std::string& id, const std::vector<AssetFile>& files,
                                       AssetIndexFlags flags = {});
  // Serves `text` as an index exactly as given.
  nlohmann::ordered_json publish_index_text(const std::string& id, const std::string& text);

 private:
  Server& server_;
};

// The index document for `files`.
std::string asset_index_json(const std::vector<AssetFile>& files, AssetIndexFlags flags = {});

std::string object_hash(const AssetFile& file);

// A handful of resources: two names with one body (one hash), one object
// listed without a size, names out of byte order.
std::vector<AssetFile> shared_hash_assets();

// What a legacy `virtual` index lists: nested resource names and a shared hash.
std::vector<AssetFile> legacy_assets();

// Shaped like a recent real index: `count` objects, most of them under
// 64 KiB, `large` of them between 1 and 3 MiB. The same seed gives the same set.
std::vector<AssetFile> realistic_assets(size_t count, size_t large, std::uint64_t seed);

}  // namespace zl::standin
