/*
 * Checks how an asset index is parsed and how its entries become paths and addresses. Parsing is
 * tested for key order, repeated and optional fields, and the exact wording and position of
 * errors. The path tests then show which hashes and folder names are refused before they can reach
 * the file system.
 */
#include "core/install/install_assets.hpp"

#include <gtest/gtest.h>

namespace zl::core {
namespace {

namespace fs = std::filesystem;

// 40 hexadecimal digits; the first two, "01", name the subfolder in the store.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Bytes decide the order: 'M' (0x4D) sorts before 'm' (0x6D), and the UTF-8 lead byte 0xC3 of the
// accented name comes last. The input lists the names in another order, and its unknown fields
// "extra" and "totalSize" do no harm.
TEST(AssetIndexTest, ObjectsAreKeptInByteOrder) {
  const std::string text = R"({"objects":{
      "minecraft/sounds/b.ogg":{"hash":")" + kHash + R"(","size":3},
      "Minecraft/Z":{"hash":")" + kHash + R"(","size":null},
      "\u00e9t\u00e9.txt":{"hash":")" + kHash + R"(","size":1},
      "minecraft/sounds/a.ogg":{"hash":"first","size":1,"extra":[1,2]},
      "minecraft/sounds/a.ogg":{"hash":")" + kHash + R"("}
    },"totalSize":12})";
  auto index = parse_asset_index(text);
  ASSERT_TRUE(index.ok()) << index.error().display();
  std::vector<std::string> names;
  for (const auto& [name, object] : index->objects) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Minecraft/Z", "minecraft/sounds/a.ogg", "minecraft/sounds/b.ogg",
                                             "\xc3\xa9t\xc3\xa9.txt"}));
  const auto& later = index->objects.at("minecraft/sounds/a.ogg");  // a repeated name keeps the later entry
  EXPECT_EQ(later.hash, kHash);
  // The earlier entry had size 1, so an absent size here shows that the later one replaces it
  // whole and is not merged into it.
  EXPECT_EQ(later.size, std::nullopt);
  // A null size counts as an absent one.
  EXPECT_EQ(index->objects.at("Minecraft/Z").size, std::nullopt);
  EXPECT_FALSE(index->virtual_copy);
  EXPECT_FALSE(index->map_to_resources);

  // The blank after the closing brace is accepted, unlike the stray x in the malformed cases.
  auto legacy = parse_asset_index(R"({"virtual":true,"map_to_resources":false,"objects":{}} )");
  ASSERT_TRUE(legacy.ok());
  EXPECT_TRUE(legacy->virtual_copy);
  EXPECT_TRUE(legacy->objects.empty());
}

TEST(AssetIndexTest, MalformedIndexes) {
  // Columns count from 1 and point to where the parser stopped. In the first case column 26 is the
  // brace that closes the entry without a hash; in the duplicate case column 25 is the closing
  // quote of the second "virtual".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"objects":{"a":{"size":1}}})", "missing field `hash` at line 1 column 26"},
      {R"({"objects":null})", "invalid type: null, expected a map at line 1 column 15"},
      {R"({"virtual":null})", "invalid type: null, expected a boolean at line 1 column 15"},
      {R"({"virtual":true,"virtual":false})", "duplicate field `virtual` at line 1 column 25"},
      {R"({"objects":{"a":{"hash":"h","size":-1}}})", "invalid value: integer `-1`, expected u64 at line 1 column 37"},
      {R"({"objects":{}} x)", "trailing characters at line 1 column 16"},
      {R"([])", "invalid type: sequence, expected struct AssetIndex at line 1 column 1"},
  };
  for (const auto& [text, want] : cases) {
    auto index = parse_asset_index(text);
    ASSERT_FALSE(index.ok()) << text;
    EXPECT_EQ(index.error().description(), want) << text;
  }
}

TEST(AssetIndexTest, StorePathsNeedRealHashes) {
  const fs::path assets = "/data/assets";
  EXPECT_EQ(*asset_object_path(assets, kHash), assets / "objects" / "01" / kHash);
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
  // Capital digits are accepted and kept as written, not lowered.
  EXPECT_EQ(*asset_object_path(assets, upper), assets / "objects" / "01" / upper);
  // The first three have lengths 0, 39 and 41. The other three are 40 long and fail for their
  // characters, so a length check alone would let them through.
  const std::vector<std::string> refused_hashes = {
      "", kHash.substr(1), kHash + "0", "../../../../../../etc/passwd000000000000",  // the last is 40 long
      std::string(39, 'a') + "g", std::string(38, 'a') + "/x"};
  for (const auto& bad : refused_hashes) {
    auto refused = asset_object_path(assets, bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().kind(), LauncherError::Kind::Message);
    EXPECT_FALSE(is_object_hash(bad)) << bad;
  }
  EXPECT_EQ(asset_object_url("https://resources.example", kHash), "https://resources.example/01/" + kHash);
  EXPECT_EQ(*asset_virtual_folder(assets, "legacy"), assets / "virtual" / "legacy");
  // A folder name must not lead out of the virtual folder.
  EXPECT_FALSE(asset_virtual_folder(assets, "../legacy").ok());
}

}  // namespace
}  // namespace zl::core
