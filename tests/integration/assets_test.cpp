#include "core/install/install_assets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "platform/digests.hpp"
#include "standin/resources.hpp"
#include "support/install_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using standin::AssetFile;
using standin::AssetIndexFlags;
using standin::Fault;
using standin::Resources;

// Tells whether a copy was replaced: a file left in place keeps its number. lstat looks at a link
// itself, and a path that cannot be read gives 0.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class AssetsTest : public ::testing::Test {
 protected:
  // A version whose `assetIndex` is `ref`.
  void use_index(const ordered_json& ref) {
    // The reference goes through the real parser, so version_ holds what a launch would see. A
    // failed ASSERT returns from this helper alone; the test then goes on with the previous
    // version_.
    auto parsed = parse_version_json(ordered_json{{"id", "1.20.1"}, {"assetIndex", ref}}.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    version_ = *parsed;
  }
  void publish(const std::string& id, const std::vector<AssetFile>& files, AssetIndexFlags flags = {}) {
    use_index(resources_.publish_index(id, files, flags));
  }

  // Each call makes a new reporter, but all of them feed progress_. A test that wants the messages
  // of one run must read them before the next call or bring its own log, as LegacyCopies does.
  Result<AssetStep> install() {
    InstallReporter reporter(progress_.app(), testing::stepping_clock());
    return install_assets(version_, paths_, client_, endpoints_, reporter, no_pause_);
  }

  fs::path stored(const AssetFile& f) const {
    // An object lies in a folder named by the first two digits of its hash: ab12… is stored as
    // objects/ab/ab12….
    const std::string h = standin::object_hash(f);
    return paths_.assets / "objects" / h.substr(0, 2) / h;
  }
  std::string object_url_path(const AssetFile& f) const { return Resources::object_path(standin::object_hash(f)); }

  // Store entries (relative to objects/) and their contents.
  std::map<std::string, std::string> store() const {
    std::map<std::string, std::string> out;
    const fs::path objects = paths_.assets / "objects";
    // Iterating over a missing folder would throw, so a store not yet made counts as empty.
    if (!fs::exists(objects)) return out;
    for (const auto& e : fs::recursive_directory_iterator(objects)) {
      if (e.is_regular_file()) out[e.path().lexically_relative(objects).string()] = testing::read_file(e.path());
    }
    return out;
  }

  // Members are built in this order: resources_ and endpoints_ need server_, and paths_ needs
  // dir_. Moving one above what it uses would hand it an object that is not built yet.
  standin::Server server_;
  Resources resources_{server_};
  testing::TempDir dir_;
  LauncherPaths paths_ = testing::layout_under(dir_.path());
  http::Client client_ = testing::loopback_client();
  Endpoints endpoints_ = testing::loopback_endpoints(server_);
  testing::ProgressLog progress_;
  // Takes the place of a real wait between attempts, so tests whose faults cause repeated requests
  // do not sleep.
  download::Pause no_pause_ = [](std::chrono::milliseconds) {};
  VersionJson version_;
};

TEST_F(AssetsTest, ColdThenWarm) {
  const auto files = standin::shared_hash_assets();
  publish("12", files);
  auto step = install();
  ASSERT_TRUE(step.ok()) << step.error().display();
  EXPECT_EQ(step->asset_index, "12");
  EXPECT_EQ(step->assets_root, paths_.assets);
  EXPECT_TRUE(fs::is_regular_file(paths_.assets / "indexes" / "12.json"));

  // Five names, one hash shared by two of them: four store entries.
  std::map<std::string, std::string> want;
  for (const auto& f : files) {
    const std::string h = standin::object_hash(f);
    want[h.substr(0, 2) + "/" + h] = *f.body;
  }
  EXPECT_EQ(want.size(), 4u);
  EXPECT_EQ(store(), want);

  // Read before the warm run, which would report into the same log.
  const auto messages = progress_.messages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], "Checking Minecraft assets\u2026");
  // Compared without order, since only the first message has a fixed place. The total is 5, not 4:
  // progress counts names, including both that share a hash.
  EXPECT_EQ(std::multiset<std::string>(messages.begin() + 1, messages.end()),
            (std::multiset<std::string>{"Minecraft assets: 1 / 5", "Minecraft assets: 2 / 5", "Minecraft assets: 3 / 5",
                                        "Minecraft assets: 4 / 5", "Minecraft assets: 5 / 5"}));

  // A complete store is checked by size only: an object of the right length
  // but other bytes stays as it is, and nothing at all is requested.
  const fs::path tampered = stored(files[1]);
  testing::write_file(tampered, std::string(fs::file_size(tampered), '?'));
  // From here the log covers the warm run alone, so a count of 0 also shows that the index was not
  // fetched again.
  server_.clear_log();
  auto warm = install();
  ASSERT_TRUE(warm.ok()) << warm.error().display();
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(testing::read_file(tampered), std::string(fs::file_size(tampered), '?'));
}

TEST_F(AssetsTest, AnInterruptedRunResumesWithoutHalfFiles) {
  const auto files = standin::realistic_assets(120, 2, 7);
  publish("interrupted", files);
  // One object's body breaks off every time; the step fails with its error.
  const AssetFile& broken = files[40];
  server_.fault(object_url_path(broken), {.kind = Fault::Kind::CutBody, .keep_bytes = 10, .times = {}});
  auto failed = install();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), LauncherError::Kind::Network) << failed.error().display();
  EXPECT_FALSE(fs::exists(stored(broken)));
  EXPECT_TRUE(testing::part_files(paths_.root).empty());
  // Whatever is in the store is whole.
  const auto after_failure = store();
  // An object's file name is its SHA-1, so each stored file can be checked against itself,
  // whichever ones the failed run managed to finish.
  for (const auto& [rel, body] : after_failure) EXPECT_EQ(fs::path(rel).filename().string(), hash::sha1_hex(body));

  // The fault has no limit on its uses and would break the second run too if it stayed.
  server_.clear_fault(object_url_path(broken));
  server_.clear_log();
  auto resumed = install();
  ASSERT_TRUE(resumed.ok()) << resumed.error().display();
  // How many objects the failed run stored is not fixed, so the expected requests come from the
  // snapshot taken after it: just the objects that were not there yet.
  std::set<std::string> want_requests;
  for (const auto& f : files) {
    const std::string h = standin::object_hash(f);
    if (!after_failure.count(h.substr(0, 2) + "/" + h)) want_requests.insert(object_url_path(f));
  }
  std::set<std::string> requests;
  for (const auto& r : server_.requests()) requests.insert(r.path);
  // The index has no place in the expected set, so equality also shows that the index file from
  // the failed run was reused.
  EXPECT_EQ(requests, want_requests);
  // The set above folds repeated paths together; comparing the plain count is what reveals an
  // object requested twice.
  EXPECT_EQ(server_.request_count(), want_requests.size());  // none twice
  EXPECT_EQ(store().size(), files.size());
}

TEST_F(AssetsTest, AFailedObjectEndsTheStepAndKeepsTheRest) {
  const auto files = standin::shared_hash_assets();
  publish("12", files);
  // The last name in byte order, so every other job has started when it fails.
  const AssetFile& missing = files[4];
  ASSERT_EQ(missing.name, "minecraft/textures/unsized.png");
  server_.fault(object_url_path(missing), {.kind = Fault::Kind::Status, .status = 404, .times = {}});
  auto failed = install();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(),
            "Download failed with HTTP 404 \u2014 " + server_.url(object_url_path(missing)));
  // The 404 does not end the download at once: the object is requested three times before the step
  // gives up.
  EXPECT_EQ(server_.request_count(object_url_path(missing)), 3u);
  // Five names make four distinct objects; without the missing one, three are left, and the
  // failure does not remove them.
  EXPECT_EQ(store().size(), 3u);

  // A wrong body fails verification naming the object's file (its hash).
  server_.fault(object_url_path(missing), {.kind = Fault::Kind::WrongBytes, .times = {}});
  failed = install();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), LauncherError::Kind::Verification);
  EXPECT_EQ(failed.error().what(), standin::object_hash(missing));
}

// The two flags decide both where copies go and which root the step returns. Virtual alone moves
// both to assets/virtual/legacy; map_to_resources alone makes copies but leaves the root at
// assets; with both set, client/resources serves as both.
TEST_F(AssetsTest, LegacyCopies) {
  const auto files = standin::legacy_assets();
  struct Case {
    const char* what;
    AssetIndexFlags flags;
    fs::path copies;  // relative to the data root; empty: none
    fs::path root;
  };
  const Case cases[] = {
      {"plain", {}, "", "assets"},
      {"virtual", {true, false}, "assets/virtual/legacy", "assets/virtual/legacy"},
      {"map_to_resources", {false, true}, "client/resources", "assets"},
      {"both", {true, true}, "client/resources", "client/resources"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty data root. A copies folder or index left by the previous case
    // would otherwise upset the checks on which folders exist.
    fs::remove_all(paths_.root);
    publish("legacy", files, c.flags);
    // A log for this case alone, so that back() below is the last message of this run and not of
    // an earlier case.
    testing::ProgressLog progress;
    InstallReporter reporter(progress.app(), testing::stepping_clock());
    auto step = install_assets(version_, paths_, client_, endpoints_, reporter, no_pause_);
    ASSERT_TRUE(step.ok()) << step.error().display();
    EXPECT_EQ(step->asset_index, "legacy");
    EXPECT_EQ(step->assets_root, paths_.root / c.root);
    const bool legacy = !c.copies.empty();
    // Compares two truths: the unpacking message must come last when copies are expected, and must
    // not be last when they are not.
    EXPECT_EQ(progress.messages().back() == "Unpacking legacy assets\u2026", legacy);
    // A folder may exist only if this case copies into it; for "both", assets/virtual must be
    // absent although the virtual flag is set.
    EXPECT_FALSE(fs::exists(paths_.assets / "virtual") && c.copies != "assets/virtual/legacy");
    EXPECT_FALSE(fs::exists(paths_.client / "resources") && c.copies != "client/resources");
    if (!legacy) continue;
    for (const auto& f : files) EXPECT_EQ(testing::read_file(paths_.root / c.copies / f.name), *f.body) << f.name;

    // A second launch copies nothing that has the object's size; an object
    // listed without a size is copied again.
    std::map<std::string, ino_t> before;
    for (const auto& f : files) before[f.name] = inode(paths_.root / c.copies / f.name);
    server_.clear_log();
    auto again = install();
    ASSERT_TRUE(again.ok()) << again.error().display();
    // Even the copies made again come from the local store, so nothing is requested.
    EXPECT_EQ(server_.request_count(), 0u);
    for (const auto& f : files) {
      // With a listed size the inode must be unchanged, without one it must differ; comparing the
      // equality with list_size covers both.
      EXPECT_EQ(inode(paths_.root / c.copies / f.name) == before[f.name], f.list_size) << f.name;
    }
  }
}

TEST_F(AssetsTest, CopiesReplaceLinksWithoutWritingThroughThem) {
  const auto files = standin::legacy_assets();
  publish("legacy", files, {true, false});
  const fs::path victim = dir_ / "victim.txt";
  testing::write_file(victim, "precious");
  const fs::path copy = paths_.assets / "virtual" / "legacy" / "lang" / "en_US.lang";
  fs::create_directories(copy.parent_path());
  // Opening the copy's path for writing would follow this link and overwrite the victim. Its 8
  // bytes also differ from the 15 of the real asset, so a size check through the link could not
  // pass it off as a finished copy.
  fs::create_symlink(victim, copy);
  auto step = install();
  ASSERT_TRUE(step.ok()) << step.error().display();
  EXPECT_EQ(testing::read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(testing::read_file(copy), "menu.play=Play\n");
  EXPECT_TRUE(testing::part_files(paths_.root).empty());
}

// A damaged index is fetched again no further than the size its reference declares.
TEST_F(AssetsTest, TheIndexFetchedAgainStopsAtItsDeclaredSize) {
  const ordered_json ref = resources_.publish_index("12", standin::shared_hash_assets());
  use_index(ref);
  ASSERT_TRUE(install().ok());
  const fs::path index_file = paths_.assets / "indexes" / "12.json";
  const size_t size = testing::read_file(index_file).size();
  // Blanks of the same length get past the size check, so it is the SHA-1 that forces the new
  // download.
  testing::write_file(index_file, std::string(size, ' '));

  // Only the URL changes. The declared size and SHA-1 remain those of the good index, so the limit
  // is its length and not the million bytes served.
  ordered_json oversized = ref;
  server_.serve("/indexes/oversized.json", std::string(1'000'000, ' '));
  oversized["url"] = server_.url("/indexes/oversized.json");
  use_index(oversized);
  auto step = install();
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error().display(), "Network error: the response from " + server_.url("/indexes/oversized.json") +
                                        " is larger than the " + std::to_string(size) + " bytes declared");
}

TEST_F(AssetsTest, TheIndexFile) {
  const auto files = standin::shared_hash_assets();
  const ordered_json ref = resources_.publish_index("12", files);
  const fs::path index_file = paths_.assets / "indexes" / "12.json";
  // The reference holds a full URL while the request log is searched by path, so the server's
  // origin is cut off the front.
  const std::string index_url = ordered_json(ref)["url"].get<std::string>().substr(server_.origin().size());
  use_index(ref);
  ASSERT_TRUE(install().ok());

  // Another length: fetched again.
  testing::write_file(index_file, "{}");
  server_.clear_log();
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(server_.request_count(index_url), 1u);

  // The right length but damaged: the reference's SHA-1 catches it and the
  // index is fetched again instead of failing every launch.
  const std::string good = testing::read_file(index_file);
  testing::write_file(index_file, std::string(good.size(), ' '));
  server_.clear_log();
  testing::LogCapture log(kInstallLogTarget);
  auto repaired = install();
  ASSERT_TRUE(repaired.ok()) << repaired.error().display();
  EXPECT_EQ(server_.request_count(index_url), 1u);
  EXPECT_EQ(testing::read_file(index_file), good);
  EXPECT_EQ(log.text(), "asset index 12 does not match its SHA-1; downloading it again\n");

  // Without a SHA-1 in the reference a damaged index cannot be told apart.
  ordered_json unverified = ref;
  // The size stays in the reference, and the blanks have that length, so the damaged file is
  // accepted as present and fails only when parsed.
  unverified.erase("sha1");
  use_index(unverified);
  testing::write_file(index_file, std::string(good.size(), ' '));
  auto damaged = install();
  ASSERT_FALSE(damaged.ok());
  // rfind with position 0 asks whether the text starts with this prefix; the parser's own wording
  // after it is left open.
  EXPECT_EQ(damaged.error().display().rfind("The asset index 12 could not be parsed: ", 0), 0u)
      << damaged.error().display();
}

TEST_F(AssetsTest, RefusedIndexes) {
  // The hash of a real object, so the index with the unsafe name has nothing else wrong with it.
  const std::string hash = standin::object_hash(standin::shared_hash_assets()[0]);
  struct Case {
    const char* what;
    std::string id;
    std::string text;
    std::string message;
  };
  // Column 18 is the closing brace of the empty object, where the missing hash is noticed. The
  // climbing hash is exactly 40 characters long (18 + 10 + 12), so a check of length alone would
  // let it through.
  const Case cases[] = {
      {"malformed", "broken", R"({"objects":{"a":{}}})",
       "The asset index broken could not be parsed: missing field `hash` at line 1 column 18"},
      {"not a hash", "climb", R"({"objects":{"a":{"hash":"../../../../../../etc/passwd000000000000"}}})",
       "The asset index climb could not be parsed: the object \"a\" has the hash "
       "\"../../../../../../etc/passwd000000000000\", which is not 40 hexadecimal digits"},
      {"unsafe name", "names", R"({"virtual":true,"objects":{"../outside.txt":{"hash":")" + hash + R"("}}})",
       "The manifest contains an unsafe file path and was rejected: ../outside.txt"},
  };
  // The object can be downloaded, so a failed request cannot be what refuses the third index.
  server_.serve(Resources::object_path(hash), *standin::shared_hash_assets()[0].body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_index(resources_.publish_index_text(c.id, c.text));
    auto refused = install();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), c.message);
  }
  // The two places "../outside.txt" would reach from assets/virtual/legacy or from assets/virtual.
  EXPECT_FALSE(fs::exists(paths_.assets / "virtual" / "outside.txt"));
  EXPECT_FALSE(fs::exists(paths_.assets / "outside.txt"));

  // An index id is a name inside the indexes folder.
  use_index(resources_.publish_index_text("../../escape", "{}"));
  EXPECT_FALSE(install().ok());
  // From assets/indexes, "../../escape" with .json added would land directly in the data root.
  EXPECT_FALSE(fs::exists(paths_.root / "escape.json"));
}

TEST_F(AssetsTest, AVersionWithoutAnIndex) {
  auto parsed = parse_version_json(R"({"id":"old-alpha"})");
  ASSERT_TRUE(parsed.ok());
  // Set by hand because use_index() puts an assetIndex into every version it makes.
  version_ = *parsed;
  auto refused = install();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(),
            "Version old-alpha does not declare an asset index, so its resources cannot be installed.");
  // The refusal comes before the first progress message, so the user is not told of a check that
  // cannot start.
  EXPECT_TRUE(progress_.messages().empty());
}

TEST_F(AssetsTest, AnEmptyIndexRunsNoJob) {
  use_index(resources_.publish_index_text("empty", R"({"objects":{}})"));
  auto step = install();
  ASSERT_TRUE(step.ok()) << step.error().display();
  // The opening message stands alone: with no objects there is no "1 / n" to report.
  EXPECT_EQ(progress_.messages(), std::vector<std::string>{"Checking Minecraft assets\u2026"});
}

}  // namespace
}  // namespace zl::core
