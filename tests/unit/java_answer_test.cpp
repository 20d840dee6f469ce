// What a runtime's answer to -version means: version texts of real vendors,
// the major version, 64-bit builds, the detection order and the choice.
#include "core/install/java.hpp"

#include <gtest/gtest.h>

#include "json/write.hpp"
#include "platform/java_places.hpp"

namespace zl::core {
namespace {

// A case without a version expects no installation at all, and its major and is64 are then
// ignored.
struct AnswerCase {
  const char* what;
  std::string output;  // standard error, a line feed, standard output
  std::optional<std::string> version;
  std::uint32_t major = 0;
  bool is64 = false;
};

// The version comes from a java.version property if there is one, otherwise from the quoted text
// of the banner, which need not be on the first line. In the case with properties before the
// banner, 17.0.9 therefore wins over the quoted 99.0.0. The build counts as 64-bit when the output
// says "64-Bit", unless sun.arch.data.model is given, which then decides: 32 there outweighs a
// 64-Bit banner. A version without a usable major number yields no installation.
TEST(JavaAnswer, VendorTextsGiveTheirVersionMajorAndBuild) {
  const std::vector<AnswerCase> cases = {
      {"Debian OpenJDK 17",
       "openjdk version \"17.0.9\" 2023-10-17\nOpenJDK Runtime Environment (build 17.0.9+9-Debian-1deb12u1)\n"
       "OpenJDK 64-Bit Server VM (build 17.0.9+9-Debian-1deb12u1, mixed mode, sharing)\n\n",
       "17.0.9", 17, true},
      {"Temurin 21",
       "openjdk version \"21.0.1\" 2023-10-17 LTS\nOpenJDK Runtime Environment Temurin-21.0.1+12 (build "
       "21.0.1+12-LTS)\n"
       "OpenJDK 64-Bit Server VM Temurin-21.0.1+12 (build 21.0.1+12-LTS, mixed mode, sharing)\n\n",
       "21.0.1", 21, true},
      {"Oracle 8 banner",
       "java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment (build 1.8.0_392-b08)\n"
       "Java HotSpot(TM) 64-Bit Server VM (build 25.392-b08, mixed mode)\n\n",
       "1.8.0_392", 8, true},
      {"32-bit Java 8 banner",
       "java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment (build 1.8.0_392-b08)\n"
       "Java HotSpot(TM) Client VM (build 25.392-b08, mixed mode)\n\n",
       "1.8.0_392", 8, false},
      {"Zulu 8",
       "openjdk version \"1.8.0_382\"\nOpenJDK Runtime Environment (Zulu 8.72.0.17-CA-macos-aarch64) (build "
       "1.8.0_382-b05)\n"
       "OpenJDK 64-Bit Server VM (Zulu 8.72.0.17-CA-macos-aarch64) (build 25.382-b05, mixed mode)\n\n",
       "1.8.0_382", 8, true},
      {"Corretto 11",
       "openjdk version \"11.0.21\" 2023-10-17 LTS\nOpenJDK Runtime Environment Corretto-11.0.21.9.1 (build "
       "11.0.21+9-LTS)\n"
       "OpenJDK 64-Bit Server VM Corretto-11.0.21.9.1 (build 11.0.21+9-LTS, mixed mode)\n\n",
       "11.0.21", 11, true},
      {"Semeru (OpenJ9)",
       "openjdk version \"11.0.21\" 2023-10-17\nIBM Semeru Runtime Open Edition 11.0.21.0 (build 11.0.21+9)\n"
       "Eclipse OpenJ9 VM 11.0.21.0 (build openj9-0.41.0, JRE 11 Linux amd64-64-Bit Compressed References "
       "20231017_1152 "
       "(JIT enabled, AOT enabled)\n\n",
       "11.0.21", 11, true},
      {"GraalVM",
       "java version \"21.0.1\" 2023-10-17\nJava(TM) SE Runtime Environment Oracle GraalVM 21.0.1+12.1 (build "
       "21.0.1+12-jvmci-23.1-b19)\n"
       "Java HotSpot(TM) 64-Bit Server VM Oracle GraalVM 21.0.1+12.1 (build 21.0.1+12-jvmci-23.1-b19, mixed mode, "
       "sharing)\n\n",
       "21.0.1", 21, true},
      {"early access",
       "openjdk version \"23-ea\" 2024-09-17\nOpenJDK Runtime Environment (build 23-ea+20-1623)\n"
       "OpenJDK 64-Bit Server VM (build 23-ea+20-1623, mixed mode, sharing)\n\n",
       "23-ea", 23, true},
      {"plain major with a build number", "openjdk version \"25+36\"\n\n", "25+36", 25, false},
      {"a tool option line before the banner",
       "Picked up _JAVA_OPTIONS: -Dawt.useSystemAAFontSettings=on\nopenjdk version \"17.0.9\" 2023-10-17\n"
       "OpenJDK 64-Bit Server VM (build 17.0.9+9, mixed mode)\n\n",
       "17.0.9", 17, true},
      {"properties before the banner",
       "Property settings:\n    java.specification.version = 17\n    java.vendor = Debian\n"
       "    java.version = 17.0.9\n    java.version.date = 2023-10-17\n    sun.arch.data.model = 64\n\n"
       "openjdk version \"99.0.0\" 2023-10-17\n\n",
       "17.0.9", 17, true},
      {"data model 32 outweighs a 64-Bit banner",
       "    java.version = 1.8.0_392\n    sun.arch.data.model = 32\njava version \"1.8.0_392\"\n"
       "Java HotSpot(TM) 64-Bit Server VM (build 25.392-b08, mixed mode)\n\n",
       "1.8.0_392", 8, false},
      {"blanks inside the quotes are trimmed", "java version \" 17.0.2 \"\n\n", "17.0.2", 17, false},
      {"version 1 alone", "java version \"1\"\n\n", std::nullopt},
      {"early access before the number", "openjdk version \"ea-17\"\n\n", std::nullopt},
      {"empty quotes", "java version \"\"\n\n", std::nullopt},
      {"no closing quote", "java version \"17.0.2\n\n", std::nullopt},
      {"no version at all", "Error: Could not create the Java Virtual Machine.\n\n", std::nullopt},
      {"major beyond 32 bits", "openjdk version \"4294967296.0\"\n\n", std::nullopt},
  };
  for (const AnswerCase& c : cases) {
    const auto found = installation_from_output("/opt/jdk/bin/java", c.output);
    if (!c.version) {
      // The streamed part is evaluated only when the expectation fails, that is when found holds a
      // value, so the dereference cannot meet an empty result.
      EXPECT_FALSE(found) << c.what << ": " << found->version;
      continue;
    }
    // This has to be an ASSERT, because the checks below dereference found.
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(found->version, *c.version) << c.what;
    EXPECT_EQ(found->major, c.major) << c.what;
    EXPECT_EQ(found->is64Bit, c.is64) << c.what;
    EXPECT_EQ(found->path, "/opt/jdk/bin/java") << c.what;
  }
}

// The major is the leading run of digits, and whatever follows it, such as "-ea" or "+36", is
// ignored. A leading 1 is the old numbering, where the second number counts: "1.8.0_392" gives 8,
// while "1", "1." and "1.x" give nothing. The number must fit 32 bits, so 4294967295 is the last
// one accepted.
TEST(JavaAnswer, MajorVersions) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"17.0.2", 17},
      {"21-ea", 21},
      {"25+36", 25},
      {"1.8.0_392", 8},
      {"1.8", 8},
      {"21", 21},
      {"1.7.0-ea", 7},
      {"1.8+x", 8},
      {"1", std::nullopt},
      {"1.", std::nullopt},
      {"1.x", std::nullopt},
      {"ea-17", std::nullopt},
      {"", std::nullopt},
      {"+17", std::nullopt},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
  };
  for (const auto& [version, major] : cases) EXPECT_EQ(java_major_version(version), major) << version;
}

// A key has to match as a whole and be followed by an equals sign, with blanks or tabs allowed
// around both key and value. In the sample the date line is a longer key and the second line has
// an empty value, so both are passed over. The third line gives 17.0.2, and the later 18 is not
// reached because the first usable line wins.
TEST(JavaAnswer, PropertiesAreWholeKeysWithANonEmptyValue) {
  const std::string output =
      "java.version.date = 2022-01-18\n  java.version   =  \n java.version\t=\t17.0.2 \njava.version = 18\n";
  EXPECT_EQ(read_java_property(output, "java.version"), "17.0.2");
  EXPECT_EQ(read_java_property(output, "java.version.date"), "2022-01-18");
  EXPECT_EQ(read_java_property("java.versions = 3\njava.version: 4\n", "java.version"), std::nullopt);
  EXPECT_EQ(read_java_property("", "java.version"), std::nullopt);
}

TEST(JavaAnswer, JsonFormHasTheFourKeysInOrder) {
  const JavaInstallation j{"/usr/bin/java", "17.0.9", 17, true};
  // The comparison is on text, so renaming or reordering the described fields fails here even if
  // the values are right.
  EXPECT_EQ(json::to_compact_text(j), R"({"path":"/usr/bin/java","version":"17.0.9","major":17,"is64Bit":true})");
}

// Builds a list entry whose version text is simply the major number, since the tests below tell
// entries apart by path.
JavaInstallation java(std::string path, std::uint32_t major, bool is64) {
  return {std::move(path), std::to_string(major), major, is64};
}

// The paths are chosen to pull against the stronger keys. "/z" comes before "/a" because both are
// 21 and only "/z" is 64-bit; "/a17" and "/b" tie on major and build, so the path decides; "/x" is
// 64-bit but comes last with major 8.
TEST(JavaChoice, DetectionOrderIsMajorDescendingThen64BitThenPath) {
  std::vector<JavaInstallation> list = {java("/b", 17, true),   java("/c", 17, false), java("/a", 21, false),
                                        java("/a17", 17, true), java("/z", 21, true),  java("/x", 8, true)};
  sort_java_installations(list);
  std::vector<std::string> order;
  for (const auto& j : list) order.push_back(j.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/z", "/a", "/a17", "/b", "/c", "/x"}));
}

// Entries below the required major are set aside first. Among the rest a 64-bit build is
// preferred, then the lowest major: for 17, a 64-bit 21 beats a 32-bit 17, but a 64-bit 17 beats
// both. If nothing is new enough, there is still an answer, taken from the best of the older ones,
// and only an empty list gives none.
TEST(JavaChoice, LowestSuitableMajorPreferring64BitElseTheBestThereIs) {
  struct Case {
    const char* what;
    std::vector<JavaInstallation> list;
    // An empty requirement is treated as 8, so a 32-bit 8 is chosen over a 64-bit 7.
    std::optional<std::uint32_t> required;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"64-bit 17 for 17", {java("/21", 21, true), java("/17-32", 17, false), java("/17", 17, true)}, 17, "/17"},
      {"no 64-bit build: lowest suitable", {java("/21-32", 21, false), java("/17-32", 17, false)}, 17, "/17-32"},
      {"a 64-bit newer one beats an older 32-bit one", {java("/21", 21, true), java("/17-32", 17, false)}, 17, "/21"},
      {"none new enough: the newest", {java("/17", 17, true), java("/11", 11, true)}, 21, "/17"},
      {"none new enough: 64-bit counts more", {java("/17-32", 17, false), java("/17", 17, true)}, 21, "/17"},
      {"none new enough: among equals the last", {java("/a", 11, true), java("/b", 11, true)}, 21, "/b"},
      {"no requirement means 8", {java("/8", 8, true)}, std::nullopt, "/8"},
      {"no requirement skips older ones", {java("/8", 8, false), java("/7", 7, true)}, std::nullopt, "/8"},
  };
  // The lists are passed in the order written, without sorting them first. That order matters for
  // exact ties among runtimes that are too old, where the last entry is taken.
  for (const Case& c : cases) {
    auto chosen = pick_java(c.list, c.required);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(chosen->path, c.chosen) << c.what;
  }
  // With no runtime to fall back on, the result is empty, so callers have to check it before use.
  EXPECT_FALSE(pick_java({}, 17));
}

// Both functions take the user-specific folder as an argument and leave its entry out when it is
// absent. On macOS that drops the fifth root and keeps the four fixed ones; on Linux only the
// system folder remains. The vectors are compared with their order, so moving a root fails the
// test as well.
TEST(JavaPlaces, EachPlatformHasItsOwnFolders) {
  EXPECT_EQ(platform::macos_java_roots(std::filesystem::path("/Users/p")),
            (std::vector<std::filesystem::path>{"/Library/Java/JavaVirtualMachines",
                                                "/System/Library/Java/JavaVirtualMachines", "/opt/homebrew/opt",
                                                "/usr/local/opt", "/Users/p/Library/Java/JavaVirtualMachines"}));
  EXPECT_EQ(platform::macos_java_roots(std::nullopt).size(), 4u);
  // The argument is the folder that contains "runtime", not a home folder as in the macOS
  // function. The blank in the path has to pass through unchanged.
  EXPECT_EQ(platform::linux_java_roots(std::filesystem::path("/home/p/Library/Application Support/Zarvo")),
            (std::vector<std::filesystem::path>{"/usr/lib/jvm", "/home/p/Library/Application Support/Zarvo/runtime"}));
  EXPECT_EQ(platform::linux_java_roots(std::nullopt), (std::vector<std::filesystem::path>{"/usr/lib/jvm"}));
}

}  // namespace
}  // namespace zl::core
