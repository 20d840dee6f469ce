#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/install/mojang.hpp"

namespace zl::core {
namespace {

// Version files by id, served from memory; every load is recorded.
struct Files {
  std::map<std::string, std::string> texts;
  std::vector<std::string> loads;

  VersionLoader loader() {
    return [this](const std::string& id) -> Result<VersionJson> {
      loads.push_back(id);
      const auto found = texts.find(id);
      if (found == texts.end()) return LauncherError::message("no file for " + id);
      return parse_version_json(found->second);
    };
  }
};

std::string jvm_text(const VersionJson& v) {
  std::string out;
  for (const auto& arg : v.arguments->jvm) out += std::get<std::string>(arg.form) + " ";
  return out;
}

std::vector<std::string> library_names(const VersionJson& v) {
  std::vector<std::string> out;
  for (const auto& lib : v.libraries) out.push_back(lib.name);
  return out;
}

// v0 inherits from v1, ..., and the last one has no parent.
Files linear_chain(int length) {
  Files f;
  for (int i = 0; i < length; ++i) {
    f.texts[fmt::format("v{}", i)] =
        i + 1 < length ? fmt::format(R"({{"id":"v{}","inheritsFrom":"v{}"}})", i, i + 1) : R"({"id":"v7"})";
  }
  return f;
}

TEST(VersionChainTest, ChainOfEightResolvesAndANinthIsRefused) {
  Files eight = linear_chain(8);
  auto merged = resolve_version_chain(eight.loader(), "v0");
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  EXPECT_EQ(merged->id, "v0");
  EXPECT_EQ(merged->jar, "v7");  // the root's id
  EXPECT_FALSE(merged->inherits_from);
  EXPECT_EQ(eight.loads.size(), 8u);

  Files nine = linear_chain(9);
  auto refused = resolve_version_chain(nine.loader(), "v0");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), LauncherError::Kind::Message);
  EXPECT_EQ(refused.error().display(), "Version v0 has an inheritance chain deeper than 8 levels and was rejected.");
  EXPECT_EQ(nine.loads.size(), 8u);
}

TEST(VersionChainTest, CyclesAndSelfInheritance) {
  Files f;
  f.texts["A"] = R"({"id":"A","inheritsFrom":"B"})";
  f.texts["B"] = R"({"id":"B","inheritsFrom":"A"})";
  f.texts["self"] = R"({"id":"self","inheritsFrom":"self"})";
  f.texts["child"] = R"({"id":"child","inheritsFrom":"self"})";
  f.texts["blank"] = "{\"id\":\"blank\",\"inheritsFrom\":\" \\t\\u00a0\"}";

  auto cycle = resolve_version_chain(f.loader(), "A");
  ASSERT_FALSE(cycle.ok());
  EXPECT_EQ(cycle.error().display(), "Version A has an inheritance chain deeper than 8 levels and was rejected.");
  EXPECT_EQ(f.loads, (std::vector<std::string>{"A", "B", "A", "B", "A", "B", "A", "B"}));

  for (const char* id : {"self", "child"}) {
    auto self = resolve_version_chain(f.loader(), id);
    ASSERT_FALSE(self.ok());
    EXPECT_EQ(self.error().display(), "Version self inherits from itself, so it cannot be installed.");
  }

  // A parent of only white space is no parent; the file is returned as loaded.
  f.loads.clear();
  auto blank = resolve_version_chain(f.loader(), "blank");
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(f.loads, std::vector<std::string>{"blank"});
  EXPECT_EQ(blank->inherits_from, " \t\u00a0");
  EXPECT_FALSE(blank->arguments);
  EXPECT_FALSE(blank->jar);
}

TEST(VersionChainTest, LoaderErrorsPassUnchanged) {
  Files f;
  f.texts["fabric"] = R"({"id":"fabric","inheritsFrom":"1.20.1"})";
  auto missing = resolve_version_chain(f.loader(), "fabric");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "no file for 1.20.1");
}

TEST(VersionChainTest, FabricProfileOverVanilla) {
  Files f;
  f.texts["1.20.1"] = R"({
    "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "assetIndex": {"id": "5", "url": "https://example.invalid/5.json"},
    "downloads": {"client": {"url": "https://example.invalid/client.jar", "sha1": "abc", "size": 3}},
    "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
    "arguments": {"game": ["--username", "${auth_player_name}"], "jvm": ["-Xss1M", "-cp", "${classpath}"]},
    "libraries": [{"name": "org.ow2.asm:asm:9.5"}, {"name": "com.mojang:brigadier:1.1.8"},
                  {"name": "org.lwjgl:lwjgl:3.3.1"}, {"name": "org.lwjgl:lwjgl:3.3.1:natives-linux"}]
  })";
  f.texts["fabric-loader-0.15.0-1.20.1"] = R"({
    "id": "fabric-loader-0.15.0-1.20.1", "inheritsFrom": "1.20.1", "type": "release",
    "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
    "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
    "libraries": [{"name": "net.fabricmc:fabric-loader:0.15.0"}, {"name": "org.ow2.asm:asm:9.6"},
                  {"name": "org.ow2.asm:asm:9.6"}]
  })";
  auto merged = resolve_version_chain(f.loader(), "fabric-loader-0.15.0-1.20.1");
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  EXPECT_EQ(merged->id, "fabric-loader-0.15.0-1.20.1");
  EXPECT_EQ(merged->jar, "1.20.1");
  EXPECT_EQ(merged->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(jvm_text(*merged), "-Xss1M -cp ${classpath} -DFabricMcEmu= net.minecraft.client.main.Main  ");
  EXPECT_EQ(merged->arguments->game.size(), 2u);
  EXPECT_FALSE(merged->inherits_from);
  // What the profile does not name comes from the game version.
  EXPECT_EQ(merged->asset_index->id, "5");
  EXPECT_EQ(merged->downloads->client->url, "https://example.invalid/client.jar");
  EXPECT_EQ(merged->java_version->major_version, 17u);
  // The child's asm 9.6 (both of its copies) wins over the parent's 9.5.
  EXPECT_EQ(library_names(*merged),
            (std::vector<std::string>{"net.fabricmc:fabric-loader:0.15.0", "org.ow2.asm:asm:9.6", "org.ow2.asm:asm:9.6",
                                      "com.mojang:brigadier:1.1.8", "org.lwjgl:lwjgl:3.3.1",
                                      "org.lwjgl:lwjgl:3.3.1:natives-linux"}));
}

TEST(VersionChainTest, MergeFieldTable) {
  auto parse = [](const char* text) {
    auto v = parse_version_json(text);
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().display());
    return v.ok() ? *v : VersionJson{};
  };

  // Neither side has arguments: the result still has two empty lists.
  auto bare = merge_version_json(parse("{}"), parse(R"({"id":"root"})"));
  ASSERT_TRUE(bare.arguments);
  EXPECT_TRUE(bare.arguments->game.empty());
  EXPECT_TRUE(bare.arguments->jvm.empty());
  EXPECT_EQ(bare.id, "root");  // an empty child id keeps the parent's
  EXPECT_EQ(bare.jar, "root");

  // A present object replaces the parent's whole: no client download is left.
  auto hidden = merge_version_json(parse(R"({"id":"c","downloads":{}})"),
                                   parse(R"({"id":"p","downloads":{"client":{"url":"https://x.invalid/c.jar"}}})"));
  ASSERT_TRUE(hidden.downloads);
  EXPECT_FALSE(hidden.downloads->client);

  // jar: the nearest jar down the chain, else the parent's id.
  EXPECT_EQ(merge_version_json(parse(R"({"id":"c","jar":"cj"})"), parse(R"({"id":"p","jar":"pj"})")).jar, "cj");
  EXPECT_EQ(merge_version_json(parse(R"({"id":"c"})"), parse(R"({"id":"p","jar":"pj"})")).jar, "pj");

  // Scalars: the child's when present.
  auto scalars = merge_version_json(parse(R"({"id":"c","mainClass":"C","assets":"legacy"})"),
                                    parse(R"({"id":"p","mainClass":"P","minecraftArguments":"--x","type":"old"})"));
  EXPECT_EQ(scalars.main_class, "C");
  EXPECT_EQ(scalars.assets, "legacy");
  EXPECT_EQ(scalars.minecraft_arguments, "--x");
  EXPECT_EQ(scalars.type, "old");

  // A parent's second library of the same key is dropped; the first stays in its place.
  auto libs = merge_version_json(
      parse(R"({"libraries":[{"name":"a:child:1"}]})"),
      parse(R"({"libraries":[{"name":"g:x:1"},{"name":"g:y:1"},{"name":"g:x:2"},{"name":"g:x:2:natives-linux"}]})"));
  EXPECT_EQ(library_names(libs), (std::vector<std::string>{"a:child:1", "g:x:1", "g:y:1", "g:x:2:natives-linux"}));
}

TEST(VersionChainTest, LibraryKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"org.lwjgl:lwjgl:3.3.1:natives-macos", "org.lwjgl:lwjgl:natives-macos"},
      {"org.ow2.asm:asm:9.6", "org.ow2.asm:asm:"},
      {"org.ow2.asm:asm:9.5", "org.ow2.asm:asm:"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1@zip", "de.oceanlabs.mcp:mcp_config:"},
      {"g:a:1:natives@jar", "g:a:natives"},
      {"g:a:1:c:extra", "g:a:c"},
      {"justname", "justname::"},
      {"", "::"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(library_key(name), key) << name;
}

TEST(VersionChainTest, VersionIdsMustBeOneFolderName) {
  const std::filesystem::path versions = "/data/versions";
  auto ok = version_json_path(versions, "1.20.1");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "/data/versions/1.20.1/1.20.1.json");
  auto jar = client_jar_path(versions, "fabric-loader-0.15.0-1.20.1");
  ASSERT_TRUE(jar.ok());
  EXPECT_EQ(*jar, "/data/versions/fabric-loader-0.15.0-1.20.1/fabric-loader-0.15.0-1.20.1.jar");
  EXPECT_TRUE(version_json_path(versions, "..1.20").ok());
  EXPECT_TRUE(version_json_path(versions, " 1.20.1 ").ok());  // used as written

  const std::vector<std::string> refused = {"", ".", "..", "../x", "a/b", "/abs", "a\\b", std::string("a\0b", 3)};
  for (const auto& id : refused) {
    for (const auto& result : {version_json_path(versions, id), client_jar_path(versions, id)}) {
      ASSERT_FALSE(result.ok()) << id;
      EXPECT_EQ(result.error().kind(), LauncherError::Kind::Message);
    }
  }
  EXPECT_EQ(version_json_path(versions, "../x").error().display(),
            "The version id \"../x\" cannot be used as a folder name, so it was refused.");
}

}  // namespace
}  // namespace zl::core
