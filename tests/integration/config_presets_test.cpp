// Config presets on real files under a temporary HOME: the store's rules,
// and the five commands through the dispatcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/builds.hpp"
#include "commands/configs.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke_once.hpp"
#include "platform/atomic_file.hpp"
#include "standin/zip_builder.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::ZipEntry;
using testing::read_file;
using testing::write_file;

// Parents are created first, so a test can name a deep path in one call. The one-byte default
// content serves tests that care only whether the file exists.
void put(const fs::path& p, const std::string& bytes = "x") {
  fs::create_directories(p.parent_path());
  write_file(p, bytes);
}

// Relative paths of the regular files below `root`, sorted.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overloads turn a missing or unreadable root into an empty list instead of an
  // exception. The iterator lists a link to a folder but does not descend into it, so files behind
  // such a link never appear in the result.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_regular_file() follows links, so a link to a file would pass on its own; the is_symlink()
    // test keeps the list to real files.
    if (it->is_regular_file() && !it->is_symlink()) out.push_back(fs::relative(it->path(), root).string());
  }
  // Directory order is unspecified, so without the sort the comparisons with literal lists would
  // depend on the file system.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets its own fixture, and with it a fresh home. Files are arranged and inspected
// directly on disk, while call() drives the commands, so the tests see both the answer and what
// was really left behind.
class ConfigPresetsTest : public ::testing::Test {
 protected:
  // Only the path is computed here; the folder is not created. Several tests rely on that to check
  // behaviour before a store exists.
  fs::path store() const { return home.data_root() / "config-presets"; }
  // A preset written by hand, as an older or foreign writer might have.
  fs::path stored(const std::string& id, const std::string& meta) {
    // This goes round create_preset(), which lets a test pick a short id such as "abc" and
    // metadata that may be malformed. The empty config folder is made too, so tests that need it
    // missing must remove it themselves.
    put(store() / id / "preset.json", meta);
    fs::create_directories(store() / id / "config");
    return store() / id;
  }

  // Both outcomes arrive as JSON, so a refusal is a JSON string and can be compared directly with
  // the message constants.
  struct Answer {
    bool ok;
    json value;  // the result, or the refusal text
  };
  Answer call(const std::string& name, const json& args) {
    // A new handler is built for every call over the same state and data root, so successive calls
    // share nothing else but the files on disk. Arguments go in as JSON text and the answer is
    // parsed back from text.
    const auto handler = make_invoke_handler({state, AppHandle{}, home.data_root()});
    const OnceAnswer a = invoke_once(handler, name, args.dump());
    return {a.ok, json::parse(a.json)};
  }
  // Every entry of the store is returned, drafts and stray files included. A test that expects
  // this to be empty therefore also proves that a failed save left no draft behind. A store that
  // does not exist gives an empty list through the error code.
  std::vector<std::string> preset_dirs() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store(), ec)) out.push_back(e.path().filename().string());
    return out;
  }

  // Declaration order matters: build is initialised from home.path(), so home has to be declared
  // before it.
  testing::TempHome home;
  std::shared_ptr<AppState> state = testing::shared_test_app_state();
  fs::path build = home.path() / "build";
};

TEST_F(ConfigPresetsTest, IdsAndNamesFollowTheirRules) {
  // The table separates ids of the wrong shape from well-shaped ids with no preset. 64 hex digits
  // pass the shape check and are then not found, while 65 are refused; "abcg" fails on the g, and
  // capitals and dashes are accepted. The leading space is refused at this level, although the
  // apply command accepts " abc ", so trimming belongs to the command and not to the lookup.
  const std::pair<std::string, const char*> ids[] = {
      {std::string(65, 'a'), kBadPresetId}, {"", kBadPresetId},           {"..", kBadPresetId},
      {"ab/cd", kBadPresetId},              {"abcg", kBadPresetId},       {"ABCDEF-0123", kPresetNotFound},
      {std::string(64, 'f'), kPresetNotFound}, {" abc", kBadPresetId},
  };
  for (const auto& [id, text] : ids) {
    auto found = preset_dir_by_id(home.data_root(), id);
    ASSERT_FALSE(found.ok()) << id;
    EXPECT_EQ(found.error().display(), text) << id;
  }
  EXPECT_FALSE(fs::exists(store()));  // a refused id touches nothing
  fs::create_directories(store() / "abc" / "preset.json");  // a folder is not a preset file
  EXPECT_EQ(preset_dir_by_id(home.data_root(), "abc").error().display(), kPresetNotFound);

  // Each of these letters takes two bytes in UTF-8, so the string is 60 characters but 120 bytes.
  // It shows that the name limit counts characters and that the cut never splits one.
  const std::string cyrillic60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "ж";
    return s;
  }();
  // Trimming comes first, then the cut to 60 characters, and the ideographic space U+3000 counts
  // as blank. In the last row 59 letters, a space and "b" make 61 characters; dropping the "b"
  // leaves a name that ends in a space.
  const std::pair<std::string, std::optional<std::string>> names[] = {
      {"   ", std::nullopt},
      {"\u3000\t", std::nullopt},
      {"  Мой конфиг ", "Мой конфиг"},
      {std::string(70, 'n'), std::string(60, 'n')},
      {cyrillic60 + "ж", cyrillic60},
      {std::string(59, 'a') + " b", std::string(59, 'a') + " "},  // the cut is not trimmed again
  };
  for (const auto& [raw, want] : names) {
    auto name = preset_name(raw);
    ASSERT_EQ(name.ok(), want.has_value()) << raw;
    if (want) EXPECT_EQ(*name, *want);
    else EXPECT_EQ(name.error().display(), kBlankPresetName);
  }

  // A new id has the text form of a version 4 UUID: 36 characters, the version digit 4 at index 14
  // and one of 8, 9, a or b at index 19. It must also pass the validity check that later lookups
  // apply.
  const std::string id = new_preset_id();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_TRUE(is_valid_preset_id(id));
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  // The id is compared with its own lower-cased copy, so a single capital hex digit would fail the
  // test.
  EXPECT_EQ(id, [&] { std::string l = id; for (char& c : l) c = static_cast<char>(std::tolower(c)); return l; }());
  EXPECT_NE(new_preset_id(), id);
}

TEST_F(ConfigPresetsTest, CreatedPresetsAreWrittenWholeAndReadBack) {
  auto created = create_preset(home.data_root(), "Мой \"конфиг\"");
  ASSERT_TRUE(created.ok()) << created.error().display();
  // Both names refer into created, so it has to stay alive and unchanged for the rest of the test.
  const auto& [id, draft] = *created;
  // A draft in the store, which no list shows, until it is put in place whole.
  EXPECT_EQ(draft.parent_path(), store());
  // The draft must carry a name that is recognised as temporary. The listing tells drafts from
  // presets by name, because a draft's metadata may already be complete and readable.
  EXPECT_TRUE(platform::is_atomic_temporary_name(draft.filename().native())) << draft;
  EXPECT_TRUE(list_presets(home.data_root())->empty());
  auto published = publish_preset(draft, id);
  ASSERT_TRUE(published.ok()) << published.error().display();
  const fs::path folder = *published;
  EXPECT_EQ(folder, store() / id);
  EXPECT_FALSE(fs::exists(draft));
  EXPECT_TRUE(fs::is_directory(folder / "config"));
  const std::string text = read_file(folder / "preset.json");
  const auto meta = json::parse(text);
  // The whole text is compared, which pins the two-space indent, the field order and the absence
  // of a final newline. Only the creation time varies, so it is read back from the file itself.
  // Doubled braces are fmt's way to write a literal brace.
  EXPECT_EQ(text, fmt::format("{{\n  \"name\": \"Мой \\\"конфиг\\\"\",\n  \"createdAt\": {}\n}}",
                              meta["createdAt"].get<std::uint64_t>()));
  EXPECT_FALSE(fs::exists(folder / "preset.json.tmp"));

  // The three files hold 5, 2 and 1 bytes, which gives the 3 files and 8 bytes expected below.
  // Hidden and nested files count; the link does not, or the totals would be 4 files and 13 bytes.
  put(folder / "config/a.txt", "12345");
  put(folder / "config/.hidden", "67");
  put(folder / "config/deep/b.json", "8");
  fs::create_symlink(folder / "config/a.txt", folder / "config/link.txt");
  auto preset = read_preset(folder);
  ASSERT_TRUE(preset.has_value());
  // The reported path is the config folder inside the preset, not the preset folder, and the link
  // added above leaves both totals unchanged.
  EXPECT_EQ(preset_to_json(*preset),
            (nlohmann::ordered_json{{"id", id},
                                    {"name", "Мой \"конфиг\""},
                                    {"files", 3},
                                    {"bytes", 8},
                                    {"createdAt", meta["createdAt"]},
                                    {"path", (folder / "config").string()}}));
  fs::remove_all(folder / "config");
  EXPECT_EQ(read_preset(folder)->files, 0u);  // still listed, with nothing in it
}

TEST_F(ConfigPresetsTest, TheListSkipsWhatDoesNotReadAndKeepsItsOrder) {
  EXPECT_TRUE(list_presets(home.data_root())->empty());  // no store yet
  // Each row varies one thing about the metadata. Unknown keys are ignored, and an array with the
  // values in field order is accepted. A negative, fractional or quoted time, a repeated key, text
  // after the object or a missing name makes the entry unreadable.
  const std::pair<const char*, bool> variants[] = {
      {R"({"name":"extra","createdAt":5,"colour":"red"})", true},
      {R"(["array",5])", true},
      {R"({"name":"neg","createdAt":-1})", false},
      {R"({"name":"frac","createdAt":1.5})", false},
      {R"({"name":"quoted","createdAt":"5"})", false},
      {R"({"name":"twice","name":"again","createdAt":5})", false},
      {R"({"name":"trailing","createdAt":5} x)", false},
      {R"({"createdAt":5})", false},
  };
  int n = 0;
  // The counter printed in hex gives the ids 1 to 8, which are all valid, so a skipped row can
  // only be due to its metadata.
  for (const auto& [meta, listed] : variants) stored(fmt::format("{:x}", ++n), meta);
  // A stray file and a folder without metadata must be passed over without failing the whole list.
  put(store() / "plain-file", "not a preset");
  fs::create_directories(store() / "no-meta");
  std::vector<std::string> names;
  const auto listed = list_presets(home.data_root());
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  for (const auto& p : *listed) names.push_back(p.name);
  // Both readable rows have the time 5, so the tie is settled by name and "array" comes before
  // "extra".
  EXPECT_EQ(names, (std::vector<std::string>{"array", "extra"}));

  fs::remove_all(store());
  // The newest preset comes first, and equal times are ordered by the bytes of the name. Hence 9
  // gives "new", the four entries at 7 give "A", "B", "a", "ab" because capitals have lower codes
  // than small letters, and 3 gives "old". The explicit tuple in the first row fixes the type for
  // the other braced rows.
  for (const auto& [id, name, at] : {std::tuple{"1", "ab", 7}, {"2", "B", 7}, {"3", "a", 7}, {"4", "A", 7},
                                     {"5", "old", 3}, {"6", "new", 9}}) {
    stored(id, json{{"name", name}, {"createdAt", at}}.dump());
  }
  names.clear();
  const auto relisted = list_presets(home.data_root());
  ASSERT_TRUE(relisted.ok()) << relisted.error().display();
  for (const auto& p : *relisted) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"new", "A", "B", "a", "ab", "old"}));
}

TEST_F(ConfigPresetsTest, ApplyMergesAndRefusesToCopyIntoItself) {
  const fs::path preset = stored("abc", R"({"name":"p","createdAt":1})");
  put(preset / "config/a.txt", "A");
  put(preset / "config/sub/b.txt", "B");
  ::chmod((preset / "config/a.txt").c_str(), 0600);
  put(build / "config/own.txt", "mine");
  put(build / "config/a.txt", "old");

  // The second round meets files that the first one wrote. It must overwrite them and still answer
  // 2, so the number counts files copied and not files changed. The spaces around the id check
  // that the command trims it.
  for (int round = 0; round < 2; ++round) {
    auto applied = call("config_preset_apply", {{"id", " abc "}, {"clientDir", build.string()}});
    ASSERT_TRUE(applied.ok) << applied.value;
    EXPECT_EQ(applied.value, 2);
  }
  EXPECT_EQ(read_file(build / "config/a.txt"), "A");
  EXPECT_EQ(read_file(build / "config/sub/b.txt"), "B");
  // A file that the preset does not have survives, so applying merges into the folder and does not
  // replace it.
  EXPECT_EQ(read_file(build / "config/own.txt"), "mine");
  struct stat st {};
  ASSERT_EQ(::stat((build / "config/a.txt").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, which must follow the preset's
  // copy (0600) and not the "old" file that was there before.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Onto itself (the preset folder as the game folder) and into itself.
  for (const fs::path& client : {preset, preset / "config"}) {
    // The destination is always the client folder plus "config". With the preset folder as client
    // it is the source itself; with preset/config it is preset/config/config, inside the source,
    // where a recursive copy could keep feeding on its own output.
    auto refused = call("config_preset_apply", {{"id", "abc"}, {"clientDir", client.string()}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, kCopyIntoItself);
  }
  // The refusal has to come before any write, so the preset still holds exactly its two files with
  // their old content.
  EXPECT_EQ(files_below(preset / "config"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(read_file(preset / "config/a.txt"), "A");

  // Both arguments are wrong here, and the answer shows the order of the checks: the blank folder
  // is reported before the id is looked at.
  auto blank = call("config_preset_apply", {{"id", "not/valid"}, {"clientDir", "   "}});
  EXPECT_EQ(blank.value, kNoBuildFolder);
  auto bad = call("config_preset_apply", {{"id", "xyz"}, {"clientDir", build.string()}});
  EXPECT_EQ(bad.value, kBadPresetId);

  // The preset's config folder deleted by hand: the destination is made, then the copy fails.
  fs::remove_all(preset / "config");
  const fs::path fresh = home.path() / "fresh";
  auto gone = call("config_preset_apply", {{"id", "abc"}, {"clientDir", fresh.string()}});
  ASSERT_FALSE(gone.ok);
  // Only the prefix is compared, since rfind with position 0 can match nowhere but at the start.
  EXPECT_EQ(gone.value.get<std::string>().rfind("Filesystem error: ", 0), 0u) << gone.value;
  EXPECT_TRUE(fs::is_directory(fresh / "config"));
}

TEST_F(ConfigPresetsTest, ALinkWhereAFileGoesIsReplacedNotWrittenThrough) {
  const fs::path preset = stored("abc", R"({"name":"p","createdAt":1})");
  put(preset / "config/options.txt", "new");
  put(preset / "config/sub/x.txt", "x");
  const fs::path victim = home.path() / "victim.txt";
  const fs::path elsewhere = home.path() / "elsewhere";
  put(victim, "precious");
  fs::create_directories(elsewhere);
  fs::create_directories(build / "config");
  // Two kinds of link lie in the way. At options.txt the link stands where the file itself goes;
  // at sub it stands in for a parent folder, so writing sub/x.txt would end up in elsewhere.
  fs::create_symlink(victim, build / "config/options.txt");
  fs::create_directory_symlink(elsewhere, build / "config/sub");
  // The capture is created before the command runs, so that the line about the skipped file falls
  // within it.
  testing::LogCapture log("zarvo_launcher_lib::commands::configs");

  auto applied = call("config_preset_apply", {{"id", "abc"}, {"clientDir", build.string()}});
  ASSERT_TRUE(applied.ok) << applied.value;
  // The link at the file's own place is replaced and that copy counts. The file under the linked
  // folder is skipped without failing the command, so the answer is 1 of 2.
  EXPECT_EQ(applied.value, 1);  // sub/x.txt would have gone through a link
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(build / "config/options.txt"));
  EXPECT_EQ(read_file(build / "config/options.txt"), "new");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_NE(log.text().find("skipping sub/x.txt"), std::string::npos) << log.text();
}

// The game's "config" folder itself is a link: nothing is written where it
// leads (outside the client folder or not), and the player is told why.
TEST_F(ConfigPresetsTest, ApplyIntoAConfigFolderThatIsALinkIsRefused) {
  const fs::path preset = stored("abc", R"({"name":"p","createdAt":1})");
  put(preset / "config/options.txt", "new");
  const fs::path elsewhere = home.path() / "elsewhere";
  put(elsewhere / "options.txt", "precious");
  // Creating a symlink does not create parent folders, so the client folder must exist first.
  fs::create_directories(build);
  fs::create_directory_symlink(elsewhere, build / "config");

  auto applied = call("config_preset_apply", {{"id", "abc"}, {"clientDir", build.string()}});
  ASSERT_FALSE(applied.ok);
  // The template is passed through fmt::runtime, which skips fmt's compile-time check of the
  // format string. The message names the link inside the client folder, not the place it leads to.
  EXPECT_EQ(applied.value, fmt::format(fmt::runtime(kDestinationIsLink), (build / "config").string()));
  EXPECT_EQ(read_file(elsewhere / "options.txt"), "precious");
  EXPECT_EQ(files_below(elsewhere), std::vector<std::string>{"options.txt"});
  // The refusal leaves the player's link as it was; it is neither removed nor replaced by a
  // folder.
  EXPECT_TRUE(fs::is_symlink(build / "config"));
}

// The player's own files keep their names, whatever legal name they have:
// saved into a preset and applied back, byte for byte and name for name.
TEST_F(ConfigPresetsTest, FilesOfAnyLegalNameAreCopiedAsTheyAre) {
  // These names are legal on Linux but are often rewritten by code that cleans up paths: colons, a
  // leading tilde, backslashes, a device name and outer spaces. A backslash here is part of the
  // name, unlike in an imported archive, where "sub\b.json" becomes sub/b.json.
  const std::vector<std::string> names = {"a:b.json", "~backup.txt", "back\\slash.cfg", "sub/c:d/~e\\f.toml",
                                          "CON", " spaced .txt"};
  // Each file holds its own name as content, so the final loop would notice two files swapped as
  // well as a name changed.
  for (const auto& name : names) put(build / "config" / name, name);
  auto saved = call("config_preset_from_build", {{"name", "any names"}, {"clientDir", build.string()}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value["files"], names.size());
  const fs::path preset_config = saved.value["path"].get<std::string>();
  // files_below() returns a sorted list, so the expected names need the same order.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(files_below(preset_config), sorted);

  // This client folder does not exist yet; applying the preset has to create it together with its
  // config folder.
  const fs::path other = home.path() / "other-build";
  auto applied = call("config_preset_apply", {{"id", saved.value["id"]}, {"clientDir", other.string()}});
  ASSERT_TRUE(applied.ok) << applied.value;
  EXPECT_EQ(applied.value, names.size());
  EXPECT_EQ(files_below(other / "config"), sorted);
  for (const auto& name : names) EXPECT_EQ(read_file(other / "config" / name), name) << name;
}

// A save killed part-way leaves a draft: it is never listed and the next list
// removes it; the draft of a save still running is neither listed nor removed.
TEST_F(ConfigPresetsTest, AnAbandonedDraftIsNeverListedAndIsRemoved) {
  stored("abc", R"({"name":"whole","createdAt":1})");
  // No process runs with this id (the kernel's ids stay below 2^22).
  const std::string dead = ".0f0f0f0f-0000-4000-8000-000000000000.zl-4194399-77-00000000000000ff.part";
  // The metadata is complete and valid, so nothing but the folder's name can keep this draft off
  // the list.
  put(store() / dead / "preset.json", R"({"name":"half","createdAt":2})");
  put(store() / dead / "config/options.txt", "part");
  const fs::path outside = home.path() / "outside";
  put(outside / "keep.txt");
  // Removing the draft must delete this link and not the folder it leads to; keep.txt is checked
  // for that below.
  fs::create_directory_symlink(outside, store() / dead / "config/linked");
  // This name is produced by the running test process, so its writer counts as alive. The dead
  // name above carries the number 4194399, which is over 2^22 = 4194304 and so can belong to no
  // process.
  const std::string live = platform::temporary_sibling_name(new_preset_id());
  put(store() / live / "preset.json", R"({"name":"running","createdAt":3})");

  std::vector<std::string> names;
  const auto listed = list_presets(home.data_root());
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  for (const auto& p : *listed) names.push_back(p.name);
  EXPECT_EQ(names, std::vector<std::string>{"whole"});
  EXPECT_FALSE(fs::exists(store() / dead));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(store() / live / "preset.json"));
  // A second listing, this time through the command, agrees with the first while the running draft
  // is still in the store.
  EXPECT_EQ(call("config_presets_list", json::object()).value.size(), 1u);
}

TEST_F(ConfigPresetsTest, DeleteRemovesThePresetButNothingALinkPointsTo) {
  const fs::path preset = stored("abc", R"({"name":"p","createdAt":1})");
  const fs::path outside = home.path() / "outside";
  put(outside / "keep.txt");
  fs::create_directory_symlink(outside, preset / "config/linked");
  auto deleted = call("config_preset_delete", {{"id", "abc"}});
  ASSERT_TRUE(deleted.ok) << deleted.value;
  // A successful delete has nothing to report, so its result is JSON null.
  EXPECT_TRUE(deleted.value.is_null());
  EXPECT_FALSE(fs::exists(preset));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // Deleting is not silently repeatable: once the folder is gone, the same id is answered as not
  // found.
  EXPECT_EQ(call("config_preset_delete", {{"id", "abc"}}).value, kPresetNotFound);
}

TEST_F(ConfigPresetsTest, SavingABuildNeedsRealFiles) {
  // The build folder does not exist at this point either, so this also shows that the name is
  // checked before the folder.
  auto blank = call("config_preset_from_build", {{"name", " "}, {"clientDir", build.string()}});
  EXPECT_EQ(blank.value, kBlankPresetName);
  auto none = call("config_preset_from_build", {{"name", "n"}, {"clientDir", build.string()}});
  EXPECT_EQ(none.value, kNoConfigFolder);

  fs::create_directories(build / "config");
  put(home.path() / "real.txt");
  // The config folder now exists but holds just a link. Links are not saved, so this counts as
  // having no files.
  fs::create_symlink(home.path() / "real.txt", build / "config/only-a-link.txt");
  auto links = call("config_preset_from_build", {{"name", "n"}, {"clientDir", build.string()}});
  EXPECT_EQ(links.value, kNoConfigFiles);
  // Neither a preset nor a draft may remain after the three refusals.
  EXPECT_TRUE(preset_dirs().empty());

  // With 3 and 1 bytes the saved preset reports 2 files and 4 bytes; the link from before is still
  // there and still left out.
  put(build / "config/a.txt", "aaa");
  put(build / "config/mod/b.toml", "b");
  auto saved = call("config_preset_from_build", {{"name", "  Build  "}, {"clientDir", build.string()}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value["name"], "Build");
  EXPECT_EQ(saved.value["files"], 2);
  EXPECT_EQ(saved.value["bytes"], 4);
  const auto listed = call("config_presets_list", json::object());
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 1u);
  // The answer to a save must equal the entry that the list later reads from disk, so a caller can
  // use either one.
  EXPECT_EQ(listed.value[0], saved.value);
}

TEST_F(ConfigPresetsTest, ImportTakesTheConfigPartOfAnArchive) {
  testing::LogCapture log("zarvo_launcher_lib::commands::configs");
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    std::vector<std::string> files;  // empty: the import fails with no preset left
  };
  // The rows show how the useful part of an archive is found. A config folder at the root or under
  // a single top folder wins, and everything outside it is dropped. Without one, a top folder
  // shared by all entries is stripped, so MyPack/a.json becomes a.json. A leading slash is removed
  // and the rest kept: abs.json is imported when there is no config folder, and left out as an
  // outsider when there is one.
  const std::vector<Case> cases = {
      {"top folder with config", {ZipEntry::file("MyPack/config/a.json", "1"), ZipEntry::file("MyPack/mods/x.jar", "j")},
       {"a.json"}},
      {"config without a top", {ZipEntry::file("config/a.json", "1"), ZipEntry::file("options.txt", "o")}, {"a.json"}},
      {"no top, no config", {ZipEntry::file("a.json", "1"), ZipEntry::file("sub\\b.json", "2")}, {"a.json", "sub/b.json"}},
      {"one entry", {ZipEntry::file("MyPack/a.json", "1")}, {"a.json"}},
      {"climbing and leading slash",
       {ZipEntry::file("config/../../evil.json", "e"), ZipEntry::file("config/ok.json", "k"),
        ZipEntry::file("/abs.json", "s")},
       {"ok.json"}},
      {"leading slash, no config", {ZipEntry::file("/abs.json", "s"), ZipEntry::file("b.json", "b")},
       {"abs.json", "b.json"}},
      {"only folders", {ZipEntry::folder("config/"), ZipEntry::folder("config/sub/")}, {}},
  };
  for (const Case& c : cases) {
    const fs::path archive = home.path() / "pack.zip";
    // The same archive path is rewritten for each case.
    write_file(archive, standin::make_zip(c.entries));
    auto imported = call("config_preset_import", {{"name", c.label}, {"source", archive.string()}});
    if (c.files.empty()) {
      ASSERT_FALSE(imported.ok) << c.label;
      EXPECT_EQ(imported.value, kNoConfigFiles) << c.label;
      // This holds only because every successful case wipes the store at the end of its round.
      EXPECT_TRUE(preset_dirs().empty()) << c.label;
      continue;
    }
    ASSERT_TRUE(imported.ok) << c.label << ": " << imported.value;
    EXPECT_EQ(files_below(imported.value["path"].get<std::string>()), c.files) << c.label;
    fs::remove_all(store());
  }
  // The capture spans all cases, and the climbing entry is skipped with a log line while the rest
  // of its archive is still imported.
  EXPECT_NE(log.text().find("skipping unsafe zip entry: config/../../evil.json"), std::string::npos) << log.text();
  EXPECT_FALSE(fs::exists(home.path() / "evil.json"));
}

// A preset archive made to unpack to far more than its size is refused like
// a build archive, and no preset is left.
TEST_F(ConfigPresetsTest, ImportRefusesArchivesThatUnpackBeyondTheirSize) {
  standin::RawZip shared;
  // One block of 4096 bytes is stored once and then listed under two more names, so unpacking
  // would write three times the stored data.
  shared.add("config/a.json", std::string(4096, 'a'));
  for (const char* name : {"config/b.json", "config/c.json"}) shared.list_first_again(name);
  // Five entries that each declare almost 4 GiB: past the 16 GiB of one import.
  standin::RawZip declared;
  // Each entry declares 4294967280 bytes but stores one. Four of them make 17179869120, still 64
  // bytes under 16 GiB (17179869184), so the fifth is needed to pass the cap. Since the real data
  // is tiny, the refusal has to rest on the declared sizes.
  for (int i = 0; i < 5; ++i) declared.add_declaring("config/" + std::to_string(i) + ".json", "x", 0xFFFFFFF0u);
  const fs::path shared_zip = home.path() / "shared.zip";
  const fs::path declared_zip = home.path() / "declared.zip";
  write_file(shared_zip, shared.finish());
  write_file(declared_zip, declared.finish());
  const std::pair<fs::path, std::string> cases[] = {
      {shared_zip, "Архив " + shared_zip.string() +
                       " не импортирован: файлы «config/a.json» и «config/b.json» в нём ссылаются на одни и те же "
                       "данные."},
      {declared_zip,
       "Архив " + declared_zip.string() + " не импортирован: распакованные файлы заняли бы больше 16 ГиБ."},
  };
  for (const auto& [zip, message] : cases) {
    auto refused = call("config_preset_import", {{"name", "big"}, {"source", zip.string()}});
    ASSERT_FALSE(refused.ok) << zip;
    EXPECT_EQ(refused.value, message);
    // An archive refused for its size must leave no draft in the store either.
    EXPECT_TRUE(preset_dirs().empty());
  }
  // The build import's command holds the same cap.
  auto build = import_build_zip(declared_zip.string(), (home.path() / "build").string());
  // This local result hides the fixture's build path, which is why the folder is spelled out again
  // here.
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().display(), cases[1].second);
  // The refusal comes before the target folder is created.
  EXPECT_FALSE(fs::exists(home.path() / "build"));
}

TEST_F(ConfigPresetsTest, ImportChoosesItsSourceByKind) {
  // The capitals in the extension check that it is matched without regard to case.
  write_file(home.path() / "Pack.ZIP", standin::make_zip({ZipEntry::file("a.json", "1")}));
  auto upper = call("config_preset_import", {{"name", "upper"}, {"source", (home.path() / "Pack.ZIP").string()}});
  ASSERT_TRUE(upper.ok) << upper.value;
  EXPECT_EQ(upper.value["files"], 1);

  // A folder whose name ends in .zip is still treated as a folder, so the kind on disk is decided
  // before the extension. Its config part is taken and other.txt is left out.
  put(home.path() / "x.zip/config/c.txt", "c");
  put(home.path() / "x.zip/other.txt", "o");
  auto folder = call("config_preset_import", {{"name", "folder"}, {"source", (home.path() / "x.zip").string()}});
  ASSERT_TRUE(folder.ok) << folder.value;
  EXPECT_EQ(files_below(folder.value["path"].get<std::string>()), std::vector<std::string>{"c.txt"});

  // With no config folder inside, the whole folder is taken, nested files included.
  put(home.path() / "plain/one.txt");
  put(home.path() / "plain/deep/two.txt");
  auto whole = call("config_preset_import", {{"name", "whole"}, {"source", (home.path() / "plain").string()}});
  ASSERT_TRUE(whole.ok) << whole.value;
  EXPECT_EQ(whole.value["files"], 2);
  // The store is emptied so that the check after the refusals below sees only what they left.
  fs::remove_all(store());

  put(home.path() / "notes.txt", "n");
  // A file of another type, an empty source and a .zip that does not exist all get the same
  // answer.
  for (const fs::path& source : {home.path() / "notes.txt", fs::path(""), home.path() / "missing.zip"}) {
    auto refused = call("config_preset_import", {{"name", "n"}, {"source", source.string()}});
    EXPECT_EQ(refused.value, kNotAConfigSource) << source;
  }
  // The extension is right but the content is not, so this gets past the choice of source and
  // fails when the archive is opened.
  write_file(home.path() / "fake.zip", "this is no archive");
  auto fake = call("config_preset_import", {{"name", "n"}, {"source", (home.path() / "fake.zip").string()}});
  ASSERT_FALSE(fake.ok);
  EXPECT_EQ(fake.value.get<std::string>().rfind("Archive error: ", 0), 0u) << fake.value;
  EXPECT_TRUE(preset_dirs().empty());
  // The source is unusable as well, which shows that the name is checked first.
  auto blank = call("config_preset_import", {{"name", "\t"}, {"source", "whatever"}});
  EXPECT_EQ(blank.value, kBlankPresetName);
}

TEST_F(ConfigPresetsTest, FolderTextsWithANulOrRelativeAreRefusedBeforeAnyCopy) {
  const fs::path preset = stored("ab", json{{"name", "n"}, {"createdAt", 1}}.dump());
  put(preset / "config/a.txt");
  put(build / "config/a.txt");
  const std::string cut = build.string() + std::string("\0/x", 3);  // the system would stop at the NUL
  const std::string refused = "Путь должен быть полным и без нулевых символов: ";
  const std::pair<std::string, json> cases[] = {
      {"config_preset_apply", {{"id", "ab"}, {"clientDir", cut}}},
      {"config_preset_apply", {{"id", "ab"}, {"clientDir", "relative/build"}}},
      {"config_preset_from_build", {{"name", "n"}, {"clientDir", cut}}},
      {"config_preset_from_build", {{"name", "n"}, {"clientDir", "relative/build"}}},
      {"config_preset_import", {{"name", "n"}, {"source", cut}}},
      {"config_preset_import", {{"name", "n"}, {"source", "relative/build"}}},
  };
  for (const auto& [command, args] : cases) {
    const auto answer = call(command, args);
    ASSERT_FALSE(answer.ok) << command << " " << args.dump();
    // Only the start is compared, because the message goes on with the refused path.
    EXPECT_EQ(answer.value.get<std::string>().rfind(refused, 0), 0u) << answer.value;
  }
  // The preset set up by hand is still alone in the store, so no refused save or import left a
  // folder or a draft.
  EXPECT_EQ(preset_dirs(), std::vector<std::string>{"ab"});
  EXPECT_EQ(files_below(build), std::vector<std::string>{"config/a.txt"});
  // A relative path would resolve against the working directory of the test, so that is where a
  // stray folder would show up.
  EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
}  // namespace zl::commands
