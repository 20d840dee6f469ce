#include "core/install/loader.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "standin/loader_maven.hpp"
#include "standin/loader_meta.hpp"
#include "support/install_fixture.hpp"
#include "support/temp_dir.hpp"
#include "text.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using standin::Checksums;
using standin::InstallerScript;

// Many expected ids, file names and messages below spell out 1.20.1, so a new value here needs
// changes there too.
constexpr const char* kGame = "1.20.1";

// The console lines ("mc://log") and progress messages a window was sent.
class Window {
 public:
  // The handle's callback keeps a pointer to this Window, so the Window must outlive the handle.
  // The lock covers both lists, as callbacks may come from another thread. A log event must have a
  // line, or at() throws; a state event without a message is stored as an empty string. Events on
  // other channels are parsed and dropped.
  AppHandle app() {
    return AppHandle{[this](const std::string& channel, const std::string& payload) -> Status {
      std::lock_guard lock(mutex_);
      const auto json = nlohmann::json::parse(payload);
      if (channel == "mc://log") lines_.push_back(json.at("line").get<std::string>());
      if (channel == "launch://state") messages_.push_back(json.value("message", ""));
      return ok_status();
    }};
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_, messages_;
};

// Gives each test its own server, folder and window. The four loader services share server_, so
// request_count() without a path covers them all, checksum requests included.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoints_.fabric_meta = fabric_.origin();
    endpoints_.quilt_meta = quilt_.origin();
    endpoints_.forge_maven = forge_.origin();
    endpoints_.neoforge_maven = neoforge_.origin();
    options_.pause = [](std::chrono::milliseconds) {};
  }

  // Runs one install with a new reporter. options_ is read at each call, so a test can change it
  // between installs; window_ goes on collecting across them.
  Result<std::string> install(LoaderKind kind, std::optional<std::string> version, const std::string& game = kGame,
                              const std::string& java = standin::fixture_java()) {
    InstallReporter reporter(window_.app(), testing::stepping_clock());
    return install_loader(kind, version, game, java, paths_, client_, endpoints_, reporter, options_);
  }

  // A success is turned into text as well, so a test that expects an error fails with the
  // installed id in its output.
  std::string error_of(LoaderKind kind, std::optional<std::string> version, const std::string& game = kGame) {
    auto result = install(kind, std::move(version), game);
    return result.ok() ? "no error: " + *result : result.error().display();
  }

  // An installed profile: versions/<id>/<id>.json naming `parent`.
  void installed(const std::string& id, const std::string& parent) {
    testing::write_file(paths_.versions / id / (id + ".json"), standin::forge_profile(id, parent));
  }

  fs::path runs_file() const { return paths_.root / "fixture-installer-runs.txt"; }
  // Counts the lines of the run log, one for each installer start. The log lies in the data root,
  // not under versions, so it survives a test that removes the versions folder to force another
  // run. No log means no run.
  size_t installer_runs() const {
    if (!fs::exists(runs_file())) return 0;
    const std::string runs = testing::read_file(runs_file());
    return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  // A script for an installer that succeeds: it writes a profile with this id and parent game. The
  // default of eight output lines is more than the console shows, which
  // ForgeInstallerRunsOnceInTheDataRoot relies on.
  InstallerScript writes_profile(const std::string& id, const std::string& game = kGame, int stdout_lines = 8) {
    InstallerScript script;
    script.id = id;
    script.version_json = standin::forge_profile(id, game);
    script.stdout_lines = stdout_lines;
    return script;
  }

  // server_ comes first because the four services and endpoints_ are built from it, and dir_ must
  // come before paths_ for the same reason.
  standin::Server server_;
  standin::LoaderMeta fabric_ = standin::LoaderMeta::fabric(server_);
  standin::LoaderMeta quilt_ = standin::LoaderMeta::quilt(server_);
  standin::LoaderMaven forge_ = standin::LoaderMaven::forge(server_);
  standin::LoaderMaven neoforge_ = standin::LoaderMaven::neoforge(server_);
  testing::TempDir dir_;
  LauncherPaths paths_ = testing::layout_under(dir_.path());
  http::Client client_ = testing::loopback_client();
  Endpoints endpoints_ = testing::loopback_endpoints(server_);
  LoaderRunOptions options_;
  Window window_;
};

// Keeps the given order in the JSON array. That order decides the result, since the picker takes
// the first match and does not compare version numbers.
std::string list_of(std::initializer_list<std::pair<const char*, bool>> loaders) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [version, stable] : loaders) list.push_back(standin::loader_list_entry(version, stable));
  return list.dump();
}

TEST_F(LoaderTest, PicksTheFirstStableLoaderElseTheFirst) {
  struct Case {
    std::string list;
    std::string expected;  // the version, or the error text
  };
  const std::string base = fabric_.origin() + "/v2";
  const std::string address = base + "/versions/loader/1.20.1";
  // With 0.16.0 unstable and both 0.15.11 and 0.15.10 stable, 0.15.11 wins as the first stable
  // one. An entry without a stable field counts as unstable. The columns in the JSON errors count
  // from 1 and point at the brace that closes the object lacking the field: character 26 for
  // version, character 20 for loader.
  const Case cases[] = {
      {list_of({{"0.16.0", false}, {"0.15.11", true}, {"0.15.10", true}}), "0.15.11"},
      {list_of({{"0.16.0", false}, {"0.15.11", false}}), "0.16.0"},
      {R"([{"loader":{"version":"0.16.0"}},{"loader":{"version":"0.15.0","stable":true}}])", "0.15.0"},
      {"[]", "fabric has no loader builds for Minecraft 1.20.1."},
      {R"([{"loader":{"stable":true}}])",
       address + " returned unexpected JSON: missing field `version` at line 1 column 26"},
      {R"([{"intermediary":{}}])", address + " returned unexpected JSON: missing field `loader` at line 1 column 20"},
  };
  for (const Case& c : cases) {
    fabric_.serve_list(kGame, c.list);
    auto picked = pick_loader_version(base, kGame, LoaderKind::Fabric, client_, options_.pause);
    EXPECT_EQ(picked.ok() ? *picked : picked.error().display(), c.expected) << c.list;
  }
}

// The loader version is ignored for Vanilla, and the game version comes back without a request.
TEST_F(LoaderTest, VanillaIsTheGameVersionItself) {
  auto id = install(LoaderKind::Vanilla, "0.15.11");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, kGame);
  EXPECT_EQ(server_.request_count(), 0u);
}

// Covers the three ways to name a version: one with spaces around it, which is trimmed, and a
// blank or an absent one, which both fall back to the service's list. Each is installed twice to
// show that the stored profile is found by its id.
TEST_F(LoaderTest, FabricAndQuiltProfilesAreStoredAsReceivedAndFoundAgain) {
  struct Case {
    LoaderKind kind;
    standin::LoaderMeta* meta;
    std::optional<std::string> given;
    std::string listed;  // served when nothing is given
    std::string id;
  };
  const Case cases[] = {
      {LoaderKind::Fabric, &fabric_, "  0.15.11 ", "", "fabric-loader-0.15.11-1.20.1"},
      {LoaderKind::Fabric, &fabric_, "   ", "0.16.2", "fabric-loader-0.16.2-1.20.1"},
      {LoaderKind::Quilt, &quilt_, std::nullopt, "0.26.0-beta.1", "quilt-loader-0.26.0-beta.1-1.20.1"},
  };
  for (const Case& c : cases) {
    // The given version is read only when nothing is listed, so the Quilt case, which gives none,
    // does not dereference an empty optional.
    const std::string version = c.listed.empty() ? std::string(trim_unicode(*c.given)) : c.listed;
    if (!c.listed.empty()) c.meta->serve_list(kGame, list_of({{c.listed.c_str(), true}}));
    // Spacing and key order of the service's own, kept as it is.
    const std::string body = "{ \"id\" : \"" + c.id + "\",\n\"inheritsFrom\":\"1.20.1\" ,\"libraries\":[]}\n";
    // The odd spacing would be lost if the profile were parsed and written out again, so the byte
    // comparison below proves that the received text itself is stored.
    c.meta->serve_profile(kGame, version, body);

    auto first = install(c.kind, c.given);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_EQ(*first, c.id);
    EXPECT_EQ(testing::read_file(paths_.versions / c.id / (c.id + ".json")), body);
    EXPECT_EQ(server_.request_count(c.meta->profile_path(kGame, version)), 1u);

    // Installed: no profile request and no progress the second time.
    const size_t messages = window_.messages().size();
    auto second = install(c.kind, c.given);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, c.id);
    // The count is still 1 after two installs. Only the profile address is counted, because a
    // version that was not given may need the list again.
    EXPECT_EQ(server_.request_count(c.meta->profile_path(kGame, version)), 1u);
    EXPECT_EQ(window_.messages().size(), messages);
  }
  // Six installs give three messages, one for each profile that was really fetched.
  EXPECT_EQ(window_.messages(), (std::vector<std::string>{"Installing fabric loader 0.15.11…",
                                                          "Installing fabric loader 0.16.2…",
                                                          "Installing quilt loader 0.26.0-beta.1…"}));
  EXPECT_TRUE(testing::part_files(dir_.path()).empty());
}

TEST_F(LoaderTest, ProfileIdsBlankOrOwnOrUnusable) {
  struct Case {
    std::string body;
    std::string expected;  // the id, or the error text
    size_t fetches_after_two_installs;
  };
  // This is the id made from loader and game version. The installed check looks for its file, so a
  // blank or missing id in the profile, which falls back to it, costs one fetch for two installs.
  // A refused or unreadable profile stores nothing and is fetched both times.
  const std::string computed = "fabric-loader-0.15.11-1.20.1";
  const Case cases[] = {
      {R"({"id":"  ","inheritsFrom":"1.20.1"})", computed, 1},
      {R"({"inheritsFrom":"1.20.1"})", computed, 1},
      // Stored under its own id, so the computed id's file never appears and
      // every launch asks again.
      {R"({"id":" fabric-custom ","inheritsFrom":"1.20.1"})", "fabric-custom", 2},
      {R"({"id":"../escape"})", "The version id \"../escape\" cannot be used as a folder name, so it was refused.", 2},
      {R"({"id":1})", "fabric returned a loader profile that could not be parsed: invalid type: integer `1`, "
                      "expected a string at line 1 column 7", 2},
  };
  for (const Case& c : cases) {
    // All cases use loader 0.15.11, so a profile left by the case before would be found and the
    // new body would not be requested.
    fs::remove_all(paths_.versions);
    server_.clear_log();
    fabric_.serve_profile(kGame, "0.15.11", c.body);
    std::string got;
    for (int i = 0; i < 2; ++i) {
      auto id = install(LoaderKind::Fabric, "0.15.11");
      got = id.ok() ? *id : id.error().display();
    }
    EXPECT_EQ(got, c.expected) << c.body;
    EXPECT_EQ(server_.request_count(fabric_.profile_path(kGame, "0.15.11")), c.fetches_after_two_installs) << c.body;
    if (c.expected == "fabric-custom") {
      EXPECT_EQ(testing::read_file(paths_.versions / "fabric-custom" / "fabric-custom.json"), c.body);
    }
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
}

TEST_F(LoaderTest, UnsafeLoaderVersionsAreRefusedBeforeAnyPathOrAddress) {
  for (LoaderKind kind : {LoaderKind::Fabric, LoaderKind::Quilt, LoaderKind::Forge, LoaderKind::NeoForge}) {
    // The version becomes part of both file names and addresses. These three try a path with
    // parent steps, an added query and a bare parent folder; each must be refused for all four
    // loaders.
    for (const char* version : {"x/../../y", "47.2.0?download=1", ".."}) {
      const std::string error = error_of(kind, version);
      EXPECT_NE(error.find(std::string("The ") + std::string(loader_kind_text(kind)) + " loader version"),
                std::string::npos)
          << error;
    }
  }
  // A service that lists such a version gets the same answer.
  fabric_.serve_list(kGame, list_of({{"../../y", true}}));
  EXPECT_EQ(error_of(LoaderKind::Fabric, std::nullopt),
            "The fabric loader version \"../../y\" is not a plain version (letters, digits and . _ + - only), so it "
            "was refused.");
  // The twelve refusals above made no request. The missing cache and versions folders show that
  // nothing was written either.
  EXPECT_EQ(server_.request_count(), 1u);  // only that list
  EXPECT_FALSE(fs::exists(paths_.cache));
  EXPECT_FALSE(fs::exists(paths_.versions));
}

// Unlike Fabric and Quilt, Forge does not pick a version from a list. An absent version and a
// blank one give the same message, without a request.
TEST_F(LoaderTest, ForgeWithoutAVersionSaysWhatToSet) {
  for (std::optional<std::string> version : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    EXPECT_EQ(error_of(LoaderKind::Forge, version),
              "The manifest selects the forge loader but does not say which version, so it cannot be installed. "
              "Set modpack.loader.version (for example \"47.2.0\").");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// Calls the search alone, with no server or installer. Fixed folder names are tried in order
// before a scan of all folders, and a match must have its version file, the right parent game and
// the whole loader version.
TEST_F(LoaderTest, InstalledForgeAndNeoForgeProfilesAreFoundByTheWholeVersion) {
  struct Installed {
    std::string id;
    std::string parent;
    bool with_file = true;
  };
  struct Case {
    const char* name;
    std::vector<Installed> folders;
    LoaderKind kind;
    std::string game, version;
    std::optional<std::string> found;
  };
  // For Forge 47.2.0 on 1.20.1, the order is 47.2.0, then 1.20.1-forge-47.2.0, then forge-47.2.0,
  // then 1.20.1-forge47.2.0. The scan comes last and ignores case. It must not take NeoForge for
  // Forge because the name contains that word, nor 21.1.77 for 21.1.7 because one begins with the
  // other. Even forge-47.2.0, an exact candidate, is passed over when its profile names 1.20.2 as
  // parent.
  const Case cases[] = {
      {"candidate 2 before the scan",
       {{"neoforge-47.2.0", "1.20.1"}, {"1.20.1-forge-47.2.0", "1.20.1"}},
       LoaderKind::Forge, "1.20.1", "47.2.0", "1.20.1-forge-47.2.0"},
      {"the loader version itself first",
       {{"1.20.1-forge-47.2.0", "1.20.1"}, {"47.2.0", "1.20.1"}},
       LoaderKind::Forge, "1.20.1", "47.2.0", "47.2.0"},
      {"candidate 3", {{"neoforge-21.1.77", "1.21.1"}}, LoaderKind::NeoForge, "1.21.1", "21.1.77",
       "neoforge-21.1.77"},
      {"candidate 4", {{"1.12.2-forge1.12.2-14.23.5.2860", "1.12.2"}}, LoaderKind::Forge, "1.12.2",
       "1.12.2-14.23.5.2860", "1.12.2-forge1.12.2-14.23.5.2860"},
      {"a NeoForge folder is not Forge", {{"NeoForge-47.2.0", "1.20.1"}}, LoaderKind::Forge, "1.20.1", "47.2.0",
       std::nullopt},
      {"the scan finds another spelling", {{"1.20.1-Forge-47.2.0-custom", "1.20.1"}}, LoaderKind::Forge, "1.20.1",
       "47.2.0", "1.20.1-Forge-47.2.0-custom"},
      {"a folder without its version file", {{"1.20.1-forge-47.2.0", "1.20.1", false}}, LoaderKind::Forge,
       "1.20.1", "47.2.0", std::nullopt},
      {"21.1.77 is not 21.1.7", {{"neoforge-21.1.77", "1.21.1"}}, LoaderKind::NeoForge, "1.21.1", "21.1.7",
       std::nullopt},
      {"47.2 is not 47.2.0", {{"1.20.1-forge-47.2.0", "1.20.1"}}, LoaderKind::Forge, "1.20.1", "47.2",
       std::nullopt},
      {"another game version's profile", {{"forge-47.2.0", "1.20.2"}}, LoaderKind::Forge, "1.20.1", "47.2.0",
       std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove_all(paths_.versions);
    fs::create_directories(paths_.versions);
    for (const Installed& f : c.folders) {
      if (f.with_file) {
        installed(f.id, f.parent);
      } else {
        fs::create_directories(paths_.versions / f.id);
      }
    }
    EXPECT_EQ(find_installed_forge_version(paths_.versions, c.kind, c.game, c.version), c.found) << c.name;
  }
  // A versions folder that does not exist counts as nothing installed, not as an error.
  EXPECT_EQ(find_installed_forge_version(paths_.root / "absent", LoaderKind::Forge, kGame, "47.2.0"), std::nullopt);
}

TEST_F(LoaderTest, ForgeInstallerRunsOnceInTheDataRoot) {
  forge_.publish_installer(kGame, "47.2.0", writes_profile("1.20.1-forge-47.2.0"));
  auto id = install(LoaderKind::Forge, " 47.2.0 ");
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*id, "1.20.1-forge-47.2.0");

  const fs::path jar = paths_.cache / "forge-1.20.1-47.2.0-installer.jar";
  // The data root is both the argument after --installClient and the working directory. A single
  // line also shows that the installer ran once.
  EXPECT_EQ(testing::read_file(runs_file()),
            "args=--installClient " + paths_.root.string() + " cwd=" + paths_.root.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(jar));
  EXPECT_EQ(testing::read_file(paths_.root / "launcher_profiles.json"), launcher_profiles_stub_text());
  EXPECT_EQ(window_.messages(), (std::vector<std::string>{"Downloading the forge installer…",
                                                          "Running the forge installer — this happens only once…"}));
  // The installer prints eight lines and the console gets the last six, joined into one event and
  // not sent one by one.
  EXPECT_EQ(window_.lines(), (std::vector<std::string>{"out line 3\nout line 4\nout line 5\nout line 6\nout line "
                                                       "7\nout line 8"}));

  // Installed: nothing is fetched or run again.
  server_.clear_log();
  auto again = install(LoaderKind::Forge, "47.2.0");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "1.20.1-forge-47.2.0");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(installer_runs(), 1u);
}

// With no .sha256 published, the .sha1 file is enough to verify the jar. The cached jar's name has
// no game version here, unlike the Forge one.
TEST_F(LoaderTest, NeoForgeInstallerWithOnlyASha1AndASilentRun) {
  Checksums sha1_only;
  sha1_only.sha256 = false;
  neoforge_.publish_installer("1.21.1", "21.1.77", writes_profile("neoforge-21.1.77", "1.21.1", 0), sha1_only);
  auto id = install(LoaderKind::NeoForge, "21.1.77", "1.21.1");
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*id, "neoforge-21.1.77");
  // A run that printed nothing still gives its one (empty) console line.
  EXPECT_EQ(window_.lines(), (std::vector<std::string>{""}));
  EXPECT_TRUE(fs::is_regular_file(paths_.cache / "neoforge-21.1.77-installer.jar"));
}

// A wrong checksum and a missing one must both stop before Java starts. The cases use different
// loader versions, so the request count for 47.2.1 at the end belongs to the second case alone.
// Its message lists the .sha256 attempt before the .sha1 one.
TEST_F(LoaderTest, AnInstallerThatDoesNotMatchItsChecksumIsNeverRun) {
  struct Case {
    const char* name;
    std::string version;
    Checksums checksums;
    std::string expected_start;
  };
  Checksums wrong;
  wrong.wrong = true;
  Checksums none;
  none.sha1 = none.sha256 = false;
  const std::string url = server_.url(forge_.installer_path(kGame, "47.2.1"));
  const Case cases[] = {
      {"mismatch", "47.2.0", wrong, "forge-1.20.1-47.2.0-installer.jar failed verification (expected "},
      {"no checksum", "47.2.1", none,
       "The forge installer could not be verified against a checksum from its repository, so it was not run (" +
           url + ".sha256 responded with HTTP 404; " + url + ".sha1 responded with HTTP 404)."},
  };
  for (const Case& c : cases) {
    forge_.publish_installer(kGame, c.version, writes_profile("1.20.1-forge-" + c.version), c.checksums);
    const std::string error = error_of(LoaderKind::Forge, c.version);
    EXPECT_EQ(error.substr(0, c.expected_start.size()), c.expected_start) << c.name << ": " << error;
    EXPECT_EQ(installer_runs(), 0u) << c.name;
    EXPECT_FALSE(fs::exists(paths_.versions / ("1.20.1-forge-" + c.version))) << c.name;
  }
  // Without a checksum the installer is not even downloaded.
  EXPECT_EQ(server_.request_count(forge_.installer_path(kGame, "47.2.1")), 0u);
  EXPECT_TRUE(testing::part_files(dir_.path()).empty());
}

TEST_F(LoaderTest, ACachedInstallerIsCheckedBeforeEveryRun) {
  const std::string jar = forge_.publish_installer(kGame, "47.2.0", writes_profile("1.20.1-forge-47.2.0"));
  const fs::path cached = paths_.cache / "forge-1.20.1-47.2.0-installer.jar";
  const std::string jar_path = forge_.installer_path(kGame, "47.2.0");

  // A damaged cached jar is replaced by the published one.
  testing::write_file(cached, "not the installer");
  auto first = install(LoaderKind::Forge, "47.2.0");
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(testing::read_file(cached), jar);
  EXPECT_EQ(server_.request_count(jar_path), 1u);

  // A good cached jar is used as it is, once its checksum is known again.
  fs::remove_all(paths_.versions);
  // The profile was just removed, so the installer has to run again, while the cached jar stays.
  // With the log cleared, the counts below show that the checksum is fetched anew and the jar is
  // not.
  server_.clear_log();
  auto second = install(LoaderKind::Forge, "47.2.0");
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(server_.request_count(jar_path), 0u);
  EXPECT_EQ(server_.request_count(jar_path + ".sha256"), 1u);
  EXPECT_EQ(installer_runs(), 2u);
}

// Failure text comes from the last twelve lines of standard error, or from standard output when
// standard error is empty. An installer that ends without failing must still have left a profile
// behind.
TEST_F(LoaderTest, FailedInstallerRunsSayWhy) {
  struct Case {
    const char* name;
    InstallerScript script;
    std::string expected;
  };
  InstallerScript twenty_errors;
  twenty_errors.mode = InstallerScript::Mode::Fail;
  twenty_errors.stdout_lines = 4;
  twenty_errors.stderr_lines = 20;
  InstallerScript output_only;
  output_only.mode = InstallerScript::Mode::Fail;
  output_only.stdout_lines = 3;
  InstallerScript nothing;
  nothing.mode = InstallerScript::Mode::Nothing;
  // Of twenty error lines, twelve are kept: 20 - 12 + 1 = 9 is the first. The four lines on
  // standard output do not appear, because there is error output to show.
  std::string last_twelve;
  for (int i = 9; i <= 20; ++i) last_twelve += "\nerr line " + std::to_string(i);
  const Case cases[] = {
      {"20 lines on standard error", twenty_errors, "The forge 47.2.0 installer failed." + last_twelve},
      {"3 lines on standard output only", output_only,
       "The forge 47.2.0 installer failed.\nout line 1\nout line 2\nout line 3"},
      {"no profile written", nothing,
       "The forge installer finished but no version profile for 47.2.0 appeared in " + paths_.versions.string() +
           ". Run the official installer manually and point it at that folder."},
  };
  for (const Case& c : cases) {
    // The cases publish different jars under one name, so the cached copy of the case before is
    // removed to start each with a download.
    forge_.publish_installer(kGame, "47.2.0", c.script);
    fs::remove(paths_.cache / "forge-1.20.1-47.2.0-installer.jar");
    EXPECT_EQ(error_of(LoaderKind::Forge, "47.2.0"), c.expected) << c.name;
  }
  // One run for each case: a failed installer is not started again within the same install.
  EXPECT_EQ(installer_runs(), 3u);
}

TEST_F(LoaderTest, AnInstallerThatCannotStartOrHangs) {
  forge_.publish_installer(kGame, "47.2.0", writes_profile("1.20.1-forge-47.2.0"));
  // This path does not exist, so the process cannot start at all, which is a different error from
  // an installer that starts and fails. The system's own reason follows the tested prefix.
  const std::string java = (paths_.root / "no-java" / "java").string();
  auto missing = install(LoaderKind::Forge, "47.2.0", kGame, java);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display().rfind("Could not start Java to run the forge installer (" + java + "): ", 0),
            0u)
      << missing.error().display();

  InstallerScript hangs;
  hangs.mode = InstallerScript::Mode::Hang;
  neoforge_.publish_installer("1.21.1", "21.1.77", hangs);
  // Shortens the limit for the run below only, since the earlier install has already returned. The
  // number appears in the message, so the two must change together.
  options_.installer_time_limit = std::chrono::seconds(2);
  EXPECT_EQ(error_of(LoaderKind::NeoForge, "21.1.77", "1.21.1").rfind(
                "The neoforge 21.1.77 installer did not finish within 2 seconds and was stopped.", 0),
            0u);
}

// The stub is written only when the file is absent. This file holds a user's own profiles, so it
// must come through an install byte for byte unchanged.
TEST_F(LoaderTest, AnExistingLauncherProfilesFileIsLeftAlone) {
  testing::write_file(paths_.root / "launcher_profiles.json", "{\"profiles\":{\"mine\":{}}}");
  forge_.publish_installer(kGame, "47.2.0", writes_profile("1.20.1-forge-47.2.0"));
  ASSERT_TRUE(install(LoaderKind::Forge, "47.2.0").ok());
  EXPECT_EQ(testing::read_file(paths_.root / "launcher_profiles.json"), "{\"profiles\":{\"mine\":{}}}");
}

}  // namespace
}  // namespace zl::core
