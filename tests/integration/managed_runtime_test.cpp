#include "core/install/runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/digests.hpp"
#include "core/install/install_log.hpp"
#include "standin/runtime_meta.hpp"
#include "support/install_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/window_log.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using standin::Fault;
using standin::RuntimeEntry;

constexpr const char* kGamma = "java-runtime-gamma";

// lstat reports on the path itself, so a link is not followed. A missing path gives 0, which
// differs from 0755 but would pass a test for absent execute bits; check that the file exists
// first.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A multiset keeps repeats, so comparing it with the expected paths also catches a file fetched
// twice. The order of requests is lost on purpose of the comparison: only the paths and their
// counts matter.
std::multiset<std::string> requested(const standin::Server& server) {
  std::multiset<std::string> out;
  for (const auto& r : server.requests()) out.insert(r.path);
  return out;
}

// A `java` that answers a probe as the given runtime would.
std::string fake_java(const std::string& version) {
  // The text goes to standard error, the stream on which `java -version` prints. The script
  // ignores its arguments and ends with status 0, so it counts as a Java that starts.
  return "#!/bin/sh\necho 'openjdk version \"" + version + "\" 2024-01-16' >&2\necho 'OpenJDK 64-Bit Server VM' >&2\n";
}

class ManagedRuntimeTest : public ::testing::Test {
 protected:
  // Each call gets a new reporter but the same window, client and root folder, so a second call
  // finds the files of the first, and messages pile up until the window is cleared.
  Result<fs::path> install(const std::string& component = kGamma, const std::string& platform = "linux") {
    InstallReporter reporter(window_.app(), testing::stepping_clock());
    return install_managed_runtime(client_, {server_.origin(), platform}, paths_.root, component, reporter,
                                   no_pause_);
  }
  standin::PublishedRuntime publish(const std::vector<RuntimeEntry>& entries = standin::working_runtime(),
                                    const standin::RuntimeListing& listing = {}) {
    // The result carries the manifest's SHA-1 and the server path of each file; tests build their
    // expected markers and request lists from it instead of repeating fixed values.
    return meta_.publish(kGamma, "17.0.8", entries, listing);
  }
  fs::path folder() const { return paths_.root / "runtime" / kGamma; }
  // Holds the version name, a line feed and the manifest's SHA-1, with nothing after it. It marks
  // a finished installation: without it, files in the folder count only as leftovers to resume
  // from.
  fs::path marker() const { return folder() / ".zarvo-runtime"; }
  // Every file of the default runtime is in place with its bytes.
  void expect_complete() const {
    for (const auto& e : standin::working_runtime()) {
      // Only file entries are compared here; directories and links need checks of their own.
      if (e.kind == RuntimeEntry::Kind::File) {
        EXPECT_EQ(testing::read_file(folder() / e.path), *e.body) << e.path;
      }
    }
  }
  std::set<std::string> file_requests(const standin::PublishedRuntime& published,
                                      const std::set<std::string>& runtime_paths) const {
    std::set<std::string> out;
    // `at` throws for a path that was not published, so a misspelled name ends the test instead of
    // quietly shrinking the expected set.
    for (const auto& p : runtime_paths) out.insert(published.file_paths.at(p));
    return out;
  }

  standin::Server server_;
  // Built from `server_`, as `paths_` is from `dir_`; members are initialized in the order of
  // declaration, so each source has to stay above what uses it.
  standin::RuntimeMeta meta_{server_};
  testing::TempDir dir_;
  LauncherPaths paths_ = testing::layout_under(dir_.path());
  http::Client client_ = testing::loopback_client();
  testing::WindowLog window_;
  // Stands in for the wait between download attempts, so tests with lasting faults do not sleep.
  download::Pause no_pause_ = [](std::chrono::milliseconds) {};
};

TEST_F(ManagedRuntimeTest, AbsentThenCurrent) {
  const auto published = publish();
  auto java = install();
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(*java, folder() / "bin" / "java");
  expect_complete();
  EXPECT_EQ(testing::read_file(marker()), "17.0.8\n" + published.manifest_sha1);
  EXPECT_EQ(mode_of(folder() / "bin" / "java"), 0755u);
  EXPECT_EQ(mode_of(folder() / "bin" / "keytool"), 0755u);
  // Holds no execute bit at all, in contrast to the two programs above. The file is known to exist
  // because expect_complete has already read it.
  EXPECT_EQ(mode_of(folder() / "release") & 0111, 0u);
  EXPECT_EQ(fs::read_symlink(folder() / "lib" / "current"), "modules");
  EXPECT_TRUE(fs::is_directory(folder() / "conf" / "security"));
  EXPECT_TRUE(testing::part_files(paths_.root).empty());

  // Each file once, after the index and the manifest.
  std::multiset<std::string> want = {standin::kRuntimeIndexPath, published.manifest_path};
  for (const auto& [path, url] : published.file_paths) want.insert(url);
  EXPECT_EQ(requested(server_), want);

  const auto messages = window_.messages();
  // One opening message without a count, then one for each file. With three files that would be
  // four messages, the last three ending in 1/3, 2/3 and 3/3.
  ASSERT_EQ(messages.size(), 1 + published.file_paths.size());
  EXPECT_EQ(messages[0], "Загрузка Java 17.0.8…");
  // Skips the opening message. The loop then wants each number from 1 to the total exactly once,
  // without fixing the order in which the messages arrive.
  std::multiset<std::string> counts(messages.begin() + 1, messages.end());
  for (size_t i = 1; i <= published.file_paths.size(); ++i) {
    EXPECT_EQ(counts.count("Загрузка Java 17.0.8… " + std::to_string(i) + "/" +
                           std::to_string(published.file_paths.size())),
              1u)
        << i;
  }

  // Current: only the index is asked for, nothing is reported.
  server_.clear_log();
  window_.clear();
  java = install();
  ASSERT_TRUE(java.ok()) << java.error().display();
  // The index names the version and the manifest's SHA-1, which is all the marker has to be
  // compared with, so a current runtime needs neither the manifest nor a file.
  EXPECT_EQ(requested(server_), std::multiset<std::string>{standin::kRuntimeIndexPath});
  EXPECT_TRUE(window_.messages().empty());
}

TEST_F(ManagedRuntimeTest, PartialKeepsFilesOfTheRightSize) {
  const auto published = publish();
  ASSERT_TRUE(install().ok());
  // An interrupted installation: no marker, two files missing, one of the
  // right size with other bytes (kept unhashed), one of the wrong size.
  fs::remove(marker());
  fs::remove(folder() / "lib" / "modules");
  fs::remove(folder() / "bin" / "keytool");
  // The arguments are evaluated before the call, so the size is read while the old file is still
  // whole; the question marks then replace it at equal length.
  testing::write_file(folder() / "release", std::string(fs::file_size(folder() / "release"), '?'));
  // Five bytes where the manifest lists twenty ("not really a library"), so the size alone gives
  // the file away.
  testing::write_file(folder() / "lib" / "libjvm.so", "short");
  ::chmod((folder() / "bin" / "java").c_str(), 0644);
  server_.clear_log();

  auto java = install();
  ASSERT_TRUE(java.ok()) << java.error().display();
  std::multiset<std::string> want = {standin::kRuntimeIndexPath, published.manifest_path};
  // Two missing files and one of the wrong size: with index and manifest that makes five requests.
  // `release` is absent from the list because its size matches.
  for (const auto& url : file_requests(published, {"lib/modules", "bin/keytool", "lib/libjvm.so"})) want.insert(url);
  EXPECT_EQ(requested(server_), want);
  EXPECT_EQ(testing::read_file(folder() / "release"), std::string(fs::file_size(folder() / "release"), '?'));
  EXPECT_EQ(testing::read_file(folder() / "lib" / "libjvm.so"), "not really a library");
  EXPECT_EQ(mode_of(folder() / "bin" / "java"), 0755u);  // made executable although kept
  // The marker returns although `release` holds other bytes: it records which manifest was
  // installed, not that the kept files were hashed.
  EXPECT_EQ(testing::read_file(marker()), "17.0.8\n" + published.manifest_sha1);
}

// A marker that is present but does not fit leads to a wiped folder and a full download, unlike a
// missing marker, which lets files of the right size stay.
TEST_F(ManagedRuntimeTest, StaleMarkersReinstallFromScratch) {
  const auto published = publish();
  struct Case {
    const char* what;
    std::string marker;
    bool remove_java;
  };
  // The marker is compared exactly, so even one extra line feed makes it stale. In the last case
  // the marker is right, but without `bin/java` the runtime still does not count as current.
  const Case cases[] = {
      {"one trailing line feed", "17.0.8\n" + published.manifest_sha1 + "\n", false},
      {"an older version", "17.0.1\n" + published.manifest_sha1, false},
      {"the executable missing", "17.0.8\n" + published.manifest_sha1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings the folder to a finished state before it is spoiled. In later rounds the previous
    // round has already left it current.
    ASSERT_TRUE(install().ok());
    testing::write_file(marker(), c.marker);
    // A file the manifest does not list: a mere repair would leave it, so its absence afterwards
    // shows that the folder was emptied.
    testing::write_file(folder() / "left-over", "from the old runtime");
    if (c.remove_java) fs::remove(folder() / "bin" / "java");
    server_.clear_log();
    auto java = install();
    ASSERT_TRUE(java.ok()) << java.error().display();
    EXPECT_FALSE(fs::exists(folder() / "left-over"));
    EXPECT_EQ(requested(server_).size(), 2 + published.file_paths.size());  // everything again
    EXPECT_EQ(testing::read_file(marker()), "17.0.8\n" + published.manifest_sha1);
    expect_complete();
  }
}

TEST_F(ManagedRuntimeTest, UnreachableOrUnusableIndex) {
  publish();
  // Captures for the whole test, so the later comparison of the full text also proves that the
  // first failure and the normal installation logged nothing.
  testing::LogCapture log(kRuntimeLogTarget);
  // Without an installed runtime the index's error is the answer.
  server_.fault(standin::kRuntimeIndexPath, {.kind = Fault::Kind::Status, .status = 503, .times = {}});
  auto java = install();
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), server_.url(standin::kRuntimeIndexPath) + " responded with HTTP 503");
  EXPECT_TRUE(log.text().empty());

  // With one (whatever version its marker names) it is used after a warn line.
  server_.clear_fault(standin::kRuntimeIndexPath);
  ASSERT_TRUE(install().ok());
  // The marker fits neither the published version nor its checksum. With the index failing there
  // is nothing to compare it with, so its presence beside the executable is enough.
  testing::write_file(marker(), "11.0.1\nolder");
  server_.fault(standin::kRuntimeIndexPath, {.kind = Fault::Kind::Status, .status = 503, .times = {}});
  java = install();
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(*java, folder() / "bin" / "java");
  EXPECT_EQ(log.text(), "runtime index unreachable (" + server_.url(standin::kRuntimeIndexPath) +
                            " responded with HTTP 503); using the installed java-runtime-gamma\n");

  // An index that is not the vendor's shape counts as unreachable, too.
  server_.clear_fault(standin::kRuntimeIndexPath);
  // The entry has a version but no manifest. Column 61 is the brace that closes this entry, where
  // the parser learns that the field is missing.
  server_.serve(standin::kRuntimeIndexPath, R"({"linux": {"java-runtime-gamma": [{"version": {"name": "17"}}]}})");
  // The runtime's files stay on disk, but without the marker they are no installed runtime to fall
  // back on, so the index error is returned.
  fs::remove(marker());
  java = install();
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), server_.url(standin::kRuntimeIndexPath) +
                                        " returned unexpected JSON: missing field `manifest` at line 1 column 61");
}

TEST_F(ManagedRuntimeTest, MissingComponentAndPlatformKeys) {
  // Only `mac-os` is listed, so the Linux install must fail, and the next one succeeds only if
  // runtime_platform_key turns the macOS identity into exactly this key.
  publish(standin::working_runtime(), {.platforms = {"mac-os"}, .listed_sha1 = {}});
  auto java = install();
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), "Mojang has no java-runtime-gamma runtime for linux.");
  // The macOS key finds its own listing.
  java = install(kGamma, std::string(runtime_platform_key(os::macos_identity())));
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(runtime_platform_key(os::linux_identity()), "linux");

  // An index without the component, even with a runtime installed: no fallback.
  meta_.withdraw(kGamma);
  java = install(kGamma, "mac-os");
  // The index did answer here, so this is not the unreachable case: a definite "not offered" is an
  // error even though the runtime installed above is still on disk.
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), "Mojang has no java-runtime-gamma runtime for mac-os.");

  // A component that is not one folder name never becomes a path.
  server_.clear_log();
  java = install("../../escape");
  ASSERT_FALSE(java.ok());
  // Joined to the runtime folder the name would lead out of the launcher's root. It is refused
  // before the index is asked for, hence no request at all.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ManagedRuntimeTest, ManifestChecksum) {
  const auto entries = standin::working_runtime();
  // Builds the manifest from the same entries and origin as publish, so its hash is that of the
  // text being served.
  const std::string manifest = standin::RuntimeMeta::manifest_json(entries, server_.origin());
  std::string upper = hash::sha1_hex(manifest);
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  // The upper-case checksum must be accepted: hex digits compare without regard to case.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish(entries, {.platforms = {"linux"}, .listed_sha1 = upper});
  auto java = install();
  ASSERT_TRUE(java.ok()) << java.error().display();

  // Starts again from nothing, so that the missing folder at the end shows the checksum is tested
  // before anything is created.
  fs::remove_all(folder());
  // A well-formed SHA-1, but of a text one space longer than the manifest served, so only the
  // comparison can fail.
  publish(entries, {.platforms = {"linux"}, .listed_sha1 = hash::sha1_hex(manifest + " ")});
  java = install();
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), "The Java runtime manifest failed its checksum.");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ManagedRuntimeTest, OneFailingFileLetsTheOthersFinish) {
  auto entries = standin::working_runtime();
  // Twelve small extra files queue up behind the failing one, so stopping at the first error would
  // leave gaps that the loop below finds.
  for (int i = 0; i < 12; ++i) entries.push_back(standin::runtime_file("lib/extra" + std::to_string(i), "x" + std::to_string(i)));
  const auto published = publish(entries);
  // The first file in order fails every time; 18 other jobs still run.
  const std::string broken = published.file_paths.at("bin/java");
  server_.fault(broken, {.kind = Fault::Kind::Status, .status = 500, .times = {}});
  auto java = install();
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), "Download failed with HTTP 500 — " + server_.url(broken));
  // Without the marker the next install resumes instead of wiping the folder, which is why the
  // retry below fetches a single file.
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(folder() / "bin" / "java"));
  for (const auto& [path, url] : published.file_paths) {
    if (url != broken) {
      EXPECT_TRUE(fs::is_regular_file(folder() / path)) << path;
    }
  }
  EXPECT_TRUE(testing::part_files(paths_.root).empty());

  server_.clear_fault(broken);
  server_.clear_log();
  java = install();
  ASSERT_TRUE(java.ok()) << java.error().display();
  // The other files are kept for their size; index and manifest are needed again to learn what is
  // missing.
  EXPECT_EQ(requested(server_), (std::multiset<std::string>{standin::kRuntimeIndexPath, published.manifest_path, broken}));
}

TEST_F(ManagedRuntimeTest, HostileLinksAndPathsAreRefused) {
  const fs::path outside = dir_.path() / "outside";
  struct Case {
    const char* what;
    std::vector<RuntimeEntry> extra;
    // Only the links that lead out are listed. In the case of a link through a link, `lib/up`
    // stays inside by itself, so nothing is claimed about it.
    std::vector<std::string> absent;  // runtime paths that must not exist afterwards
  };
  // Read as plain text, `lib/up/..` is `lib`, inside the folder. But `lib/up` points to `..`, the
  // runtime folder, so `a` really ends at that folder's parent. In the same way
  // `lib/up/../../evil` looks like `evil` yet would land in the launcher's root. Backslashes count
  // as separators even for a Linux runtime, where they could be part of a file name.
  const Case cases[] = {
      {"absolute target", {standin::runtime_link("lib/etc", "/etc")}, {"lib/etc"}},
      {"target climbing out", {standin::runtime_link("lib/up", "../../..")}, {"lib/up"}},
      {"target next to the folder", {standin::runtime_link("escape", "../outside")}, {"escape"}},
      // Each link stays inside on its own; together "a" leads out.
      {"a link through a link", {standin::runtime_link("a", "lib/up/.."), standin::runtime_link("lib/up", "..")}, {"a"}},
      {"a file through a link", {standin::runtime_link("lib/up", ".."), standin::runtime_file("lib/up/../../evil", "x")}, {}},
      {"a path climbing out", {standin::runtime_file("../evil", "x")}, {}},
      {"a path climbing out with backslashes", {standin::runtime_file("lib\\..\\..\\evil", "x")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty root, since files left by the previous one could hide or fake a
    // result.
    fs::remove_all(paths_.root);
    fs::remove_all(outside);
    fs::create_directories(outside);
    auto entries = standin::working_runtime();
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    publish(entries);
    auto java = install();
    ASSERT_FALSE(java.ok());
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(paths_.root / "evil"));
    EXPECT_FALSE(fs::exists(dir_.path() / "evil"));
    // symlink_status looks at the link itself; a plain exists would follow it and report a
    // dangling link as absent.
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / p))) << p;
  }
}

TEST(RuntimeFiles, LinkPlacesAndTheBundleLayout) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "runtime";
  fs::create_directories(root);
  EXPECT_EQ(locate_runtime_java(root), std::nullopt);
  testing::write_file(root / "jre.bundle/Contents/Home/bin/java", "#!/bin/sh\n");
  // The bundle layout is found while `bin/java` does not exist yet. Once both are there the plain
  // layout wins, so the order of these writes matters.
  EXPECT_EQ(locate_runtime_java(root), root / "jre.bundle/Contents/Home/bin/java");
  testing::write_file(root / "bin/java", "#!/bin/sh\n");
  EXPECT_EQ(locate_runtime_java(root), root / "bin/java");

  // A file where a link goes is replaced by the link; parents are created.
  testing::write_file(root / "lib/current", "a file");
  ASSERT_TRUE(create_runtime_link(root, root / "lib/current", "modules").ok());
  EXPECT_EQ(fs::read_symlink(root / "lib/current"), "modules");
  // From `deep/er` two steps up reach the root, so the target is inside. From `deep`, as in the
  // refused link below, the same two steps end one level above it.
  ASSERT_TRUE(create_runtime_link(root, root / "deep/er/link", "../../bin/java").ok());
  EXPECT_EQ(fs::read_symlink(root / "deep/er/link"), "../../bin/java");
  auto refused = create_runtime_link(root, root / "deep/out", "../../x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(),
            "The Java runtime manifest places " + (root / "deep/out").string() + " outside the runtime folder.");
}

TEST(RuntimeDocuments, StrictShapes) {
  struct Case {
    const char* text;
    const char* error;  // empty: parses
  };
  // Each reported column is the closing brace of the object at fault. For the missing `raw`,
  // column 58 closes `downloads`, not the file entry around it.
  const Case manifests[] = {
      {R"({"files": {"bin": {"type": "directory"}, "bin/java": {"type": "file", "downloads": {"raw": {"sha1": "a", "size": 1, "url": "u"}}}, "l": {"type": "link", "target": "bin"}}})", ""},
      {R"({"files": {"x": {"type": "socket"}}})",
       "Unexpected Java runtime manifest: unknown variant `socket`, expected one of `file`, `directory`, `link` at line 1 column 34"},
      {R"({"files": {"x": {"target": "y"}}})", "Unexpected Java runtime manifest: missing field `type` at line 1 column 31"},
      {R"({"files": {"x": {"type": "file", "downloads": {"lzma": {}}}}})",
       "Unexpected Java runtime manifest: missing field `raw` at line 1 column 58"},
      {R"({})", "Unexpected Java runtime manifest: missing field `files` at line 1 column 2"},
  };
  for (const auto& c : manifests) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_runtime_manifest(c.text);
    // A successful parse becomes the empty string, so one comparison covers both the good case and
    // the exact error texts.
    EXPECT_EQ(parsed.ok() ? std::string() : parsed.error().display(), c.error);
  }
  auto manifest = parse_runtime_manifest(manifests[0].text);
  ASSERT_TRUE(manifest.ok());
  // The entry leaves out `executable`, which must then read as false.
  EXPECT_FALSE(std::get<RuntimeFile::File>(manifest->files.at("bin/java").form).executable);

  // Unknown platform names and empty lists are accepted. In the index below the entry is complete,
  // so the negative size is the only reason for refusal.
  EXPECT_TRUE(parse_runtime_index(R"({"linux": {}, "other": {"x": []}})").ok());
  EXPECT_FALSE(parse_runtime_index(R"({"linux": {"x": [{"manifest": {"sha1": "a", "size": -1, "url": "u"}, "version": {"name": "1"}}]}})").ok());

  EXPECT_EQ(runtime_component_for_major(8), "jre-legacy");
  EXPECT_EQ(runtime_component_for_major(25), "java-runtime-epsilon");
  // A major without a component gives nullopt, which the Java step takes as the sign to go
  // straight to detection.
  EXPECT_EQ(runtime_component_for_major(11), std::nullopt);
}

// --- The Java step ---------------------------------------------------------------

class JavaStepTest : public ManagedRuntimeTest {
 protected:
  void SetUp() override {
    // Detection sees one runtime: a Java 11 in a folder of its own.
    testing::write_file(dir_.path() / "detected/java", fake_java("11.0.22"));
    ::chmod((dir_.path() / "detected/java").c_str(), 0755);
    host_.runtime_platform = "linux";
    // The search path is a single folder holding the fake Java 11, so a result of that version
    // tells detection apart from the managed runtime.
    host_.places.path = (dir_.path() / "detected").string();
    host_.pause = no_pause_;
  }
  Result<JavaInstallation> resolve(const std::optional<std::string>& configured,
                                   const std::optional<JavaVersion>& version) {
    InstallReporter reporter(window_.app(), testing::stepping_clock());
    Endpoints endpoints = testing::loopback_endpoints(server_);
    return resolve_launch_java(client_, endpoints, paths_, reporter, configured, version, host_);
  }
  std::string detected() const { return (dir_.path() / "detected/java").string(); }

  // Set up before each test, but a test may change it between calls to `resolve`, for example to
  // leave detection with nothing to find.
  JavaStepHost host_;
};

TEST_F(JavaStepTest, ConfiguredManagedAndDetectedInOrder) {
  publish();
  // Serves the later request that gives only major version 21, which the table has to turn into
  // this component.
  meta_.publish("java-runtime-delta", "21.0.3", standin::working_runtime());
  const JavaVersion gamma{kGamma, 17};

  // A configured path comes first and skips the managed runtime.
  auto java = resolve("  " + detected() + " ", gamma);
  ASSERT_TRUE(java.ok()) << java.error().display();
  // The path comes back without the blanks around it. No request was made, so a configured Java is
  // settled before the index is consulted.
  EXPECT_EQ(java->path, detected());
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(window_.lines(), std::vector<std::string>{"Java 11.0.22 — " + detected()});
  // A configured path that does not start ends the step with an error; neither the managed runtime
  // nor detection takes its place.
  auto refused = resolve("/no/such/java", gamma);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "The Java runtime configured in Settings could not be started: /no/such/java");

  // Blank: the managed runtime, which really starts.
  window_.clear();
  java = resolve("   ", gamma);
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(java->path, (folder() / "bin/java").string());
  EXPECT_GE(java->major, 11u);
  // The expected line is built from the version the probe found. The runtime was downloaded on the
  // way, yet its progress texts are in messages(), not in lines().
  EXPECT_EQ(window_.lines(), std::vector<std::string>{"Java " + java->version + " — " + java->path});

  // Only a major version: its component from the table.
  java = resolve(std::nullopt, JavaVersion{std::nullopt, 21});
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(java->path, (paths_.root / "runtime/java-runtime-delta/bin/java").string());

  // A major without a managed runtime, and no javaVersion at all: detection.
  server_.clear_log();
  // Neither version names a component, one for lack of a table entry and one for lack of any
  // version, so both reach detection without a request.
  for (const auto& version : {std::optional<JavaVersion>(JavaVersion{std::nullopt, 11}), std::optional<JavaVersion>()}) {
    java = resolve(std::nullopt, version);
    ASSERT_TRUE(java.ok()) << java.error().display();
    EXPECT_EQ(java->path, detected());
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(JavaStepTest, FallbacksToDetection) {
  testing::LogCapture log(kInstallLogTarget);
  // The index is unreachable and nothing is installed.
  server_.fault(standin::kRuntimeIndexPath, {.kind = Fault::Kind::Status, .status = 500, .times = {}});
  auto java = resolve(std::nullopt, JavaVersion{kGamma, 17});
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(java->path, detected());
  const std::string why = server_.url(standin::kRuntimeIndexPath) + " responded with HTTP 500";
  // A failed installation is shown to the player with its reason before the search begins; the log
  // carries the same reason in English.
  EXPECT_EQ(window_.lines(), (std::vector<std::string>{
                                 "Не удалось скачать встроенную Java (" + why + "). Ищу Java на компьютере…",
                                 "Java 11.0.22 — " + detected()}));
  EXPECT_EQ(log.text(), "could not install the managed Java runtime: " + why + "\n");

  // A runtime whose java does not start.
  server_.clear_fault(standin::kRuntimeIndexPath);
  auto broken = standin::working_runtime();
  // Replaces the second entry, so it relies on working_runtime listing `bin/java` there. The file
  // downloads and installs normally and fails only when it is started.
  broken[1] = standin::runtime_file("bin/java", "#!/bin/sh\nexit 1\n", true);
  publish(broken);
  window_.clear();
  java = resolve(std::nullopt, JavaVersion{" java-runtime-gamma ", 17});
  ASSERT_TRUE(java.ok()) << java.error().display();
  EXPECT_EQ(java->path, detected());
  // This failure adds no line to the window, only one to the log. The blanks around the component
  // name were trimmed, or the log could not name this runtime's folder.
  EXPECT_EQ(window_.lines(), std::vector<std::string>{"Java 11.0.22 — " + detected()});
  EXPECT_NE(log.text().find("managed runtime at " + (folder() / "bin/java").string() + " does not start"),
            std::string::npos);

  // Nothing to fall back on: detection's own error ends the step.
  host_.places.path = (dir_.path() / "empty").string();
  // The broken runtime is still published, so it is installed once more and again fails to start.
  // Detection then searches a folder that was never created.
  fs::remove_all(folder());
  java = resolve(std::nullopt, JavaVersion{kGamma, 17});
  ASSERT_FALSE(java.ok());
  EXPECT_EQ(java.error().display(), kNoJavaFound);
}

}  // namespace
}  // namespace zl::core
