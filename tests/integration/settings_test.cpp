/*
 * Checks how settings are parsed, corrected, saved and loaded, using real files in a temporary
 * home. Text first passes settings_from_value, which refuses wrong types, and then
 * settings_normalise, which mends values that parse but break the rules. A save writes
 * settings.json and updates the settings held in AppState, and a failed one must change neither.
 * Text that does not parse is kept under an ".invalid" name before a save replaces it, while an
 * entry that cannot be read blocks the save. Tests that call data_root() create a TempHome first,
 * because the result depends on it.
 */
#include "settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "commands/settings_commands.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "support/app_state.hpp"
#include "support/install_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;

// A parse failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The helper then goes on with an empty Settings, so the caller's checks still run.
Settings read_normalised(const std::string& text) {
  auto r = settings_from_value(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().display());
  Settings s = r.ok() ? *r : Settings{};
  settings_normalise(s, data_root().value());
  return s;
}

// The defaults make an entry that passes every rule, so a test spells out just the field it wants
// to break. The values are matched to BuildEntry by position: changing the order of its fields
// would shift them here.
BuildEntry build(std::string id, std::string name = "B", std::string dir = "/b", std::string mc = "1.20.1",
                 std::string loader = "fabric") {
  return {std::move(id), std::move(name), "", std::move(dir), std::move(mc), std::move(loader), {}, ""};
}

TEST(SettingsTest, EmptyObjectGivesTheDefaultsWithTheDataRootClient) {
  testing::TempHome home;
  const Settings s = read_normalised("{}");
  EXPECT_EQ(s.clientDir, (home.data_root() / "client").string());
  // Comparing the JSON text covers all the written fields at once. The defaults are normalised
  // too, so both sides have gone through the same step.
  EXPECT_EQ(settings_to_json(s), settings_to_json([] {
              Settings d = settings_default(data_root().value());
              settings_normalise(d, data_root().value());
              return d;
            }()));
}

TEST(SettingsTest, NormalisationTable) {
  testing::TempHome home;
  struct Case {
    std::string json;
    std::function<void(const Settings&)> check;
  };
  const Case cases[] = {
      {R"({"ramMb":512})", [](const Settings& s) { EXPECT_EQ(s.ramMb, 1024u); }},
      {R"({"ramMb":65536})", [](const Settings& s) { EXPECT_EQ(s.ramMb, 32768u); }},
      {R"({"accentHue":-30})", [](const Settings& s) { EXPECT_FLOAT_EQ(s.accentHue, 330); }},
      {R"({"accentHue":725})", [](const Settings& s) { EXPECT_FLOAT_EQ(s.accentHue, 5); }},
      {R"({"accentHue":360})", [](const Settings& s) { EXPECT_FLOAT_EQ(s.accentHue, 0); }},
      {R"({"accentHue":1e40})", [](const Settings& s) { EXPECT_FLOAT_EQ(s.accentHue, 262); }},
      {R"({"accentSat":-5})", [](const Settings& s) { EXPECT_FLOAT_EQ(s.accentSat, 0); }},
      {R"({"accentSat":150})", [](const Settings& s) { EXPECT_FLOAT_EQ(s.accentSat, 100); }},
      {R"({"uiStyle":"  pixel "})", [](const Settings& s) { EXPECT_EQ(s.uiStyle, "pixel"); }},
      {R"({"uiStyle":"Pixel"})", [](const Settings& s) { EXPECT_EQ(s.uiStyle, "glass"); }},
      {R"({"closeOnLaunch":true,"minimizeOnLaunch":true})",
       [](const Settings& s) { EXPECT_FALSE(s.minimizeOnLaunch); }},
      {R"({"javaPath":" \u3000 "})", [](const Settings& s) { EXPECT_EQ(s.javaPath, std::nullopt); }},
      {R"({"clientDir":"  /games/x \n","jvmArgs":" -Xss2m "})",
       [](const Settings& s) {
         EXPECT_EQ(s.clientDir, "/games/x");
         EXPECT_EQ(s.jvmArgs, "-Xss2m");
       }},
      {R"({"futureKey":{"a":[1,2]},"builds":[{"id":"a","name":"A","clientDir":"/a","minecraft":"1.20.1","loader":" Fabric ","loaderVersion":"","extra":1}]})",
       [](const Settings& s) {
         // ASSERT leaves this lambda alone, which is enough to keep builds[0] from being read in
         // an empty list. The loader is lowercased as well as trimmed, unlike the style, and an
         // empty loader version becomes none.
         ASSERT_EQ(s.builds.size(), 1u);
         EXPECT_EQ(s.builds[0].loader, "fabric");
         EXPECT_EQ(s.builds[0].loaderVersion, std::nullopt);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(read_normalised(c.json));
  }
}

TEST(SettingsTest, BuildsAreKeptByTheirRules) {
  testing::TempHome home;
  Settings s = settings_default(data_root().value());
  // Two of the seven survive. " a " is trimmed to "a", which makes the next entry a duplicate;
  // "server" is reserved; "b" has a blank name; "c" has no game version or loader; "e" has a blank
  // folder. "d" lacks the same values as "c" but is kept because it has a manifest URL.
  s.builds = {build(" a "), build("a", "Second"), build("server"), build("b", " "), build("c", "C", "/c", "", ""),
              [] {
                BuildEntry e = build("d", "D", "/d", "", "");
                e.manifestUrl = "https://x/m.json";
                return e;
              }(),
              build("e", "E", "  ")};
  s.activeBuildId = "e";
  settings_normalise(s, data_root().value());
  ASSERT_EQ(s.builds.size(), 2u);
  EXPECT_EQ(s.builds[0].id, "a");
  EXPECT_EQ(s.builds[0].name, "B");
  EXPECT_EQ(s.builds[1].id, "d");
  EXPECT_EQ(s.activeBuildId, "server");  // its build was dropped
  // The id is trimmed before it is looked up among the builds. This second pass also shows that
  // builds already normalised survive another run.
  s.activeBuildId = " d ";
  settings_normalise(s, data_root().value());
  EXPECT_EQ(s.activeBuildId, "d");
}

TEST(SettingsTest, RejectedValues) {
  // These fail in parsing, before any clamping: 65536 is a valid number that gets lowered, but
  // 4294967296 is 2^32, one more than 32 bits hold. The others include null for a field that must
  // have a value, a build without a name, a repeated key, a byte order mark, text after the
  // object, and an array whose first value is not the folder text.
  const char* rejected[] = {
      R"({"ramMb":4096.5})", R"({"ramMb":"4096"})", R"({"ramMb":-1})", R"({"ramMb":4294967296})",
      R"({"autoConnect":null})", R"({"builds":null})", R"({"builds":[{"id":"a","clientDir":"/a"}]})",
      R"({"uiStyle":1})", R"({"clientDir":"a","clientDir":"b"})", "\xEF\xBB\xBF{}", "{} x", "", "[1]", "\"text\"",
  };
  for (const char* text : rejected) {
    auto r = settings_from_value(text);
    EXPECT_FALSE(r.ok()) << text;
    // EXPECT does not stop the loop, so error() is read only when there is an error.
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind(), LauncherError::Kind::Json) << text;
    }
  }
  // The array form holds the values in key order.
  auto seq = settings_from_value(R"(["/c", 2048])");
  // Two values are enough; an array that ends early is not an error.
  ASSERT_TRUE(seq.ok()) << seq.error().display();
  EXPECT_EQ(seq->ramMb, 2048u);
  EXPECT_EQ(seq->clientDir, "/c");
}

TEST(SettingsTest, FileTextIsPrettyInKeyOrder) {
  testing::TempHome home;
  AppState state = testing::test_app_state();
  Settings s = settings_default(data_root().value());
  s.clientDir = (home.path() / "game").string();
  // 83.1 has no exact float form (the nearest is about 83.0999985), so this value shows that the
  // file gets the short form, while a whole number keeps its ".0", as in 262.0.
  s.accentSat = 83.1f;
  BuildEntry b = build("x", "My \"build\"", (home.path() / "b").string());
  b.loaderVersion = "0.15.7";
  s.builds.push_back(b);
  auto saved = save_settings_file(state, home.data_root(), s);
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  const std::string game = (home.path() / "game").string();
  const std::string bdir = (home.path() / "b").string();
  // The whole text is compared, including the missing newline at the end, so a new or moved
  // settings field needs a matching change here.
  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json"),
            "{\n"
            "  \"clientDir\": \"" + game + "\",\n"
            "  \"ramMb\": 4096,\n"
            "  \"javaPath\": null,\n"
            "  \"autoConnect\": true,\n"
            "  \"closeOnLaunch\": false,\n"
            "  \"minimizeOnLaunch\": true,\n"
            "  \"autoCheckUpdates\": true,\n"
            "  \"fullscreen\": false,\n"
            "  \"jvmArgs\": \"\",\n"
            "  \"accentHue\": 262.0,\n"
            "  \"accentSat\": 83.1,\n"
            "  \"uiStyle\": \"glass\",\n"
            "  \"halloween\": true,\n"
            "  \"invisible\": false,\n"
            "  \"builds\": [\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"name\": \"My \\\"build\\\"\",\n"
            "      \"manifestUrl\": \"\",\n"
            "      \"clientDir\": \"" + bdir + "\",\n"
            "      \"minecraft\": \"1.20.1\",\n"
            "      \"loader\": \"fabric\",\n"
            "      \"loaderVersion\": \"0.15.7\",\n"
            "      \"configPreset\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"activeBuildId\": \"server\",\n"
            "  \"serverConfigPreset\": \"\"\n"
            "}");
  // Saving creates the game folder with "mods" inside, which is why clientDir was placed in the
  // temporary home.
  EXPECT_TRUE(fs::is_directory(game + "/mods"));
  EXPECT_TRUE(testing::part_files(home.data_root()).empty());
  EXPECT_EQ(settings_snapshot(state).accentSat, 83.1f);
  // What was written reads back the same.
  auto again = settings_from_value(testing::read_file(home.data_root() / "settings.json"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(settings_to_json(*again), settings_to_json(*saved));
}

TEST(SettingsTest, FailedSaveLeavesFileAndStateAsTheyWere) {
  testing::TempHome home;
  AppState state = testing::test_app_state();
  // Puts a valid file and matching state in place first, so there is something that the failed
  // saves could damage.
  ASSERT_TRUE(commands::reset_settings(state, home.data_root()).ok());
  const std::string before = testing::read_file(home.data_root() / "settings.json");
  const std::string state_before = settings_to_json(settings_snapshot(state));

  // A client folder that cannot be created.
  testing::write_file(home.path() / "blocker", "file");
  Settings s = settings_default(data_root().value());
  // The parent of this path is a regular file, so creating the folder fails for root as well,
  // unlike the permission check further down.
  s.clientDir = (home.path() / "blocker" / "game").string();
  auto r = commands::save_settings(state, home.data_root(), s);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.error().display().rfind("Filesystem error: ", 0), 0u);

  // A data root that cannot be written.
  s = settings_default(data_root().value());
  // Differs from the default 4096, so a value stored by mistake would show in the comparisons at
  // the end.
  s.ramMb = 8192;
  chmod(home.data_root().c_str(), 0500);
  if (geteuid() != 0) {  // root writes regardless of the mode
    EXPECT_FALSE(commands::save_settings(state, home.data_root(), s).ok());
  }
  // Write permission is given back before the checks, so the folder can be changed and emptied
  // again.
  chmod(home.data_root().c_str(), 0700);

  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json"), before);
  EXPECT_EQ(settings_to_json(settings_snapshot(state)), state_before);
}

TEST(SettingsTest, UnreadableFileIsKeptAsideBeforeTheFirstSave) {
  testing::TempHome home;
  // This is valid JSON, but its build has no name, and that refuses the whole file: the ramMb of
  // 8192 is not rescued, and the defaults apply.
  const std::string broken = R"({"builds":[{"id":"a","clientDir":"/a"}], "ramMb": 8192})";
  testing::write_file(home.data_root() / "settings.json", broken);
  const Settings loaded = load_settings_at_start(home.data_root());
  EXPECT_EQ(loaded.ramMb, 4096u);  // defaults
  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json"), broken);  // start writes nothing

  AppState state = testing::test_app_state();
  state.settings = loaded;
  ASSERT_TRUE(commands::save_settings(state, home.data_root(), loaded).ok());
  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json.invalid"), broken);
  EXPECT_TRUE(settings_from_value(testing::read_file(home.data_root() / "settings.json")).ok());
}

TEST(SettingsTest, LoadAtStart) {
  testing::TempHome home;
  EXPECT_EQ(load_settings_at_start(home.data_root()).ramMb, 4096u);  // missing
  EXPECT_FALSE(fs::exists(home.data_root() / "settings.json"));
  // 2048 is not the default, so getting it back proves the file was read. The final newline is
  // accepted, and keys left out are no error.
  testing::write_file(home.data_root() / "settings.json", "{\"ramMb\": 2048}\n");
  EXPECT_EQ(load_settings_at_start(home.data_root()).ramMb, 2048u);
  testing::write_file(home.data_root() / "settings.json", "");
  EXPECT_EQ(load_settings_at_start(home.data_root()).ramMb, 4096u);
}

// What stands in the place of "settings.json" when it is not a readable file:
// the start takes the defaults within a second, and no save replaces it.
TEST(SettingsTest, AFileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& file);
  };
  // Each would trap a plain read in its own way: opening a FIFO waits for a writer, /dev/zero has
  // no end, and a folder can be opened but gives no bytes.
  const Case cases[] = {
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
      {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh home for each case, so that one planted entry cannot affect the next.
    testing::TempHome home;
    fs::create_directories(home.data_root());
    const fs::path file = home.data_root() / "settings.json";
    c.plant(file);
    EXPECT_EQ(load_settings_at_start(home.data_root()).ramMb, 4096u);
    AppState state = testing::test_app_state();
    state.settings = settings_default(home.data_root());
    auto saved = commands::save_settings(state, home.data_root(), state.settings);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display().rfind("The settings file " + file.string() + " cannot be read, so it was "
                                            "not replaced: Filesystem error: " + file.string() + ": ", 0),
              0u)
        << saved.error().display();
    // symlink_status looks at the entry itself and does not follow the link to the device.
    EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
    // Nothing is set aside either, because only content that could be read and failed to parse is
    // kept.
    EXPECT_FALSE(fs::exists(home.data_root() / "settings.json.invalid"));
  }
}

// Each settings file that does not parse is kept; a second never overwrites the first.
TEST(SettingsTest, EveryUnparsableFileIsKept) {
  testing::TempHome home;
  fs::create_directories(home.data_root());
  const fs::path file = home.data_root() / "settings.json";
  AppState state = testing::test_app_state();
  state.settings = settings_default(home.data_root());
  // Each round overwrites the good file saved by the round before, so every save meets new broken
  // text and has to find a free name: ".invalid", then ".invalid.1", then ".invalid.2".
  for (const char* broken : {"{first", "{second", "{third"}) {
    testing::write_file(file, broken);
    ASSERT_TRUE(commands::save_settings(state, home.data_root(), state.settings).ok());
  }
  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json.invalid"), "{first");
  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json.invalid.1"), "{second");
  EXPECT_EQ(testing::read_file(home.data_root() / "settings.json.invalid.2"), "{third");
  EXPECT_TRUE(settings_from_value(testing::read_file(file)).ok());
}

// Where the file system gives no hard link for the copy (here the kernel's
// protected hard links refuse one to a file the saving user does not own),
// the copy is written instead and the save goes on.
TEST(SettingsTest, AnUnparsableFileIsCopiedAsideWhereNoHardLinkCanBeMade) {
  std::ifstream protected_links("/proc/sys/fs/protected_hardlinks");
  int protected_value = 0;
  // Root is needed to hand the folder over and then switch user. A setting that cannot be read
  // fails the extraction and skips the test too.
  if (geteuid() != 0 || !(protected_links >> protected_value) || protected_value != 1) {
    GTEST_SKIP() << "needs root and protected hard links to refuse a link";
  }
  testing::TempHome home;
  const fs::path root = home.data_root();
  fs::create_directories(root);
  // Opens each folder from the data root up to and including the temporary home, since the other
  // user needs search permission on all of them to reach the file.
  for (fs::path p = root; p != home.path().parent_path(); p = p.parent_path()) {
    fs::permissions(p, fs::perms(0755));
  }
  // The child must own the folder to create files in it. The settings file is written afterwards
  // by root and so belongs to root, which is what makes the kernel refuse the link.
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  const std::string broken = R"({"builds": [{"id": "a"}], "ramMb": 8192)";
  testing::write_file(root / "settings.json", broken);  // owned by root, readable by all

  // Only the child gives up root; the parent keeps it for the checks that follow.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(120);
    // Makes sure the link really is refused. If it were made, the save could succeed without using
    // the written copy, and the test would prove nothing.
    if (::link((root / "settings.json").c_str(), (root / "probe").c_str()) == 0) _exit(121);
    AppState state = testing::test_app_state();
    state.settings = settings_default(root);
    // _exit skips the destructors and the test framework's own shutdown, which belong to the
    // parent; the temporary home must outlive the child.
    _exit(commands::save_settings(state, root, state.settings).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Codes 120 and 121 mean the conditions for the test were not met, while 1 means the save itself
  // failed.
  ASSERT_NE(WEXITSTATUS(status), 120) << "could not become an unprivileged user";
  ASSERT_NE(WEXITSTATUS(status), 121) << "the hard link was not refused";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file(root / "settings.json.invalid"), broken);
  EXPECT_TRUE(settings_from_value(testing::read_file(root / "settings.json")).ok());
}

}  // namespace
}  // namespace zl
