/*
 * Builds small jars in memory and checks what read_mod_meta makes of them: the loader kind, the
 * Fabric fields and the flattened list of nested jars. The bytes are opened as a zip::Archive, or
 * written to a temporary folder and read by path. Damaged and oversized entries pin which faults
 * still give a ModMeta and which become an error.
 */
#include "core/modver/mod_meta.hpp"

#include <gtest/gtest.h>

#include "standin/zip_builder.hpp"
#include "support/temp_dir.hpp"

namespace zl::core::modver {
namespace {

namespace fs = std::filesystem;
using standin::fabric_json;
using standin::make_jar;
using standin::ZipEntry;

Result<ModMeta> read_bytes(const std::string& jar) {
  auto archive = zip::Archive::open_memory(jar, "test.jar");
  if (!archive.ok()) return std::move(archive).error();
  return read_mod_meta(*archive, 0);
}

// Keeps the order of meta.nested, so comparing the result also checks the order in which nested
// jars were visited.
std::vector<std::string> nested_text(const ModMeta& meta) {
  std::vector<std::string> out;
  for (const auto& n : meta.nested) out.push_back(n.id + "@" + n.version);
  return out;
}

TEST(ModMetaTest, TellsTheLoaderKindFromTheEntries) {
  ZipEntry broken_fabric = ZipEntry::file("fabric.mod.json", fabric_json("x", "1"));
  // The entry is listed but its bytes fail the checksum. Such metadata counts as absent: with a
  // Quilt entry beside it the jar becomes Quilt, alone it becomes NoMetadata.
  broken_fabric.broken_crc = true;
  ZipEntry locked_quilt = ZipEntry::file("quilt.mod.json", "{}");
  locked_quilt.password = "pw";
  // The body is not JSON, yet Quilt is expected: the entry has to be readable, as the encrypted
  // case shows, but its content is not parsed.
  const ZipEntry quilt = ZipEntry::file("quilt.mod.json", "not read at all");
  struct Case {
    const char* what;
    std::string jar;
    ModKind kind;
  };
  // Fabric wins when both entries are present. Entry names must match exactly, so a capital F or a
  // leading slash leads to NoMetadata.
  const Case cases[] = {
      {"fabric beside quilt", make_jar(fabric_json("a", "1"), {quilt}), ModKind::Fabric},
      {"corrupt fabric beside quilt", make_jar("", {broken_fabric, quilt}), ModKind::Quilt},
      {"corrupt fabric alone", make_jar("", {broken_fabric}), ModKind::NoMetadata},
      {"encrypted quilt", make_jar("", {locked_quilt}), ModKind::NoMetadata},
      {"forge", make_jar("", {ZipEntry::file("META-INF/mods.toml", "[[mods]]")}), ModKind::Forge},
      {"neoforge", make_jar("", {ZipEntry::file("META-INF/neoforge.mods.toml", "x")}), ModKind::Forge},
      {"name in another case", make_jar("", {ZipEntry::file("Fabric.mod.json", fabric_json("a", "1"))}),
       ModKind::NoMetadata},
      {"leading slash", make_jar("", {ZipEntry::file("/fabric.mod.json", fabric_json("a", "1"))}),
       ModKind::NoMetadata},
      {"nothing", make_jar(""), ModKind::NoMetadata},
  };
  for (const auto& c : cases) {
    auto meta = read_bytes(c.jar);
    // A jar without metadata is still a successful read whose kind says so.
    ASSERT_TRUE(meta.ok()) << c.what << ": " << meta.error().display();
    EXPECT_EQ(meta->kind, c.kind) << c.what;
  }
}

TEST(ModMetaTest, ReadsTheFieldsOfFabricMetadata) {
  // Values of the wrong type don't fail the read. In lists the numbers 1 and 3 are dropped, while
  // the lone 5 and the null become the requirement "*". The empty array under d stays an empty
  // list, which differs from "*".
  auto meta = read_bytes(make_jar(fabric_json(
      "m", "1.0",
      R"("provides": ["a", 1, "b"], "depends": {"b": ">=1", "a": [">=2", 3, "<4"], "c": 5, "d": []},)"
      R"( "breaks": {"z": null})")));
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  EXPECT_EQ(meta->id, "m");
  EXPECT_EQ(meta->name, "m");  // no name: a copy of the id
  EXPECT_EQ(meta->version, "1.0");
  EXPECT_EQ(meta->provides, (std::vector<std::string>{"a", "b"}));
  // Dependencies come back sorted by id: the metadata names b first, the expected list starts with
  // a.
  ASSERT_EQ(meta->depends.size(), 4u);
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"a", {">=2", "<4"}}, {"b", {">=1"}}, {"c", {"*"}}, {"d", {}}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(meta->depends[i].id, want[i].first);
    EXPECT_EQ(meta->depends[i].requirements, want[i].second) << want[i].first;
  }
  ASSERT_EQ(meta->breaks.size(), 1u);
  EXPECT_EQ(meta->breaks[0].requirements, std::vector<std::string>{"*"});

  struct NameCase {
    std::string members;
    std::string name;
  };
  // An empty name is a valid string and is kept; the number 7 is not and falls back to the id. The
  // last case gives depends as an array, which yields no dependencies and no error.
  for (const auto& c : {NameCase{R"("name": "")", ""}, NameCase{R"("name": 7)", "m"},
                        NameCase{R"("name": "Nice")", "Nice"}, NameCase{R"("depends": ["a"])", "m"}}) {
    auto m = read_bytes(make_jar(fabric_json("m", "1", c.members)));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->name, c.name) << c.members;
    EXPECT_TRUE(m->depends.empty());
  }
  // Valid JSON that is not an object still counts as Fabric, just with a blank id and name.
  auto array = read_bytes(make_jar("[]"));
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->kind, ModKind::Fabric);
  EXPECT_EQ(array->id, "");
  EXPECT_EQ(array->name, "");
}

TEST(ModMetaTest, BlanksWholeLineCommentsOnly) {
  auto commented = read_bytes(make_jar("{\n  // the id\n\t// another\r\n  \"id\": \"c\"\n}"));
  ASSERT_TRUE(commented.ok()) << commented.error().display();
  EXPECT_EQ(commented->id, "c");
  auto trailing = read_bytes(make_jar("{\n  \"id\": \"c\" // the id\n}"));
  ASSERT_FALSE(trailing.ok());
  // A comment after code on the same line is left in, so the parser fails at it and names that
  // line.
  EXPECT_NE(trailing.error().display().find("line 2"), std::string::npos) << trailing.error().display();
  // A byte-order mark fails the strict read: the jar is unreadable.
  EXPECT_FALSE(read_bytes(make_jar("\xef\xbb\xbf" + fabric_json("b", "1"))).ok());
  // The text of a comment line goes, here including its \r, but its newline stays, so later lines
  // keep their numbers in parse errors. The final // has no newline and leaves nothing.
  EXPECT_EQ(strip_comment_lines("a\n // x\r\nb\n//"), "a\n\nb\n");
  EXPECT_EQ(strip_comment_lines("no comment"), "no comment");
}

TEST(ModMetaTest, FlattensNestedFabricJarsThreeLevelsDeep) {
  auto jar_at = [](int level, std::vector<standin::NestedJar> inner) {
    std::string jars;
    for (const auto& j : inner) jars += (jars.empty() ? "" : ",") + std::string("{\"file\": \"") + j.path + "\"}";
    const std::string id = "d" + std::to_string(level);
    return make_jar(fabric_json(id, std::to_string(level) + ".0", "\"jars\": [" + jars + "]"), {}, inner);
  };
  std::string deepest = jar_at(4, {});
  std::string level3 = jar_at(3, {{"META-INF/jars/d4.jar", deepest}});
  std::string level2 = jar_at(2, {{"META-INF/jars/d3.jar", level3}});
  // Beside level 2: a Quilt jar that itself holds a Fabric jar (never read),
  // a lib with a provided id, and names that lead nowhere.
  const std::string quilt = make_jar("", {ZipEntry::file("quilt.mod.json", "{}")}, {{"inner.jar", jar_at(9, {})}});
  const std::string lib = make_jar(fabric_json("lib", "2.0", R"("provides": ["lib-api"])"));
  // missing.jar has no entry, "x" is not an object, 3 is not a string and not-a-zip.jar is no
  // archive; each is skipped without failing the jar around it.
  const std::string top = make_jar(
      fabric_json("top", "1",
                  R"("jars": [{"file": "a/d2.jar"}, {"file": "q.jar"}, {"file": "missing.jar"}, "x", {"file": 3},)"
                  R"( {"file": "not-a-zip.jar"}, {"file": "lib.jar"}])"),
      {ZipEntry::file("not-a-zip.jar", "plain text")},
      {{"a/d2.jar", level2}, {"q.jar", quilt}, {"lib.jar", lib}});
  testing::TempDir tmp;
  testing::write_file(tmp / "top.jar", top);
  auto meta = read_mod_meta(tmp / "top.jar");
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  // The walk goes down before it goes on: d2 with its whole chain comes ahead of lib. The provided
  // id lib-api gets its own row with the version of lib.
  EXPECT_EQ(nested_text(*meta), (std::vector<std::string>{"d2@2.0", "d3@3.0", "d4@4.0", "lib@2.0", "lib-api@2.0"}));
}

TEST(ModMetaTest, ReportsJarsThatCannotBeRead) {
  testing::TempDir tmp;
  testing::write_file(tmp / "text.jar", "not a zip");
  EXPECT_FALSE(read_mod_meta(tmp / "missing.jar").ok());
  auto not_zip = read_mod_meta(tmp / "text.jar");
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.error().kind(), LauncherError::Kind::Archive);
  // Metadata above the cap is there: the jar is unreadable, and says why.
  auto archive = zip::Archive::open_memory(make_jar(fabric_json("big", std::string(5 * 1024 * 1024, '1'))));
  ASSERT_TRUE(archive.ok());
  // The version alone is 5242880 characters, above the cap of 4194304 bytes. read_jar_entry just
  // returns nothing, whereas read_mod_meta makes it an error instead of treating the entry as
  // absent like a corrupt one.
  EXPECT_FALSE(read_jar_entry(*archive, "fabric.mod.json").has_value());
  auto big = read_mod_meta(*archive, 0);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().display(), "fabric.mod.json is larger than the 4194304 bytes the launcher reads of it");
}

TEST(ModMetaTest, NestedJarsNamedOverAndOverStopAtTheFilesBudget) {
  // Each level names its one inner jar a thousand times: without a budget per
  // jar file, 1000^3 inner jars would be opened for a file of a few KiB.
  auto repeating = [](const std::string& id, const std::string& inner) {
    std::string jars;
    for (int i = 0; i < 1000; ++i) jars += (i ? "," : "") + std::string(R"({"file": "in.jar"})");
    if (inner.empty()) return make_jar(fabric_json(id, "1"));
    return make_jar(fabric_json(id, "1", "\"jars\": [" + jars + "]"), {}, {{"in.jar", inner}});
  };
  const std::string top = repeating("top", repeating("l1", repeating("l2", repeating("l3", ""))));
  auto archive = zip::Archive::open_memory(top);
  ASSERT_TRUE(archive.ok());
  auto meta = read_mod_meta(*archive, 0);
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  // Hitting the budget is no error: the read succeeds and the list stops at exactly the limit.
  EXPECT_EQ(meta->nested.size(), kMaxNestedJarsPerFile);
  ASSERT_GE(meta->nested.size(), 3u);
  EXPECT_EQ(nested_text(*meta)[0], "l1@1");
  EXPECT_EQ(nested_text(*meta)[1], "l2@1");
  EXPECT_EQ(nested_text(*meta)[2], "l3@1");
}

}  // namespace
}  // namespace zl::core::modver
