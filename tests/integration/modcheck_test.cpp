/*
 * Runs the build check, the disabling of a mod and the listing of base mod ids against real
 * folders under a temporary directory, by direct calls and at the end through the command driver.
 * A check reads the jars of a base and of a user build, reports user jars that are copies or do
 * not fit, and turns the rest into a -Dfabric.addMods argument. Most messages are compared as full
 * text, so rewording one breaks these tests. Folder lookup and jar listing are also tested on
 * their own.
 */
#include "commands/modcheck.hpp"

#include <gtest/gtest.h>

#include "core/modver/mod_folders.hpp"
#include "json/write.hpp"
#include "standin/zip_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"
#include "text.hpp"

namespace zl::commands {
namespace {

namespace fs = std::filesystem;
using core::modver::list_jars;
using core::modver::resolve_mods_dir;
using standin::fabric_json;
using standin::make_jar;
using standin::ZipEntry;
using testing::write_file;

// GoogleTest makes a new fixture for each test, so each starts with its own temporary directory.
// base and build are not created until a jar is put there, and a test may leave either one
// missing.
class ModCheckTest : public ::testing::Test {
 protected:
  fs::path base() const { return tmp_.path() / "base"; }
  fs::path build() const { return tmp_.path() / "build"; }
  void base_jar(const std::string& file, const std::string& json) { put(base() / "mods" / file, make_jar(json)); }
  void user_jar(const std::string& file, const std::string& json) { put(build() / "mods" / file, make_jar(json)); }
  static void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
  }
  ModCheckResult check(const std::string& minecraft = "1.20.1", const std::string& loader = "0.15.11") {
    auto result = check_build_mods(base().string(), build().string(), minecraft, loader);
    // The message is evaluated only on failure, so error() is not called on a good result. ASSERT
    // cannot be used in a function that returns a value, hence the empty result that lets the
    // caller go on.
    EXPECT_TRUE(result.ok()) << result.error().display();
    return result.ok() ? *result : ModCheckResult{};
  }
  // "file|name|reason|duplicate" per problem.
  static std::vector<std::string> problems(const ModCheckResult& r) {
    std::vector<std::string> out;
    // The suffix appears just for copies of a base mod; a second copy within the user build is
    // reported without it.
    for (const auto& p : r.problems) out.push_back(p.file + "|" + p.name + "|" + p.reason + (p.duplicate ? "|dup" : ""));
    return out;
  }
  testing::TempDir tmp_;
};

TEST_F(ModCheckTest, AnEmptyBuildHasNothingToAdd) {
  base_jar("a.jar", fabric_json("a", "1"));
  // No build folder exists here; that counts as an empty build, not as an error.
  const auto r = check();
  EXPECT_TRUE(r.compatible.empty());
  EXPECT_TRUE(r.problems.empty());
  EXPECT_FALSE(r.addModsArg.has_value());
  EXPECT_EQ(json::to_json(r).dump(), R"({"compatible":[],"problems":[],"addModsArg":null})");
  auto blank = check_build_mods("x", " \t", "1", "1");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(), "Не указана папка сборки.");
}

TEST_F(ModCheckTest, TheFirstPassRejectsOtherLoadersUnreadableJarsAndCopies) {
  // The base mod also answers to fabric, so the user's dup.jar with that id is a copy although the
  // main ids differ.
  base_jar("api.jar", fabric_json("fabric-api", "0.92", R"("name": "Fabric API", "provides": ["fabric"])"));
  put(base() / "mods/lib.jar", make_jar(fabric_json("holder", "1", R"("jars": [{"file": "n.jar"}])"), {},
                                        {{"n.jar", make_jar(fabric_json("nested-lib", "3"))}}));
  put(build() / "mods/q.jar", make_jar("", {ZipEntry::file("quilt.mod.json", "{}")}));
  put(build() / "mods/f.jar", make_jar("", {ZipEntry::file("META-INF/mods.toml", "")}));
  put(build() / "mods/n.jar", make_jar(""));
  put(build() / "mods/broken.jar", "not a zip");
  user_jar("dup.jar", fabric_json("fabric", "1", R"("name": "My Fabric")"));
  // This id exists in the base just as a nested jar of lib.jar. That does not make it a copy, so
  // the jar is kept.
  user_jar("kept.jar", fabric_json("nested-lib", "3"));
  user_jar("one.jar", fabric_json("same", "1"));
  // The same id twice in one build: the first jar by file name stays, even though this one has the
  // higher version. Its blank name makes the report fall back to the file name.
  user_jar("two.jar", fabric_json("same", "2", R"("name": "")"));
  const auto r = check();
  EXPECT_EQ(r.compatible, (std::vector<std::string>{"kept.jar", "one.jar"}));
  const auto p = problems(r);
  ASSERT_EQ(p.size(), 6u) << ::testing::PrintToString(p);
  EXPECT_EQ(p[0].rfind("broken.jar|broken.jar|Файл повреждён или не читается: Archive error: ", 0), 0u) << p[0];
  EXPECT_EQ(p[1], "dup.jar|My Fabric|Уже есть в сборке Zarvo (Fabric API 0.92) — лишняя копия, будет использована "
                  "версия Zarvo.|dup");
  EXPECT_EQ(p[2], "f.jar|f.jar|Мод для Forge/NeoForge — с Fabric-сборкой Zarvo не работает.");
  EXPECT_EQ(p[3], "n.jar|n.jar|Это не мод Fabric (в архиве нет fabric.mod.json).");
  EXPECT_EQ(p[4], "q.jar|q.jar|Мод для Quilt — с Fabric-сборкой Zarvo не работает.");
  EXPECT_EQ(p[5], "two.jar|two.jar|Дубликат: этот мод уже есть в сборке (one.jar).");
  const fs::path mods = build() / "mods";
  EXPECT_EQ(r.addModsArg, "-Dfabric.addMods=" + (mods / "kept.jar").string() + ":" + (mods / "one.jar").string());
}

TEST_F(ModCheckTest, DependenciesAndIncompatibilitiesCascadeOverSweeps) {
  base_jar("base.jar", fabric_json("basemod", "2.0", R"("name": "Base Mod", "breaks": {"hated": "<5"})"));
  // a needs b and passes until b itself is rejected. The expected list puts a right after b and
  // ahead of c, so a is judged again before the check moves on.
  user_jar("a.jar", fabric_json("a", "1", R"("depends": {"b": "*"})"));
  // A list of requirements is satisfied by one match; 1.20.1 is neither 1.21.x nor below 1.19.
  user_jar("b.jar", fabric_json("b", "1", R"("depends": {"minecraft": ["1.21.x", "<1.19"]})"));
  user_jar("c.jar", fabric_json("c", "1", R"("depends": {"java": ">=22"})"));
  // Java >=17 holds while c.jar fails on >=22, so the check works with a Java version from 17 to
  // below 22, which is not a parameter. This jar falls on the loader, as 0.15.11 is below 0.16.
  user_jar("d.jar", fabric_json("d", "1", R"("depends": {"java": ">=17", "fabricloader": ">=0.16"})"));
  user_jar("e.jar", fabric_json("e", "1", R"("breaks": {"self-ok": "*"}, "depends": {"basemod": ">=3"})"));
  // The jar that declares the break goes and g.jar stays.
  user_jar("f.jar", fabric_json("f", "1", R"("breaks": {"g": "*"})"));
  // A mod can satisfy dependencies on its own id and on an id it provides.
  user_jar("g.jar", fabric_json("g", "1", R"("provides": ["g-api"], "depends": {"g-api": "1", "g": "1"})"));
  user_jar("h.jar", fabric_json("h", "1", R"("breaks": {"minecraft": "1.20.x"})"));
  // The base breaks hated below 5. This jar provides hated, the provided id takes the jar's
  // version 4, and 4 < 5, so the break applies. It is the user's jar that gets reported, not the
  // base mod.
  user_jar("i.jar", fabric_json("hated-impl", "4", R"("provides": ["hated"])"));
  // Two dependencies fail but the jar gets one problem, here the loader, whose id sorts ahead of
  // nothere.
  user_jar("j.jar", fabric_json("j", "1", R"("depends": {"nothere": "*", "fabricloader": ">=9"})"));
  const auto r = check("1.20.1", "0.15.11");
  EXPECT_EQ(r.compatible, (std::vector<std::string>{"g.jar"}));
  EXPECT_EQ(problems(r), (std::vector<std::string>{
                             "b.jar|b|Сделан для другой версии Minecraft (нужна 1.21.x или <1.19, у Zarvo 1.20.1).",
                             "a.jar|a|Не хватает зависимости «b» — её нет ни в Zarvo, ни в вашей сборке.",
                             "c.jar|c|Нужна другая версия Java (>=22).",
                             "d.jar|d|Нужен другой Fabric Loader (>=0.16, у Zarvo 0.15.11).",
                             "e.jar|e|Нужна другая версия «basemod» (>=3, есть 2.0).",
                             "f.jar|f|Несовместим с модом «g» из вашей сборки.",
                             "h.jar|h|Несовместим с модом «minecraft» из сборки Zarvo.",
                             "i.jar|hated-impl|Мод «Base Mod» из сборки Zarvo с ним несовместим.",
                             "j.jar|j|Нужен другой Fabric Loader (>=9, у Zarvo 0.15.11).",
                         }));
  // An empty loader version cannot be read: the dependency passes.
  const auto undecided = check("1.20.1", "");
  EXPECT_NE(std::find(undecided.compatible.begin(), undecided.compatible.end(), "d.jar"), undecided.compatible.end());
}

// A colon separates the paths in addModsArg, so a path holding one would be read as two entries.
// The jar is reported as a problem and the other jar still goes in.
TEST_F(ModCheckTest, APathHoldingAColonIsLeftOut) {
  put(build() / "mods/ok.jar", make_jar(fabric_json("ok", "1")));
  put(build() / "mods/bad:name.jar", make_jar(fabric_json("bad", "1", R"("name": "Bad")")));
  const auto r = check();
  EXPECT_EQ(r.compatible, std::vector<std::string>{"ok.jar"});
  EXPECT_EQ(problems(r), std::vector<std::string>{
                             "bad:name.jar|Bad|Путь к моду содержит «:» — такой мод нельзя подключить."});
  EXPECT_EQ(r.addModsArg, "-Dfabric.addMods=" + (build() / "mods/ok.jar").string());
}

TEST(ModFoldersTest, FindTheModsFolderOfABuild) {
  testing::TempDir tmp;
  auto jar = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    write_file(p, "jar");
  };
  fs::create_directories(tmp / "named/Mods");
  fs::create_directories(tmp / "both/minecraft/mods");
  fs::create_directories(tmp / "both/.minecraft/mods");
  fs::create_directories(tmp / "dot/.minecraft/mods");
  fs::create_directories(tmp / "real/mods");
  fs::create_symlink(tmp / "real/mods", tmp / "linked");
  fs::create_directories(tmp / "via-link");
  // A linked mods folder is followed, but the path comes back unresolved, as via-link/mods.
  fs::create_symlink(tmp / "real/mods", tmp / "via-link/mods");
  // No mods folder but a jar directly inside: the build folder itself then serves as the mods
  // folder. The upper-case extension counts too.
  jar(tmp / "bare/x.JAR");
  // With neither jars nor a mods folder the answer is the mods path below the build, though
  // nothing is there yet; a missing build gets the same.
  fs::create_directories(tmp / "empty");
  struct Case {
    fs::path build;
    fs::path mods;
  };
  const Case cases[] = {
      {tmp / "named/Mods", tmp / "named/Mods"},
      {tmp / "named/Mods/", tmp / "named/Mods"},
      {tmp / "both", tmp / "both/minecraft/mods"},
      {tmp / "dot", tmp / "dot/.minecraft/mods"},
      {tmp / "via-link", tmp / "via-link/mods"},
      {tmp / "bare", tmp / "bare"},
      {tmp / "empty", tmp / "empty/mods"},
      {tmp / "missing", tmp / "missing/mods"},
  };
  // fs::path treats Mods/ and Mods as different, so the second case proves that the trailing slash
  // is removed.
  for (const auto& c : cases) EXPECT_EQ(resolve_mods_dir(c.build), c.mods) << c.build;

  const fs::path dir = tmp / "list";
  // For std::filesystem, .jar is a bare name without an extension, and z.jar.txt ends in .txt, so
  // both are left out. Names that differ just in case stay separate entries.
  for (const char* name : {"b.jar", "A.jar", "a.jar", "c.Jar", ".jar", "x.zip", "noext", "z.jar.txt"}) jar(dir / name);
  // A folder is not a jar whatever its name. A link counts if it leads to a file; the dangling one
  // does not.
  fs::create_directories(dir / "folder.jar");
  fs::create_symlink(dir / "a.jar", dir / "link.jar");
  fs::create_symlink(dir / "gone", dir / "dangling.jar");
  std::vector<std::string> names;
  for (const auto& p : list_jars(dir)) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"A.jar", "a.jar", "b.jar", "c.Jar", "link.jar"}));
  EXPECT_TRUE(list_jars(tmp / "missing").empty());
}

// A listing entry that cannot be read (an I/O error of the folder) is
// skipped and the jars after it still count; a listing whose every read
// fails ends instead of spinning.
TEST(ModFoldersTest, AnEntryThatCannotBeReadIsSkipped) {
  testing::TempDir tmp;
  const fs::path dir = tmp / "mods";
  fs::create_directories(dir);
  for (const char* name : {"a.jar", "b.jar", "c.jar"}) write_file(dir / name, "jar");
  // An empty string stands for an entry whose read failed and nullopt for the end. The list must
  // close with nullopt, because the callback indexes it unchecked.
  const std::vector<std::optional<std::string>> listing = {"a.jar", "", "", "b.jar", "", "c.jar", std::nullopt};
  size_t at = 0;
  std::vector<std::string> names;
  for (const auto& p : core::modver::jars_among(dir, [&] { return listing[at++]; })) {
    names.push_back(p.filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.jar", "b.jar", "c.jar"}));

  size_t reads = 0;
  const auto stuck = core::modver::jars_among(dir, [&]() -> std::optional<std::string> {
    ++reads;
    return reads == 1 ? std::optional<std::string>("a.jar") : std::optional<std::string>("");
  });
  EXPECT_EQ(stuck.size(), 1u);
  // One good read plus the permitted run of failures; the jar found before the run is kept.
  EXPECT_EQ(reads, 1u + core::modver::kMaxUnreadableEntriesInARow);
}

TEST(ModFoldersTest, DisablingMovesTheJarBesideTheModsFolder) {
  testing::TempDir tmp;
  const fs::path build = tmp / "build";
  fs::create_directories(build / "mods");
  write_file(build / "mods/a.jar", "new");
  // An older a.jar already lies in the disabled folder, so the later move has to replace it.
  fs::create_directories(build / "mods-disabled");
  write_file(build / "mods-disabled/a.jar", "old");
  // Both separators are refused, as is .. anywhere in the name, even in a..jar, which leads to no
  // other folder.
  for (const char* bad : {"", "  ", "../a.jar", "x/a.jar", "x\\a.jar", "a..jar", "..a.jar"}) {
    auto refused = disable_build_mod(build.string(), bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().display(), "Некорректное имя файла мода.") << bad;
  }
  // A NUL would cut the build folder short, a relative one would resolve in the working folder.
  for (const std::string& dir : {build.string() + std::string("\0/x", 3), std::string("build")}) {
    auto refused = disable_build_mod(dir, "a.jar");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display().rfind("Путь должен быть полным и без нулевых символов: ", 0), 0u);
    auto unchecked = check_build_mods("", dir, "1.20.1", "0.15.11");
    ASSERT_FALSE(unchecked.ok());
    EXPECT_EQ(unchecked.error().display(), refused.error().display());
  }
  // A blank build folder would name "mods" in the working folder.
  for (const char* blank : {"", " \t"}) {
    auto refused = disable_build_mod(blank, "a.jar");
    ASSERT_FALSE(refused.ok()) << blank;
    EXPECT_EQ(refused.error().display(), "Не указана папка сборки.") << blank;
  }
  // A NUL in the name would end it early: "a.jar\0.old" would move "a.jar".
  auto cut = disable_build_mod(build.string(), std::string("a.jar\0.old", 10));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().display(), "Некорректное имя файла мода.");
  // The base folder is refused alike; a blank one keeps its meaning.
  for (const std::string& base : {build.string() + std::string("\0/x", 3), std::string("base")}) {
    auto refused = check_build_mods(base, build.string(), "1.20.1", "0.15.11");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Путь должен быть полным и без нулевых символов: " + quoted_escaped(base));
    auto ids = base_mod_ids(base);
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error().display(), refused.error().display());
  }
  EXPECT_TRUE(check_build_mods(" ", build.string(), "1.20.1", "0.15.11").ok());
  // None of the refused calls above may have moved the jar.
  EXPECT_TRUE(fs::exists(build / "mods/a.jar"));
  // Blanks around the name are trimmed before the lookup.
  ASSERT_TRUE(disable_build_mod(build.string(), "  a.jar ").ok());
  EXPECT_EQ(testing::read_file(build / "mods-disabled/a.jar"), "new");
  EXPECT_FALSE(fs::exists(build / "mods/a.jar"));
  auto again = disable_build_mod(build.string(), "a.jar");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "Этого мода уже нет в сборке.");

  // A build of bare jars: its own mods folder, so the disabled folder goes beside it.
  fs::create_directories(tmp / "bare");
  write_file(tmp / "bare/x.jar", "x");
  ASSERT_TRUE(disable_build_mod((tmp / "bare").string(), "x.jar").ok());
  EXPECT_TRUE(fs::exists(tmp / "mods-disabled/x.jar"));
}

TEST_F(ModCheckTest, BaseIdsAreSortedOnce) {
  base_jar("a.jar", fabric_json("a", "1", R"("provides": ["b"])"));
  base_jar("b.jar", fabric_json("b", "1", R"("jars": [{"file": "n.jar"}])"));
  base_jar("noid.jar", R"({"version": "1"})");
  put(base() / "mods/q.jar", make_jar("", {ZipEntry::file("quilt.mod.json", "{}")}));
  auto ids = base_mod_ids(base().string());
  ASSERT_TRUE(ids.ok());
  // b comes both from the provides of a.jar and as an id of its own, yet is listed once. The
  // Fabric jar without an id contributes an empty string.
  EXPECT_EQ(*ids, (std::vector<std::string>{"", "a", "b"}));
  // A base folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(base_mod_ids((tmp_.path() / "missing").string())->empty());
}

TEST_F(ModCheckTest, TheCommandsAnswerThroughTheDriver) {
  base_jar("a.jar", fabric_json("a", "1", R"("provides": ["a-api"])"));
  user_jar("u.jar", fabric_json("u", "1", R"("depends": {"a-api": "*"})"));
  user_jar("a.jar", fabric_json("a", "1"));
  const nlohmann::json args = {{"baseDir", base().string()}, {"buildDir", build().string()}, {"minecraft", "1.20.1"},
                               {"loaderVersion", ""}};
  auto checked = testing::run_zl_invoke(tmp_.path(), "check_build_mods", args.dump());
  ASSERT_EQ(checked.status, 0) << checked.err;
  const std::string a_jar = (build() / "mods/a.jar").string();
  const std::string u_jar = (build() / "mods/u.jar").string();
  // Compared as text, so the order of the JSON members is fixed as well. u.jar passes because the
  // base provides a-api.
  EXPECT_EQ(checked.answer(),
            R"x({"compatible":["u.jar"],"problems":[{"file":"a.jar","name":"a","reason":"Уже есть в сборке Zarvo (a 1))x"
            R"( — лишняя копия, будет использована версия Zarvo.","duplicate":true}],"addModsArg":"-Dfabric.addMods=)" +
                u_jar + R"("})");
  auto ids = testing::run_zl_invoke(tmp_.path(), "base_mod_ids", nlohmann::json{{"baseDir", base().string()}}.dump());
  ASSERT_EQ(ids.status, 0) << ids.err;
  EXPECT_EQ(ids.answer(), R"(["a","a-api"])");
  const nlohmann::json disable = {{"buildDir", build().string()}, {"file", "a.jar"}};
  auto disabled = testing::run_zl_invoke(tmp_.path(), "disable_build_mod", disable.dump());
  ASSERT_EQ(disabled.status, 0) << disabled.err;
  EXPECT_EQ(disabled.answer(), "null");
  // The same request again finds no jar: the exit status turns to 1 and the answer carries the
  // plain error message.
  auto gone = testing::run_zl_invoke(tmp_.path(), "disable_build_mod", disable.dump());
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.answer(), "Этого мода уже нет в сборке.");
  EXPECT_TRUE(fs::exists(build() / "mods-disabled/a.jar"));
}

}  // namespace
}  // namespace zl::commands
