/*
 * Makes sets of asset files and publishes them: bodies under hash-derived paths, then the index
 * that names them. publish_index serves the bodies, has asset_index_json write the document and
 * leaves publish_index_text to serve it and return the reference to it. An object's path and its
 * hash in the index both come from object_hash, which keeps the two in step. Bodies are shared
 * pointers to constant text, so two names can refer to one body without a copy.
 */
#include "standin/resources.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "platform/digests.hpp"

namespace zl::standin {

namespace {

std::shared_ptr<const std::string> body_of(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Each 64-bit draw fills eight bytes, lowest byte first, whatever the machine's byte order. A size
// of 10 takes two draws and uses two bytes of the second; a size of 0 takes none.
std::string random_bytes(std::mt19937_64& rng, size_t size) {
  std::string body(size, '\0');
  for (size_t j = 0; j < size; j += 8) {
    const std::uint64_t word = rng();
    for (size_t k = 0; k < 8 && j + k < size; ++k) body[j + k] = static_cast<char>(word >> (8 * k));
  }
  return body;
}

}  // namespace

std::string object_hash(const AssetFile& file) { return hash::sha1_hex(*file.body); }

std::string asset_index_json(const std::vector<AssetFile>& files, AssetIndexFlags flags) {
  // The ordered JSON type keeps members in insertion order; the plain one would sort the names and
  // lose the order of the given files.
  nlohmann::ordered_json objects = nlohmann::ordered_json::object();
  for (const auto& f : files) {
    nlohmann::ordered_json object = {{"hash", object_hash(f)}};
    if (f.list_size) object["size"] = f.body->size();
    objects[f.name] = std::move(object);
  }
  nlohmann::ordered_json index = nlohmann::ordered_json::object();
  // A flag that is off is left out of the document, not written as false.
  if (flags.map_to_resources) index["map_to_resources"] = true;
  if (flags.virtual_copy) index["virtual"] = true;
  index["objects"] = std::move(objects);
  return index.dump();
}

nlohmann::ordered_json Resources::publish_index(const std::string& id, const std::vector<AssetFile>& files,
                                                AssetIndexFlags flags) {
  // Files with equal bodies have equal hashes, so they land on the same path and the repeat
  // changes nothing.
  for (const auto& f : files) server_.serve(object_path(object_hash(f)), f.body);
  return publish_index_text(id, asset_index_json(files, flags));
}

nlohmann::ordered_json Resources::publish_index_text(const std::string& id, const std::string& text) {
  const std::string sha1 = hash::sha1_hex(text);
  // The path contains the hash of the text, so publishing a changed index under the same id gives
  // a new address.
  const std::string path = "/v1/packages/" + sha1 + "/" + id + ".json";
  server_.serve(path, text, "application/json");
  return {{"id", id}, {"sha1", sha1}, {"size", text.size()}, {"totalSize", text.size()}, {"url", server_.url(path)}};
}

std::vector<AssetFile> shared_hash_assets() {
  const auto shared = body_of("the same sound under two names");
  return {
      {"minecraft/sounds/step/b.ogg", shared},
      {"minecraft/lang/en_us.json", body_of(R"({"menu.play":"Play"})")},
      {"minecraft/sounds/step/a.ogg", shared},
      {"icons/icon_16x16.png", body_of(std::string("\x89PNG\r\n", 6) + std::string(300, 'i'))},
      {"minecraft/textures/unsized.png", body_of(std::string(64, 'u')), false},
  };
}

std::vector<AssetFile> legacy_assets() {
  const auto click = body_of(std::string(1200, 'c'));
  return {
      {"sound/random/click.ogg", click},
      {"sound3/random/click.ogg", click},
      {"music/calm1.ogg", body_of(std::string(5000, 'm'))},
      {"lang/en_US.lang", body_of("menu.play=Play\n")},
      {"icons/minecraft.icns", body_of(std::string(800, 'n')), false},
  };
}

std::vector<AssetFile> realistic_assets(size_t count, size_t large, std::uint64_t seed) {
  // All sizes and contents are drawn from this one generator, so adding, removing or moving a draw
  // changes everything generated after it.
  std::mt19937_64 rng(seed);
  // Small objects skew small (textures, language files, short sounds).
  std::lognormal_distribution<double> small_size(8.5, 1.3);
  std::uniform_int_distribution<size_t> large_size(1 << 20, 3 << 20);
  // Spreads the large objects evenly. With count 1000 and large 3 the step is 333, so indexes 0,
  // 333 and 666 are large; 999 is also a multiple, but 999 / 333 is 3, which the second test below
  // rejects. If large exceeds count, the step is 1 and all objects are large.
  const size_t large_every = large == 0 ? count + 1 : std::max<size_t>(count / large, 1);
  std::vector<AssetFile> files;
  files.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const bool is_large = i % large_every == 0 && i / large_every < large;
    std::string name;
    std::shared_ptr<const std::string> body;
    if (is_large) {
      name = fmt::format("minecraft/sounds/music/game/{:05}.ogg", i);
      body = body_of(random_bytes(rng, large_size(rng)));
    } else if (i % 150 == 149) {
      // Real indexes list some objects under two names.
      name = fmt::format("minecraft/sounds/mob/alias/{:05}.ogg", i);
      // The first alias is at index 149, so a predecessor always exists. It may be a large object,
      // whose body is then shared too.
      body = files[i - 1].body;
    } else {
      name = fmt::format("minecraft/{}/{:05}.bin", i % 3 == 0 ? "textures/block" : "sounds/mob", i);
      // The clamp cuts off the long tail of the distribution, keeping these bodies between 16
      // bytes and one byte under 64 KiB; the median is about 4.9 kB.
      const auto size = std::clamp<double>(small_size(rng), 16, 64 * 1024 - 1);
      body = body_of(random_bytes(rng, static_cast<size_t>(size)));
    }
    files.push_back({std::move(name), std::move(body)});
  }
  return files;
}

}  // namespace zl::standin
