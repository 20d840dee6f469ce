/*
 * Checks the small text and document helpers behind installing a loader: trimming output to its
 * last lines, vetting a version before it goes into a path or an address, building installer
 * addresses, and reading the loader documents. Each test feeds fixed input to one helper, and no
 * state is shared between them.
 */
#include <gtest/gtest.h>

#include "core/install/loader.hpp"

namespace zl::core {
namespace {

TEST(LastLines, KeepsTheLastNonBlankLinesWithoutTrailingSpace) {
  // Blank lines do not count towards the limit, so asking for 2 skips the empty line and gives "b"
  // and "  c". The "\r" goes as trailing space, while leading space stays.
  const std::string text = "a\r\nb  \n\n  c\n";
  EXPECT_EQ(last_lines(text, 2), "b\n  c");
  EXPECT_EQ(last_lines(text, 5), "a\nb\n  c");
  EXPECT_EQ(last_lines("one\ntwo", 1), "two");        // a last line without a line feed counts
  EXPECT_EQ(last_lines(" \n\t\n\u3000\n", 3), "");   // Unicode blanks only
  EXPECT_EQ(last_lines("bad \xff byte\n", 1), "bad \uFFFD byte");
  EXPECT_EQ(last_lines("", 12), "");
}

TEST(LoaderVersionCheck, RefusesWhatCouldLeaveItsFolderOrAddress) {
  for (const char* good : {"47.2.0", "21.1.77", "1.12.2-14.23.5.2860", "0.15.11+build.3", "0.26.0-beta_1"}) {
    EXPECT_TRUE(check_loader_version(LoaderKind::Forge, good).ok()) << good;
  }
  // "1..2" is refused although it is no parent folder by itself, and "%" is refused so that an
  // encoded slash such as %2F cannot pass.
  for (const char* bad : {"", ".", "..", "x/../../y", "1..2", "47.2.0?x=1", "47.2.0#f", "a b", "a\\b", "47%2F1"}) {
    auto checked = check_loader_version(LoaderKind::NeoForge, bad);
    ASSERT_FALSE(checked.ok()) << bad;
    EXPECT_NE(checked.error().display().find("The neoforge loader version"), std::string::npos);
  }
}

TEST(InstallerLocation, FollowsEachRepositoryLayout) {
  Endpoints endpoints;
  // Forge joins game and loader version, "1.20.1-47.2.0", in both folder and file name. NeoForge
  // uses the loader version alone, so the game version passed below appears nowhere in its result.
  const InstallerLocation forge = forge_installer_location(LoaderKind::Forge, endpoints, "1.20.1", "47.2.0");
  EXPECT_EQ(forge.file_name, "forge-1.20.1-47.2.0-installer.jar");
  EXPECT_EQ(forge.url,
            "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  const InstallerLocation neo = forge_installer_location(LoaderKind::NeoForge, endpoints, "1.21.1", "21.1.77");
  EXPECT_EQ(neo.file_name, "neoforge-21.1.77-installer.jar");
  EXPECT_EQ(neo.url, "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar");
  // "+" is encoded like every byte outside the unreserved set.
  EXPECT_EQ(forge_installer_location(LoaderKind::NeoForge, endpoints, "1.21.1", "21.1.0+x").url,
            "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.0%2Bx/neoforge-21.1.0%2Bx-installer.jar");
}

TEST(LauncherProfilesStub, HasTheInstallersExpectedShape) {
  // An exact comparison: key order, two-space indent and the lack of a final line feed all count.
  EXPECT_EQ(launcher_profiles_stub_text(),
            "{\n"
            "  \"authenticationDatabase\": {},\n"
            "  \"clientToken\": \"\",\n"
            "  \"launcherVersion\": {\n"
            "    \"format\": 21,\n"
            "    \"name\": \"Zarvo\",\n"
            "    \"profilesFormat\": 2\n"
            "  },\n"
            "  \"profiles\": {},\n"
            "  \"selectedProfile\": \"\",\n"
            "  \"settings\": {}\n"
            "}");
}

TEST(LoaderDocuments, ReadStrictly) {
  struct Case {
    const char* body;
    const char* error;  // empty: reads
  };
  // Unknown fields such as "other" are skipped and "stable" may be absent, but a missing or
  // repeated version fails, as does text after the closing bracket.
  const Case lists[] = {
      {R"([{"loader":{"version":"0.1","stable":true},"other":1}])", ""},
      {R"([{"loader":{"version":"0.1"}}])", ""},
      {R"([{"intermediary":{}}])", "missing field `loader`"},
      {R"([{"loader":{"stable":true}}])", "missing field `version`"},
      {R"([{"loader":{"version":"0.1","version":"0.2"}}])", "duplicate field `version`"},
      {R"([] x)", "at line 1 column"},
  };
  for (const Case& c : lists) {
    auto list = parse_loader_list(c.body);
    if (*c.error == '\0') {
      EXPECT_TRUE(list.ok()) << c.body;
    } else {
      ASSERT_FALSE(list.ok()) << c.body;
      EXPECT_NE(list.error().description().find(c.error), std::string::npos) << list.error().description();
    }
  }
  auto entry = parse_loader_list(R"([{"loader":{"version":"0.1"}}])");
  ASSERT_TRUE(entry.ok());
  // An absent "stable" reads as false, so such a version is not taken for a stable one.
  EXPECT_FALSE(entry->front().loader.stable);
  auto blank = parse_profile_id(R"({"mainClass":"x"})");
  ASSERT_TRUE(blank.ok());
  // A missing id reads as empty text and is no error, whereas an id of the wrong type is.
  EXPECT_EQ(blank->id, "");
  EXPECT_FALSE(parse_profile_id(R"({"id":5})").ok());
}

}  // namespace
}  // namespace zl::core
