// Java detection against fake `java` scripts in temporary folders (each
// vendor's real -version text, hanging, failing) and, where there is one,
// the machine's own runtime.
#include "core/install/java.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "commands/dispatcher.hpp"
#include "commands/java.hpp"
#include "settings.hpp"
#include "state.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Where a hanging fake takes part: long enough for the other fakes on a busy
// machine, short enough for the suite. Elsewhere probes get the launcher's limit.
const platform::CaptureLimits kShortLimits{std::chrono::seconds(3), std::size_t{1} << 20};

void write_script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  // Each run notes its arguments beside the script, so tests can count them.
  write_file(p, "#!/bin/sh\necho \"$*\" >> \"$0.runs\"\n" + body);
  ::chmod(p.c_str(), 0755);
}

// Answers -XshowSettings:properties like a modern runtime: properties first, then the banner.
void property_java(const fs::path& p, const std::string& version, const std::string& model) {
  write_script(p,
               "if [ \"$1\" = \"-XshowSettings:properties\" ]; then\n"
               "  printf 'Property settings:\\n    java.version = " +
                   version +
                   "\\n    java.version.date = 2023-10-17\\n"
                   "    sun.arch.data.model = " +
                   model +
                   "\\n\\n' >&2\nfi\n"
                   "printf 'openjdk version \"" +
                   version + "\" 2023-10-17\\nOpenJDK Runtime Environment\\n' >&2\n");
}

// Knows only the classic banner, whatever it is asked.
void banner_java(const fs::path& p, const std::string& version, bool is64 = true) {
  write_script(p, "printf 'java version \"" + version + "\"\\nJava(TM) SE Runtime Environment (build " + version +
                      "-b08)\\nJava HotSpot(TM) " + (is64 ? "64-Bit Server" : "Client") +
                      " VM (build 25.392-b08, mixed mode)\\n' >&2\n");
}

std::vector<std::string> runs_of(const fs::path& script) {
  std::vector<std::string> lines;
  const fs::path log = script.string() + ".runs";
  std::string text = fs::exists(log) ? read_file(log) : "";
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

// Runs a block in another working folder and comes back.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  ~WorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class JavaDetection : public ::testing::Test {
 protected:
  fs::path at(const std::string& rel) const { return dir.path() / rel; }
  testing::TempDir dir;
};

TEST_F(JavaDetection, CapturedOutputIsStandardErrorThenStandardOutputWithBadBytesReplaced) {
  write_script(at("both"), "printf 'out\\n'\nprintf 'err \\377\\n' >&2\nexit 3\n");
  EXPECT_EQ(capture_java_output(at("both"), {"-version"}), "err \xEF\xBF\xBD\n\nout\n");
  EXPECT_EQ(capture_java_output(at("missing"), {"-version"}), std::nullopt);
  write_script(at("hangs"), "sleep 600\n");
  EXPECT_EQ(capture_java_output(at("hangs"), {"-version"}, kShortLimits), std::nullopt);
}

TEST_F(JavaDetection, ProbeUsesThePropertiesWhenTheFirstRunGivesThem) {
  property_java(at("jdk17/bin/java"), "17.0.8", "64");
  const auto found = probe_java(at("jdk17/bin/java"));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (JavaInstallation{at("jdk17/bin/java").string(), "17.0.8", 17, true}));
  EXPECT_EQ(runs_of(at("jdk17/bin/java")), (std::vector<std::string>{"-XshowSettings:properties -version"}));
}

TEST_F(JavaDetection, ProbeAsksAgainWithPlainVersionWhenTheAnswerHasNoProperties) {
  banner_java(at("jre8/bin/java"), "1.8.0_392");
  const auto found = probe_java(at("jre8/bin/java"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "1.8.0_392");
  EXPECT_EQ(found->major, 8u);
  EXPECT_TRUE(found->is64Bit);
  EXPECT_EQ(runs_of(at("jre8/bin/java")), (std::vector<std::string>{"-XshowSettings:properties -version", "-version"}));
}

TEST_F(JavaDetection, ProbeDropsWhatIsNotAUsableJava) {
  write_script(at("fails/java"), "echo 'Error: could not open jvm.cfg' >&2\nexit 1\n");
  banner_java(at("one/java"), "1");
  write_script(at("hangs/java"), "sleep 600\n");
  fs::create_directories(at("folder/java"));
  write_file(at("plain/java"), "not a program");  // no execute permission
  for (const char* rel : {"fails/java", "one/java", "hangs/java", "folder/java", "plain/java", "missing/java"}) {
    EXPECT_FALSE(probe_java(at(rel), kShortLimits)) << rel;
  }
  // A runtime that ran out of time is not started a second time.
  EXPECT_EQ(runs_of(at("hangs/java")).size(), 1u);
}

TEST_F(JavaDetection, TheMachinesOwnRuntimeAnswers) {
  const fs::path real = "/usr/bin/java";
  if (!fs::is_regular_file(real)) GTEST_SKIP() << "no Java on this machine";
  const auto found = probe_java(real);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "/usr/bin/java");  // as found, not the /usr/lib/jvm target
  EXPECT_GE(found->major, 8u);
  EXPECT_EQ(java_major_version(found->version), found->major);
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_TRUE(found->is64Bit);
#endif
}

TEST_F(JavaDetection, CandidatesComeInOrderOnceEachAndOnlyFromAbsolutePlaces) {
  property_java(at("extra/java"), "21.0.1", "64");
  property_java(at("home jdk/bin/java"), "17.0.9", "64");
  property_java(at("jvm/temurin-17/bin/java"), "17.0.9", "64");
  property_java(at("jvm/zulu-8.jdk/Contents/Home/bin/java"), "1.8.0_382", "64");
  fs::create_directories(at("linkbin"));
  fs::create_symlink(at("jvm/temurin-17/bin/java"), at("linkbin/java"));
  // A java in the working folder and under a relative PATH entry must never be run.
  property_java(at("cwd/java"), "99", "64");
  property_java(at("cwd/rel/java"), "98", "64");

  platform::JavaSearchPlaces places;
  places.java_home = "  " + at("home jdk").string() + " \t";
  places.path = ":" + at("linkbin").string() + ":rel:" + at("nothing").string() + ":" + at("home jdk/bin").string();
  places.scan_roots = {at("jvm"), at("missing root")};
  WorkingFolder in(at("cwd"));
  EXPECT_EQ(texts(collect_java_candidates(" " + at("extra/java").string() + " ", places)),
            texts({at("extra/java"), at("home jdk/bin/java"), at("linkbin/java"),
                   at("jvm/zulu-8.jdk/Contents/Home/bin/java")}));

  // JAVA_HOME of blanks, or not valid UTF-8, gives nothing; neither does an extra path of blanks.
  for (std::string home : {std::string(" \t "), at("home jdk").string() + "\xff"}) {
    platform::JavaSearchPlaces only_home;
    only_home.java_home = home;
    EXPECT_TRUE(collect_java_candidates(std::string("  "), only_home).empty()) << home;
  }
}

TEST_F(JavaDetection, FolderScanGoesThreeLevelsDownAndNotThroughLinks) {
  property_java(at("root/bin/java"), "17", "64");
  property_java(at("root/a/b/c/bin/java"), "17", "64");
  property_java(at("root/a/b/c/d/bin/java"), "17", "64");
  property_java(at("root/x/Contents/Home/bin/java"), "17", "64");
  property_java(at("elsewhere/jdk/bin/java"), "17", "64");
  fs::create_directory_symlink(at("elsewhere"), at("root/link"));
  const auto found = texts(scan_jvm_folders({at("root")}));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), at("root/bin/java").string());  // a folder's own java before its subfolders'
  // Subfolders come in the order the system lists them; a bundle's java is also
  // met again inside Contents/Home (detection keeps it once).
  const std::set<std::string> unique(found.begin(), found.end());
  EXPECT_EQ(unique, (std::set<std::string>{at("root/bin/java").string(), at("root/a/b/c/bin/java").string(),
                                           at("root/x/Contents/Home/bin/java").string()}));
}

TEST_F(JavaDetection, AtMostSixtyFourCandidatesInCandidateOrder) {
  platform::JavaSearchPlaces places;
  places.path = "";
  std::vector<fs::path> expected;
  for (int i = 0; i < 70; ++i) {
    const fs::path bin = at("bins/" + std::to_string(i));
    fs::create_directories(bin);
    write_file(bin / "java", "");
    *places.path += (i ? ":" : "") + bin.string();
    if (i < 64) expected.push_back(bin / "java");
  }
  places.scan_roots = {at("bins")};  // the same files again: the cap is reached first
  EXPECT_EQ(texts(collect_java_candidates(std::nullopt, places)), texts(expected));
}

TEST_F(JavaDetection, DetectionProbesEveryRuntimeOnceAndOrdersTheAnswers) {
  property_java(at("jvm/jdk-21/bin/java"), "21.0.1", "64");
  property_java(at("jvm/jdk-17-32/bin/java"), "17.0.9", "32");
  property_java(at("jvm/jdk-17/bin/java"), "17.0.9", "64");
  banner_java(at("jvm/jre-8/bin/java"), "1.8.0_392");
  write_script(at("jvm/broken/bin/java"), "exit 1\n");
  write_script(at("jvm/hangs/bin/java"), "sleep 600\n");
  fs::create_directories(at("bin"));
  fs::create_symlink(at("jvm/jdk-17/bin/java"), at("bin/java"));

  platform::JavaSearchPlaces places;
  places.path = at("bin").string();
  places.scan_roots = {at("jvm")};
  const auto list = detect_java_installations(at("jvm/jdk-21/bin/java").string(), places, kShortLimits);
  std::vector<std::string> order;
  for (const auto& j : list) order.push_back(j.path + " " + j.version + (j.is64Bit ? " 64" : " 32"));
  EXPECT_EQ(order, (std::vector<std::string>{at("jvm/jdk-21/bin/java").string() + " 21.0.1 64",
                                             at("bin/java").string() + " 17.0.9 64",
                                             at("jvm/jdk-17-32/bin/java").string() + " 17.0.9 32",
                                             at("jvm/jre-8/bin/java").string() + " 1.8.0_392 64"}));
  // Reached twice, run once (a script notes its runs under the name it was started by).
  EXPECT_EQ(runs_of(at("bin/java")).size() + runs_of(at("jvm/jdk-17/bin/java")).size(), 1u);
  EXPECT_EQ(runs_of(at("jvm/jdk-21/bin/java")).size(), 1u);
}

TEST_F(JavaDetection, ConfiguredRuntimeIsUsedWhateverItsMajorAndNeverReplacedByDetection) {
  banner_java(at("jre8/bin/java"), "1.8.0_392");
  property_java(at("jvm/jdk-21/bin/java"), "21.0.1", "64");
  write_script(at("broken/java"), "exit 1\n");
  platform::JavaSearchPlaces places;
  places.scan_roots = {at("jvm")};

  auto configured = choose_java(21, "  " + at("jre8/bin/java").string() + "  ", places);
  ASSERT_TRUE(configured.ok()) << configured.error().display();
  EXPECT_EQ(configured->major, 8u);

  auto broken = choose_java(21, " " + at("broken/java").string() + "\n", places);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), LauncherError::Kind::Message);
  EXPECT_EQ(broken.error().display(),
            "The Java runtime configured in Settings could not be started: " + at("broken/java").string());

  auto detected = choose_java(17, std::string(" \t"), places);
  ASSERT_TRUE(detected.ok()) << detected.error().display();
  EXPECT_EQ(detected->path, at("jvm/jdk-21/bin/java").string());

  auto none = choose_java(17, std::nullopt, platform::JavaSearchPlaces{});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(),
            "No Java runtime was found. Install Java 17 or newer (Eclipse Temurin is a good choice), then press PLAY "
            "again.");
}

// The command as the page calls it: the settings' Java path is tried first
// and the list comes back as JSON records.
TEST_F(JavaDetection, DetectJavaCommandAnswersTheListWithTheSettingsPathFirst) {
  testing::TempHome home;
  property_java(at("custom/java"), "99.0.1", "64");
  fs::create_directories(at("empty"));
  ::setenv("PATH", at("empty").c_str(), 1);
  ::unsetenv("JAVA_HOME");
  Settings settings = settings_default(home.data_root());
  settings.javaPath = at("custom/java").string();
  commands::CommandContext context{testing::shared_test_app_state(settings), AppHandle{}, home.data_root()};

  std::promise<std::pair<bool, std::string>> answered;
  auto answer = answered.get_future();
  Invocation call{"detect_java",
                  InvokePayload::from_json("{}"),
                  Responder([&](bool ok, std::string json) {
                    answered.set_value({ok, std::move(json)});
                  }),
                  {"main", "zl://localhost", true}};
  ASSERT_TRUE(commands::invoke_handler(context, std::move(call)));
  const auto [ok, json] = answer.get();
  ASSERT_TRUE(ok) << json;
  const auto list = nlohmann::ordered_json::parse(json);
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  // Runtimes of this machine may be listed too, but none as new as the fake 99.
  EXPECT_EQ(list.front().dump(),
            nlohmann::ordered_json(
                {{"path", at("custom/java").string()}, {"version", "99.0.1"}, {"major", 99}, {"is64Bit", true}})
                .dump());
  for (const auto& j : list) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "version", "major", "is64Bit"})) << j.dump();
  }
}

// The detection started with the process answers the first command when it
// tried the same path, without probing again; a path changed meanwhile is
// probed afresh, and later commands always are.
TEST_F(JavaDetection, EarlyDetectionAnswersTheFirstCommandForTheSamePathOnly) {
  testing::TempHome home;
  property_java(at("first/java"), "99.0.1", "64");
  property_java(at("second/java"), "98.0.1", "64");
  fs::create_directories(at("empty"));
  ::setenv("PATH", at("empty").c_str(), 1);
  ::unsetenv("JAVA_HOME");
  Settings settings = settings_default(home.data_root());
  settings.javaPath = at("first/java").string();
  const auto state = testing::shared_test_app_state(settings);
  const auto front_path = [](const nlohmann::ordered_json& list) {
    return list.empty() ? std::string() : list.front()["path"].get<std::string>();
  };

  commands::start_early_java_detection(*state, home.data_root());
  state->early_java->list.wait();
  EXPECT_EQ(front_path(commands::detect_java(*state, home.data_root())), at("first/java").string());
  EXPECT_EQ(runs_of(at("first/java")).size(), 1u);
  EXPECT_EQ(front_path(commands::detect_java(*state, home.data_root())), at("first/java").string());
  EXPECT_EQ(runs_of(at("first/java")).size(), 2u);

  commands::start_early_java_detection(*state, home.data_root());
  state->early_java->list.wait();
  {
    std::lock_guard lock(state->settings_mutex);
    state->settings.javaPath = at("second/java").string();
  }
  EXPECT_EQ(front_path(commands::detect_java(*state, home.data_root())), at("second/java").string());
}

}  // namespace
}  // namespace zl::core
