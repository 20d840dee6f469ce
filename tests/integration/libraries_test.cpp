#include "core/install/install_libraries.hpp"

#include <gtest/gtest.h>

#include <set>

#include "standin/library_maven.hpp"
#include "standin/zip_builder.hpp"
#include "support/install_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using standin::Fault;

RuleHost linux_host() { return {os::linux_identity(), "6.1.0-18-amd64"}; }
RuleHost macos_host() { return {os::macos_identity(), "14.4.1"}; }

// A merged version whose libraries come from the vendor's repository and
// from a loader's own one, with rules for each platform, natives of both the
// old (`natives` map) and the new (classifier in the name) kind, and a jar
// and a natives jar each listed twice (as real old versions do).
class LibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ordered_json allow_linux = {{{"action", "allow"}, {"os", {{"name", "linux"}}}}};
    const ordered_json allow_osx = {{{"action", "allow"}, {"os", {{"name", "osx"}}}}};
    // Two rules, read in order with the last match winning. On macOS only the plain allow applies,
    // so the library stays; on Linux the disallow matches as well, and ClasspathPerPlatform
    // expects the java-objc-bridge jar to be absent there.
    const ordered_json not_linux = {{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "linux"}}}}};
    // Ordinary and hostile entries share one archive, so ClasspathPerPlatform can check that the
    // hostile ones neither fail the install nor add a name outside its expected set.
    std::vector<standin::ZipEntry> linux_natives = standin::plain_native_jar_entries();
    for (auto& e : standin::hostile_native_jar_entries()) linux_natives.push_back(e);
    ordered_json libraries = ordered_json::array({
        {{"name", "com.example:alpha:1.0"},
         {"downloads", {{"artifact", vendor_.publish("com/example/alpha/1.0/alpha-1.0.jar", standin::tiny_jar("alpha"))}}}},
        {{"name", "org.lwjgl:lwjgl:3.3.3:natives-linux"},
         {"downloads",
          {{"artifact", vendor_.publish("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
                                        standin::make_zip({standin::ZipEntry::file("liblwjgl3.so", "lwjgl 3 for linux")}))}}},
         {"rules", allow_linux}},
        {{"name", "org.lwjgl:lwjgl:3.3.3:natives-macos"},
         {"downloads",
          {{"artifact", vendor_.publish("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar",
                                        standin::make_zip({standin::ZipEntry::file("liblwjgl3.dylib", "lwjgl 3 for macOS")}))}}},
         {"rules", allow_osx}},
        {{"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.4"},
         {"natives", {{"linux", "natives-linux"}, {"osx", "natives-osx"}}},
         {"extract", {{"exclude", {"excluded/"}}}},
         {"downloads",
          {{"classifiers",
            {{"natives-linux", vendor_.publish("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar",
                                               standin::make_zip(linux_natives))},
             {"natives-osx", vendor_.publish("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx.jar",
                                             standin::make_zip({standin::ZipEntry::file("liblwjgl.dylib", "old")}))}}}}}},
        {{"name", "ca.weblite:java-objc-bridge:1.1"},
         {"downloads",
          {{"artifact", vendor_.publish("ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar", standin::tiny_jar("objc"))}}},
         {"rules", not_linux}},
        // A loader library: a coordinate and its repository, no digest.
        {{"name", "net.example:loader:0.15.0"}, {"url", loader_.base_url() + "/"}},
        {{"name", "com.example:alpha:1.0"}, {"url", vendor_.base_url()}},
    });
    // Index 3 is lwjgl-platform, counted from zero in the list above; an entry inserted before it
    // would make this copy a different library. Both entries lead to the same file.
    libraries.push_back(libraries[3]);  // the old natives jar again
    loader_.publish("net/example/loader/0.15.0/loader-0.15.0.jar", standin::tiny_jar("loader"));
    // The JSON goes through text and the real parser. A failed ASSERT in SetUp also keeps the test
    // body from running with an empty version_.
    auto parsed = parse_version_json(ordered_json{{"id", "1.8.9"}, {"libraries", libraries}}.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    version_ = *parsed;
  }

  // Runs the stage once for version 1.8.9. The reporter is new for each call, but progress_ keeps
  // collecting, so messages from earlier runs in the same test stay in it. no_pause_ returns at
  // once, so retries follow without a wait.
  Result<LibraryStage> install(const RuleHost& host = linux_host()) {
    InstallReporter reporter(progress_.app(), testing::stepping_clock());
    return install_libraries(client_, endpoints_, paths_, version_, "1.8.9", reporter, host, no_pause_);
  }

  fs::path lib(const std::string& relative) const { return paths_.libraries / relative; }

  std::multiset<std::string> requested() const {
    std::multiset<std::string> out;
    for (const auto& r : server_.requests()) out.insert(r.path);
    return out;
  }

  // Members are built in this order, and later ones use earlier ones: both repositories need
  // server_, paths_ needs dir_, and served_ calls lib(), which reads paths_. Moving served_ above
  // paths_ would read a member that is not built yet.
  standin::Server server_;
  standin::LibraryMaven vendor_{server_};
  standin::LibraryMaven loader_{server_, "/loader-maven"};
  testing::TempDir dir_;
  LauncherPaths paths_ = testing::layout_under(dir_.path());
  http::Client client_ = testing::loopback_client();
  Endpoints endpoints_ = testing::loopback_endpoints(server_);
  testing::ProgressLog progress_;
  download::Pause no_pause_ = [](std::chrono::milliseconds) {};
  VersionJson version_;
  // Linux's files and where they are served; alpha is listed twice.
  std::vector<std::pair<fs::path, std::string>> served_ = {
      {lib("com/example/alpha/1.0/alpha-1.0.jar"), "/com/example/alpha/1.0/alpha-1.0.jar"},
      {lib("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar"), "/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar"},
      {lib("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar"),
       "/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar"},
      {lib("net/example/loader/0.15.0/loader-0.15.0.jar"), "/loader-maven/net/example/loader/0.15.0/loader-0.15.0.jar"},
  };
};

// The same version is installed for two platforms. The lwjgl 3 natives jars are on the classpath
// and are also unpacked, while the lwjgl-platform jar is only unpacked, so it shows up in the
// natives and not in the classpath. Alpha has two entries but one place, that of its first entry.
TEST_F(LibrariesTest, ClasspathPerPlatform) {
  struct Case {
    const char* platform;
    RuleHost host;
    std::vector<std::string> classpath;
    std::set<std::string> natives;
  };
  const Case cases[] = {
      {"linux",
       linux_host(),
       {"com/example/alpha/1.0/alpha-1.0.jar", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
        "net/example/loader/0.15.0/loader-0.15.0.jar"},
       {"liblwjgl3.so", "liblwjgl.so", "linux", "linux/x64", "linux/x64/org", "linux/x64/org/lwjgl",
        "linux/x64/org/lwjgl/liblwjgl.so", "safe.so"}},
      {"macos",
       macos_host(),
       {"com/example/alpha/1.0/alpha-1.0.jar", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar",
        "ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar", "net/example/loader/0.15.0/loader-0.15.0.jar"},
       {"liblwjgl3.dylib", "liblwjgl.dylib"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    fs::remove_all(paths_.root);
    auto stage = install(c.host);
    ASSERT_TRUE(stage.ok()) << stage.error().display();
    std::vector<fs::path> want;
    for (const auto& rel : c.classpath) want.push_back(lib(rel));
    EXPECT_EQ(stage->classpath, want);
    EXPECT_EQ(stage->natives_dir, paths_.versions / "1.8.9" / "natives");
    // The iterator also yields folders, which is why the Linux set names linux, linux/x64 and so
    // on beside the libraries in them. The sets must match exactly, so one extra entry fails the
    // case.
    std::set<std::string> natives;
    for (const auto& e : fs::recursive_directory_iterator(stage->natives_dir)) {
      natives.insert(e.path().lexically_relative(stage->natives_dir).string());
    }
    EXPECT_EQ(natives, c.natives);
    for (const auto& p : want) EXPECT_TRUE(fs::is_regular_file(p)) << p;
  }
}

TEST_F(LibrariesTest, ProgressAndASecondRunThatFetchesNothing) {
  auto first = install();
  ASSERT_TRUE(first.ok()) << first.error().display();
  // Four files on Linux, each counted once: alpha, the lwjgl 3 natives, the
  // old natives jar and the loader library (alpha and the old natives jar are
  // listed twice).
  const auto messages = progress_.messages();
  // One opening message, four file counts and one closing message make six. The version has eight
  // entries: rules exclude two on Linux and two are repeats, which leaves four files. The counts
  // are compared below without their order.
  ASSERT_EQ(messages.size(), 1u + 4u + 1u);
  EXPECT_EQ(messages.front(), "Checking libraries\u2026");
  std::multiset<std::string> counts(messages.begin() + 1, messages.end() - 1);
  EXPECT_EQ(counts, (std::multiset<std::string>{"Libraries: 1 / 4", "Libraries: 2 / 4", "Libraries: 3 / 4",
                                                "Libraries: 4 / 4"}));
  EXPECT_EQ(messages.back(), "Unpacking native libraries\u2026");

  // A file listed twice is fetched once.
  EXPECT_EQ(server_.request_count(vendor_.url_path("com/example/alpha/1.0/alpha-1.0.jar")), 1u);
  EXPECT_EQ(server_.request_count(
                vendor_.url_path("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar")),
            1u);
  EXPECT_EQ(server_.request_count(loader_.url_path("net/example/loader/0.15.0/loader-0.15.0.jar")), 1u);

  // Installed files are known by their size alone: one of the right size but
  // other bytes stays, and nothing is fetched.
  testing::write_file(lib("net/example/loader/0.15.0/loader-0.15.0.jar"),
                      std::string(fs::file_size(lib("net/example/loader/0.15.0/loader-0.15.0.jar")), 'x'));
  server_.clear_log();
  auto second = install();
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(second->classpath, first->classpath);
  EXPECT_EQ(server_.request_count(), 0u);
}

// Each case breaks one of the Linux jars, checks what the failed run leaves behind, then lifts the
// fault and checks that the next run completes the job. The order matters: the missing files must
// be listed before the second run, since that run brings them all in.
TEST_F(LibrariesTest, FailedDownloadsAndTheRunAfterThem) {
  const std::string broken = vendor_.url_path("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar");
  struct Case {
    const char* what;
    Fault fault;
    std::string message_start;
  };
  const std::string prefix = "Could not install library org.lwjgl:lwjgl:3.3.3:natives-linux: ";
  const Case cases[] = {
      {"status", {.kind = Fault::Kind::Status, .status = 404, .times = {}}, prefix + "Download failed with HTTP 404 \u2014 " + server_.url(broken)},
      {"cut body", {.kind = Fault::Kind::CutBody, .keep_bytes = 7, .times = {}}, prefix + "Network error: "},
      {"wrong bytes", {.kind = Fault::Kind::WrongBytes, .times = {}},
       prefix + "lwjgl-3.3.3-natives-linux.jar failed verification (expected "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(paths_.root);
    server_.fault(broken, c.fault);
    auto failed = install();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), LauncherError::Kind::Message);
    // rfind with position 0 matches only at the very start, so this is a prefix check that leaves
    // the tail of the message open.
    EXPECT_EQ(failed.error().display().rfind(c.message_start, 0), 0u) << failed.error().display();
    EXPECT_EQ(server_.request_count(broken), 3u);  // download_file's three attempts
    EXPECT_FALSE(fs::exists(lib("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar")));
    EXPECT_TRUE(testing::part_files(paths_.root).empty());
    EXPECT_FALSE(fs::exists(paths_.versions / "1.8.9" / "natives" / "liblwjgl3.so"));  // no unpacking after a failure

    // The next run fetches only what is missing (jobs not started before
    // the failure included).
    std::multiset<std::string> missing;
    // How many files are missing depends on how far the run got before it failed. If alpha alone
    // had arrived, the other three Linux paths would be listed here. The broken jar must be among
    // them in every case.
    for (const auto& [file, url_path] : served_) {
      if (!fs::exists(file)) missing.insert(url_path);
    }
    EXPECT_EQ(missing.count(broken), 1u);
    server_.clear_fault(broken);
    server_.clear_log();
    auto resumed = install();
    ASSERT_TRUE(resumed.ok()) << resumed.error().display();
    // The multisets must be equal, so a file already present must not be fetched again, a missing
    // one must not be left out, and none may be fetched twice.
    EXPECT_EQ(requested(), missing);
    EXPECT_EQ(testing::read_file(paths_.versions / "1.8.9" / "natives" / "liblwjgl3.so"), "lwjgl 3 for linux");
    server_.clear_log();
  }
}

// Dropping all but the first entry leaves one plain jar and nothing to unpack. The natives folder
// must exist and be empty all the same, and the unpacking message must not appear.
TEST_F(LibrariesTest, AVersionWithoutNativesStillGetsItsFolder) {
  version_.libraries.resize(1);  // alpha only
  auto stage = install();
  ASSERT_TRUE(stage.ok()) << stage.error().display();
  EXPECT_TRUE(fs::is_directory(stage->natives_dir));
  EXPECT_TRUE(fs::is_empty(stage->natives_dir));
  const auto messages = progress_.messages();
  EXPECT_EQ(messages, (std::vector<std::string>{"Checking libraries\u2026", "Libraries: 1 / 1"}));
}

// Joined to the versions folder, this id would lead out of it. The test calls install_libraries
// directly because install() has a fixed id. No messages and no requests show that the id is
// checked before the first step of work.
TEST_F(LibrariesTest, AnUnsafeVersionIdIsRefusedBeforeAnyReport) {
  InstallReporter reporter(progress_.app(), testing::stepping_clock());
  auto refused = install_libraries(client_, endpoints_, paths_, version_, "../elsewhere", reporter, linux_host(),
                                   no_pause_);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(progress_.messages().empty());
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace zl::core
