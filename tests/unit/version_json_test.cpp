#include "core/install/version_json.hpp"

#include <gtest/gtest.h>

namespace zl::core {
namespace {

std::string error_of(std::string_view text) {
  Result<VersionJson> r = parse_version_json(text);
  if (r.ok()) return "(read fine)";
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Json);
  return r.error().description();
}

const Conditional& conditional(const Arg& arg) { return std::get<Conditional>(arg.form); }

TEST(VersionJsonTest, EmptyObjectIsAVersionWithNothing) {
  Result<VersionJson> v = parse_version_json("{}");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->id, "");
  EXPECT_FALSE(v->inherits_from);
  EXPECT_FALSE(v->arguments);
  EXPECT_TRUE(v->libraries.empty());
  EXPECT_FALSE(v->asset_index);
  EXPECT_FALSE(v->java_version);
  EXPECT_FALSE(v->downloads);
}

TEST(VersionJsonTest, EdgeCases) {
  const std::pair<std::string, std::string> cases[] = {
      // null is absent for optional fields, a type error for required texts, lists and maps
      {R"({"inheritsFrom": null, "mainClass": null, "javaVersion": {"majorVersion": null}})", "(read fine)"},
      {R"({"id": null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"libraries": null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {R"({"libraries": [{"name": "a:b:1", "rules": null}]})",
       "invalid type: null, expected a sequence at line 1 column 46"},
      {R"({"libraries": [{"name": "a:b:1", "natives": null}]})",
       "invalid type: null, expected a map at line 1 column 48"},
      {R"({"libraries": [{"url": "https://maven.example/"}]})", "missing field `name` at line 1 column 48"},
      {R"({"libraries": [{"name": 5}]})", "invalid type: integer `5`, expected a string at line 1 column 25"},
      {R"({"libraries": {}})", "invalid type: map, expected a sequence at line 1 column 15"},
      {R"({"downloads": {"client": {"size": 1.5}}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 37"},
      {R"({"downloads": {"client": {"size": -1}}})", "invalid value: integer `-1`, expected u64 at line 1 column 36"},
      {R"({"assetIndex": {"id": "5", "url": 7}})", "invalid type: integer `7`, expected a string at line 1 column 35"},
      {R"({"assetIndex": {"id": "5"}})", "missing field `url` at line 1 column 26"},
      {R"({"arguments": {"game": [], "jvm": null}})", "invalid type: null, expected a sequence at line 1 column 38"},
      // the argument forms: anything that is neither yields one text, at the end of the element
      {R"({"arguments": {"game": [1]}})", "data did not match any variant of untagged enum Arg at line 1 column 25"},
      {R"({"arguments": {"jvm": [{"rules": []}]}})",
       "data did not match any variant of untagged enum Arg at line 1 column 36"},
      {R"({"arguments": {"game": [{"value": ["a", 1]}]}})",
       "data did not match any variant of untagged enum Arg at line 1 column 43"},
      {R"({"arguments": {"game": [{"value": "a", "rules": [{"action": "allow", "action": "allow"}]}]}})",
       "data did not match any variant of untagged enum Arg at line 1 column 89"},
      {R"({"arguments": {"game": [{"value": "a", "rules": [{"os": "osx"}]}]}})",
       "data did not match any variant of untagged enum Arg at line 1 column 64"},
      {R"({"arguments": {"game": [null]}})", "data did not match any variant of untagged enum Arg at line 1 column 28"},
      {R"({"arguments": {"game": [{"value": null}]}})",
       "data did not match any variant of untagged enum Arg at line 1 column 39"},
      // majorVersion is a u32
      {R"({"javaVersion": {"majorVersion": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
      {R"({"javaVersion": {"majorVersion": -1}})", "invalid value: integer `-1`, expected u32 at line 1 column 35"},
      {R"({"javaVersion": {"majorVersion": 17.0}})",
       "invalid type: floating point `17.0`, expected u32 at line 1 column 37"},
      {R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 16"},
      {R"({"libraries": [{"name": "a:b:1", "name": "a:b:2"}]})", "duplicate field `name` at line 1 column 39"},
      // the whole input is one object
      {R"([])", "invalid type: sequence, expected struct VersionJson at line 1 column 1"},
      {R"("1.20.1")", "invalid type: string \"1.20.1\", expected struct VersionJson at line 1 column 8"},
      {"{}\n  \t\r\n", "(read fine)"},
      {R"({} {})", "trailing characters at line 1 column 4"},
      {R"({"id": "a"})"
       "\n,",
       "trailing characters at line 2 column 1"},
      {"", "unexpected end of input at line 1 column 0"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_of(text), want) << text;
}

TEST(VersionJsonTest, LibraryAndRuleDefaults) {
  Result<VersionJson> v = parse_version_json(R"({"libraries": [
      {"name": "org.example:only-name:1.0"},
      {"name": "org.example:ruled:1.0", "rules": [{}, {"action": "disallow", "os": {"name": "osx"}}]}]})");
  ASSERT_TRUE(v.ok()) << v.error().description();
  const Library& bare = v->libraries[0];
  EXPECT_EQ(bare.name, "org.example:only-name:1.0");
  EXPECT_FALSE(bare.downloads);
  EXPECT_TRUE(bare.rules.empty());
  EXPECT_TRUE(bare.natives.empty());
  EXPECT_FALSE(bare.extract);
  const Rule& empty_rule = v->libraries[1].rules[0];
  EXPECT_EQ(empty_rule.action, "allow");
  EXPECT_FALSE(empty_rule.os);
  EXPECT_FALSE(empty_rule.features);
  EXPECT_EQ(v->libraries[1].rules[1].action, "disallow");
  EXPECT_EQ(v->libraries[1].rules[1].os->name, "osx");
}

TEST(VersionJsonTest, ArgumentForms) {
  Result<VersionJson> v = parse_version_json(R"({"arguments": {
      "game": ["--username", {"rules": [], "value": "--demo"},
               {"value": ["--width", "${resolution_width}"], "note": {"skipped": [1, 2]}}],
      "jvm": [{"rules": [{"action": "allow", "features": {"is_demo_user": "yes", "has_x": true, "has_x": false}}],
               "value": "-Dx"}]}})");
  ASSERT_TRUE(v.ok()) << v.error().description();
  const auto& game = v->arguments->game;
  ASSERT_EQ(game.size(), 3u);
  EXPECT_EQ(std::get<std::string>(game[0].form), "--username");
  EXPECT_TRUE(conditional(game[1]).rules.empty());
  EXPECT_EQ(arg_value_texts(conditional(game[1]).value), std::vector<std::string>{"--demo"});
  EXPECT_TRUE(std::holds_alternative<std::vector<std::string>>(conditional(game[2]).value.form));
  EXPECT_EQ(arg_value_texts(conditional(game[2]).value), (std::vector<std::string>{"--width", "${resolution_width}"}));
  // A feature value is kept as it was written; a repeated feature keeps the later value.
  const auto& features = *conditional(v->arguments->jvm[0]).rules[0].features;
  EXPECT_EQ(features.at("is_demo_user"), "yes");
  EXPECT_EQ(features.at("has_x"), false);
}

TEST(VersionJsonTest, MapsKeepTheLaterValueOfARepeatedKey) {
  Result<VersionJson> v = parse_version_json(R"({"libraries": [{"name": "a:b:1",
      "natives": {"linux": "natives-linux", "osx": "natives-osx", "linux": "natives-linux-x64"},
      "downloads": {"classifiers": {"natives-linux": {"url": "first"}, "natives-linux": {"url": "second"}}}}]})");
  ASSERT_TRUE(v.ok()) << v.error().description();
  const Library& lib = v->libraries[0];
  EXPECT_EQ(lib.natives.at("linux"), "natives-linux-x64");
  EXPECT_EQ(lib.natives.size(), 2u);
  EXPECT_EQ(lib.downloads->classifiers.at("natives-linux").url, "second");
  EXPECT_EQ(error_of(R"({"libraries": [{"name": "a", "natives": {"linux": 1}}]})"),
            "invalid type: integer `1`, expected a string at line 1 column 51");
}

// Shaped like a vendor version file, with the keys the launcher does not read.
constexpr const char* kModernVersion = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
       "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]},
      {"rules": [{"action": "allow", "features": {"has_quick_plays_support": true}}],
       "value": ["--quickPlayPath", "${quickPlayPath}"]}],
    "jvm": [
      {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
      {"rules": [{"action": "allow", "os": {"name": "windows"}}],
       "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
      {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
      "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "5", "sha1": "3d9d6e4f1e5b1a6e1f1e4f8ad1d1f8ec8fdb3e2a", "size": 412893,
                 "totalSize": 622359017, "url": "https://meta.example/v1/packages/3d9d/5.json"},
  "assets": "5",
  "complianceLevel": 1,
  "downloads": {
    "client": {"sha1": "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838", "size": 23028853,
               "url": "https://files.example/v1/objects/0c3e/client.jar"},
    "server": {"sha1": "84194a2f286ef7c14ed7ce0090dba59902951553", "size": 49150256,
               "url": "https://files.example/v1/objects/8419/server.jar"}
  },
  "id": "1.20.1",
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
  "libraries": [
    {"downloads": {"artifact": {"path": "com/example/oshi-core/6.2.2/oshi-core-6.2.2.jar",
       "sha1": "54f5efc19bca95d709d9a37d19ffcbba3d21c1a6", "size": 947865,
       "url": "https://libraries.example/com/example/oshi-core/6.2.2/oshi-core-6.2.2.jar"}},
     "name": "com.example:oshi-core:6.2.2"},
    {"downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar",
       "sha1": "2a4b7b1b0b5f3f1e0d8e8b8c8a7a6a5a4a3a2a1a", "size": 40000,
       "url": "https://libraries.example/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar"}},
     "name": "org.lwjgl:lwjgl:3.3.1:natives-macos",
     "rules": [{"action": "allow", "os": {"name": "osx"}}]},
    {"name": "org.lwjgl:lwjgl:3.3.1:natives-linux",
     "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", "size": 110704,
       "url": "https://libraries.example/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"}},
     "rules": [{"action": "allow", "os": {"name": "linux"}}]},
    {"name": "com.example:text2speech:1.12.4",
     "downloads": {"artifact": {"path": "com/example/text2speech/1.12.4/text2speech-1.12.4.jar", "size": 13164,
       "sha1": "1d5e5d5d5e5d5e5d5e5d5e5d5e5d5e5d5e5d5e5d", "url": "https://libraries.example/t2s.jar"},
       "classifiers": {"natives-linux": {"path": "t2s-natives-linux.jar", "sha1": "ab", "size": 7833,
                                         "url": "https://libraries.example/t2s-natives-linux.jar"},
                       "natives-windows": {"path": "t2s-natives-windows.jar", "sha1": "cd", "size": 81379,
                                           "url": "https://libraries.example/t2s-natives-windows.jar"}}},
     "extract": {"exclude": ["META-INF/"]},
     "natives": {"linux": "natives-linux", "windows": "natives-windows"}}
  ],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
    "file": {"id": "client-1.12.xml", "sha1": "bd65e7d2e3c237be76cfbef4c2405033d7f91521", "size": 888,
             "url": "https://meta.example/log_configs/client-1.12.xml"}, "type": "log4j2-xml"}},
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "releaseTime": "2023-06-12T13:25:51+00:00",
  "time": "2023-06-12T13:25:51+00:00",
  "type": "release"
})";

TEST(VersionJsonTest, ReadsARealShapedVersionFileWhole) {
  Result<VersionJson> r = parse_version_json(kModernVersion);
  ASSERT_TRUE(r.ok()) << r.error().description();
  const VersionJson& v = *r;
  EXPECT_EQ(v.id, "1.20.1");
  EXPECT_EQ(v.type, "release");
  EXPECT_EQ(v.main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(v.assets, "5");
  EXPECT_FALSE(v.inherits_from);
  EXPECT_FALSE(v.jar);
  EXPECT_EQ(v.java_version->component, "java-runtime-gamma");
  EXPECT_EQ(v.java_version->major_version, 17u);
  EXPECT_EQ(v.asset_index->id, "5");
  EXPECT_EQ(v.asset_index->size, 412893u);
  EXPECT_EQ(v.asset_index->total_size, 622359017u);
  EXPECT_EQ(v.downloads->client->size, 23028853u);
  EXPECT_EQ(v.downloads->client->url, "https://files.example/v1/objects/0c3e/client.jar");
  EXPECT_FALSE(v.downloads->client->path);

  ASSERT_EQ(v.arguments->game.size(), 7u);
  EXPECT_EQ(std::get<std::string>(v.arguments->game[3].form), "${version_name}");
  EXPECT_EQ(conditional(v.arguments->game[4]).rules[0].features->at("is_demo_user"), true);
  EXPECT_EQ(arg_value_texts(conditional(v.arguments->game[5]).value).size(), 4u);
  ASSERT_EQ(v.arguments->jvm.size(), 6u);
  EXPECT_EQ(conditional(v.arguments->jvm[0]).rules[0].os->name, "osx");
  EXPECT_EQ(conditional(v.arguments->jvm[2]).rules[0].os->arch, "x86");
  EXPECT_EQ(std::get<std::string>(v.arguments->jvm[5].form), "${classpath}");

  ASSERT_EQ(v.libraries.size(), 4u);
  EXPECT_EQ(v.libraries[0].downloads->artifact->sha1, "54f5efc19bca95d709d9a37d19ffcbba3d21c1a6");
  EXPECT_EQ(v.libraries[1].rules[0].os->name, "osx");
  EXPECT_FALSE(v.libraries[2].downloads->artifact->sha1);
  const Library& t2s = v.libraries[3];
  EXPECT_EQ(t2s.natives.at("linux"), "natives-linux");
  EXPECT_EQ(t2s.downloads->classifiers.at("natives-windows").size, 81379u);
  EXPECT_EQ(t2s.extract->exclude, std::vector<std::string>{"META-INF/"});
}

TEST(VersionJsonTest, LegacyVersionAndLoaderProfile) {
  Result<VersionJson> legacy = parse_version_json(R"({
    "id": "1.8.9", "assets": "1.8", "minecraftArguments": "--username ${auth_player_name} --version ${version_name}",
    "libraries": [{"name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209",
      "natives": {"linux": "natives-linux", "osx": "natives-osx", "windows": "natives-windows-${arch}"},
      "extract": {"exclude": ["META-INF/"]},
      "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}]}]})");
  ASSERT_TRUE(legacy.ok()) << legacy.error().description();
  EXPECT_EQ(legacy->minecraft_arguments, "--username ${auth_player_name} --version ${version_name}");
  EXPECT_FALSE(legacy->arguments);
  EXPECT_EQ(legacy->libraries[0].natives.at("windows"), "natives-windows-${arch}");
  EXPECT_EQ(legacy->libraries[0].rules[1].os->version, "^10\\.5\\.\\d$");

  Result<VersionJson> profile = parse_version_json(R"({"id": "fabric-loader-0.15.3-1.20.1",
    "inheritsFrom": "1.20.1", "releaseTime": "2023-12-11", "type": "release",
    "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
    "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
    "libraries": [{"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.example/"},
                  {"name": "org.ow2.asm:asm:9.6", "url": "https://maven.example/", "sha1": "aa", "size": 123,
                   "md5": "ignored", "sha256": "ignored"}]})");
  ASSERT_TRUE(profile.ok()) << profile.error().description();
  EXPECT_EQ(profile->inherits_from, "1.20.1");
  EXPECT_EQ(profile->libraries[1].url, "https://maven.example/");
  EXPECT_EQ(profile->libraries[1].size, 123u);
  EXPECT_FALSE(profile->libraries[0].downloads);
}

TEST(VersionManifestTest, EntriesAndTheirRequiredKeys) {
  Result<VersionManifest> empty = parse_version_manifest(R"({"latest": {"release": "1.20.1"}})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->versions.empty());

  Result<VersionManifest> m = parse_version_manifest(R"({"versions": [
      {"id": "1.20.1", "type": "release", "url": "https://meta.example/1.20.1.json", "sha1": "abc",
       "complianceLevel": 1},
      {"url": "https://meta.example/1.8.9.json", "id": "1.8.9", "sha1": null}]})");
  ASSERT_TRUE(m.ok()) << m.error().description();
  ASSERT_EQ(m->versions.size(), 2u);
  EXPECT_EQ(m->versions[0].sha1, "abc");
  EXPECT_EQ(m->versions[1].id, "1.8.9");
  EXPECT_FALSE(m->versions[1].sha1);

  Result<VersionManifest> no_url = parse_version_manifest(R"({"versions": [{"id": "1.20.1"}]})");
  ASSERT_FALSE(no_url.ok());
  EXPECT_EQ(no_url.error().description(), "missing field `url` at line 1 column 30");
  EXPECT_EQ(no_url.error().display(), "Malformed JSON: missing field `url` at line 1 column 30");
}

}  // namespace
}  // namespace zl::core
