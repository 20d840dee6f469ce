#include "platform/web_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>

#include "support/temp_dir.hpp"

namespace zl::platform {
namespace {

namespace fs = std::filesystem;

using zl::testing::read_file;
using zl::testing::write_file;

struct ConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

ConfigPtr load_config(const fs::path& file, bool with_fonts) {
  ConfigPtr config(FcConfigCreate());
  if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)) return nullptr;
  if (with_fonts && !FcConfigBuildFonts(config.get())) return nullptr;
  return config;
}

PatternPtr substituted(FcConfig* config, const std::string& name) {
  PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

std::vector<std::string> families_of(FcPattern* pattern) {
  std::vector<std::string> out;
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    out.emplace_back(reinterpret_cast<const char*>(value));
  }
  return out;
}

std::string matched_file(FcConfig* config, const std::string& name) {
  PatternPtr pattern = substituted(config, name);
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(file);
}

// True when asking for `family` ends on a font WebKit takes as that family:
// its own, or one the set-up binds to it firmly (Helvetica to its metric twin).
bool resolves(FcConfig* config, const std::string& family) {
  PatternPtr pattern = substituted(config, family);
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  FcChar8* found = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &found) != FcResultMatch) return false;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (binding == FcValueBindingWeak) break;
    if (value.type == FcTypeString && std::string(reinterpret_cast<const char*>(value.u.s)) ==
                                          reinterpret_cast<const char*>(found)) {
      return true;
    }
  }
  return false;
}

TEST(WebFontsTest, TheAliasFollowsTheStylesheetsBodyStack) {
  const std::string css = read_file(fs::path(ZL_SOURCE_DIR) / "frontend/src/styles/launcher.css");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(css, m, std::regex(R"(body\s*\{[^}]*?font-family:\s*([^;]+);)")));
  std::vector<std::string> css_stack;
  std::stringstream list(m[1].str());
  for (std::string item; std::getline(list, item, ',');) {
    item = std::regex_replace(item, std::regex(R"(^\s+|\s+$|')"), "");
    css_stack.push_back(item);
  }
  std::vector<std::string> expected = page_font_stack();
  expected.push_back("sans-serif");
  EXPECT_EQ(css_stack, expected);
}

TEST(WebFontsTest, OnlyASystemSetUpThatCanBeIncludedAsIsIsChosen) {
  zl::testing::TempDir dir;
  const fs::path defaults = dir.path() / "etc-fonts";
  fs::create_directories(defaults);
  write_file(defaults / "fonts.conf", "<fontconfig/>");
  const fs::path own = dir.path() / "own & <odd> 'name'.conf";
  write_file(own, "<fontconfig/>");
  const std::string control = (dir.path() / "line\nbreak.conf").string();
  write_file(control, "<fontconfig/>");
  const std::string invalid = (dir.path() / "bad\xff.conf").string();
  write_file(invalid, "<fontconfig/>");

  struct Case {
    const char* file;
    const char* path;
    fs::path folder;
    std::optional<fs::path> chosen;
  };
  const Case cases[] = {
      {nullptr, nullptr, defaults, defaults / "fonts.conf"},
      {"", "", defaults, defaults / "fonts.conf"},           // empty is unset
      {own.c_str(), nullptr, defaults, own},                 // the player's own file, whatever its name
      {own.c_str(), "/elsewhere", defaults, own},            // a file named outright wins over the path
      {"fonts.conf", nullptr, defaults, std::nullopt},       // looked up along a search path
      {nullptr, "/elsewhere", defaults, std::nullopt},       // a search path of the player's own
      {nullptr, nullptr, dir.path() / "none", std::nullopt},  // no system set-up at all
      {control.c_str(), nullptr, defaults, std::nullopt},
      {invalid.c_str(), nullptr, defaults, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_font_config(c.file, c.path, c.folder), c.chosen)
        << (c.file ? c.file : "(unset)") << " / " << (c.path ? c.path : "(unset)");
  }
}

// Through fontconfig itself: the set-up parses, includes the system's file
// (whose aliases then apply to the families added), and asking for the
// stack's first family lists the rest in the stack's order.
TEST(WebFontsTest, FontconfigReadsTheStackInItsOrderAfterTheSystemsRules) {
  zl::testing::TempDir dir;
  const fs::path system = dir.path() / "system & co" / "fonts.conf";
  fs::create_directories(system.parent_path());
  write_file(system,
             "<?xml version=\"1.0\"?>\n<fontconfig>\n"
             "  <alias binding=\"same\"><family>Helvetica</family><accept><family>Helvetica Twin</family></accept></alias>\n"
             "</fontconfig>\n");
  const fs::path ours = dir.path() / kWebFontsFileName;
  write_file(ours, web_font_config(system));

  ConfigPtr config = load_config(ours, false);
  ASSERT_TRUE(config) << read_file(ours);
  const std::vector<std::string> families = families_of(substituted(config.get(), "Inter").get());
  const std::vector<std::string> expected{"Inter",     "system-ui", "-apple-system", "Segoe UI", "Roboto",
                                          "Helvetica", "Helvetica Twin", "Arial"};
  ASSERT_GE(families.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(families.begin(), families.begin() + expected.size()), expected);
  // Nothing else is renamed.
  EXPECT_EQ(families_of(substituted(config.get(), "Roboto").get()).front(), "Roboto");
}

// On this machine's real fonts: where none of the stack's first families is
// installed, the first lookup finds the very file the walk ends on today.
TEST(WebFontsTest, TheFirstFamilyFindsTheFontTheStackWouldEndOn) {
  const auto system = system_font_config(nullptr, nullptr);
  if (!system) GTEST_SKIP() << "no system fontconfig set-up";
  zl::testing::TempDir dir;
  const fs::path ours = dir.path() / kWebFontsFileName;
  write_file(ours, web_font_config(*system));
  ConfigPtr plain = load_config(*system, true);
  ConfigPtr mapped = load_config(ours, true);
  ASSERT_TRUE(plain && mapped);

  const auto& stack = page_font_stack();
  std::string ends_on;
  for (const auto& family : stack) {
    if (resolves(plain.get(), family)) {
      ends_on = family;
      break;
    }
  }
  if (ends_on.empty() || ends_on == "Inter") GTEST_SKIP() << "the stack's first family is installed, or none is";
  for (const char* style : {"", ":weight=200", ":weight=80:slant=100"}) {
    EXPECT_EQ(matched_file(mapped.get(), std::string("Inter") + style),
              matched_file(plain.get(), ends_on + style))
        << ends_on << style;
  }
}

ProcessEnvironment started_with(const std::optional<std::string>& fontconfig_file) {
  std::vector<std::string> entries{"HOME=/home/p"};
  if (fontconfig_file) entries.push_back("FONTCONFIG_FILE=" + *fontconfig_file);
  return ProcessEnvironment(entries);
}

TEST(WebFontsTest, TheSetUpIsWrittenOnceAndNamedForTheWindow) {
  if (!system_font_config(nullptr, nullptr)) GTEST_SKIP() << "no system fontconfig set-up";
  zl::testing::TempDir dir;
  const fs::path file = dir.path() / kWebFontsFileName;

  ASSERT_TRUE(use_web_font_config(dir.path(), started_with(std::nullopt)).ok());
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), file.string());
  const std::string written = read_file(file);
  EXPECT_EQ(written, web_font_config(*system_font_config(nullptr, nullptr)));
  const auto stamp = fs::last_write_time(file);

  // The next start: the file is not rewritten.
  fs::last_write_time(file, stamp - std::chrono::hours(1));
  ASSERT_TRUE(use_web_font_config(dir.path(), started_with(std::nullopt)).ok());
  EXPECT_EQ(read_file(file), written);
  EXPECT_EQ(fs::last_write_time(file), stamp - std::chrono::hours(1));

  // The player's own set-up is read from the environment the launcher was
  // started with, not from this process's (which now names the file above).
  const fs::path players = dir.path() / "serif.conf";
  write_file(players, "<fontconfig/>");
  ASSERT_TRUE(use_web_font_config(dir.path(), started_with(players.string())).ok());
  EXPECT_EQ(read_file(file), web_font_config(players));
  unsetenv("FONTCONFIG_FILE");
}

// An environment that names this very file, however its path is spelt (an
// older launcher's restart), counts as no setting of the player's: the file
// never includes itself, and fontconfig still finds the machine's fonts.
TEST(WebFontsTest, TheFileIsRecognisedHoweverItsPathIsSpelt) {
  const auto system = system_font_config(nullptr, nullptr);
  if (!system) GTEST_SKIP() << "no system fontconfig set-up";
  zl::testing::TempDir dir;
  const fs::path cache = dir.path() / "cache";
  fs::create_directories(cache);
  fs::create_directories(dir.path() / "elsewhere");
  const fs::path file = cache / kWebFontsFileName;
  ASSERT_TRUE(use_web_font_config(cache, started_with(std::nullopt)).ok());
  fs::create_symlink(file, dir.path() / "elsewhere" / "link.conf");
  fs::create_hard_link(file, dir.path() / "elsewhere" / "second-name.conf");

  const fs::path spellings[] = {
      file,
      cache / "." / kWebFontsFileName,
      dir.path() / "elsewhere" / ".." / "cache" / kWebFontsFileName,
      dir.path() / "elsewhere" / "link.conf",
      dir.path() / "elsewhere" / "second-name.conf",
  };
  for (const fs::path& spelling : spellings) {
    ASSERT_TRUE(use_web_font_config(cache, started_with(spelling.string())).ok()) << spelling;
    EXPECT_EQ(read_file(file), web_font_config(*system)) << spelling;
    ConfigPtr config = load_config(file, true);
    ASSERT_TRUE(config) << spelling;
    const FcFontSet* fonts = FcConfigGetFonts(config.get(), FcSetSystem);
    EXPECT_TRUE(fonts && fonts->nfont > 0) << spelling;
  }
  unsetenv("FONTCONFIG_FILE");
}

// What the launcher's programs get: the launcher's own file, however it is
// named (present or not yet written), is left out; a player's file stays, and
// so does everything else, in order.
TEST(WebFontsTest, ProgramsNeverGetTheLaunchersOwnFileButKeepThePlayers) {
  zl::testing::TempDir dir;
  const fs::path cache = dir.path() / "cache";
  const fs::path gone = dir.path() / "gone";  // a data folder whose file is not there (yet)
  fs::create_directories(cache);
  fs::create_directories(gone);
  fs::create_directories(dir.path() / "elsewhere");
  const fs::path file = cache / kWebFontsFileName;
  write_file(file, "<fontconfig/>");
  fs::create_symlink(file, dir.path() / "elsewhere" / "link.conf");
  fs::create_hard_link(file, dir.path() / "elsewhere" / "second-name.conf");
  const fs::path players = dir.path() / "elsewhere" / "serif.conf";
  write_file(players, "<fontconfig/>");

  struct Case {
    fs::path folder;
    std::optional<std::string> named;
    bool kept;
  };
  const Case cases[] = {
      {cache, std::nullopt, false},
      {cache, file.string(), false},
      {cache, (cache / "." / kWebFontsFileName).string(), false},
      {cache, (dir.path() / "elsewhere" / ".." / "cache" / kWebFontsFileName).string(), false},
      {cache, (dir.path() / "elsewhere" / "link.conf").string(), false},
      {cache, (dir.path() / "elsewhere" / "second-name.conf").string(), false},
      {gone, (gone / kWebFontsFileName).string(), false},
      {gone, (dir.path() / "elsewhere" / ".." / "gone" / kWebFontsFileName).string(), false},
      {cache, players.string(), true},
      {gone, file.string(), true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries{"HOME=/home/p"};
    if (c.named) entries.push_back("FONTCONFIG_FILE=" + *c.named);
    entries.push_back("PATH=/usr/bin");
    const ProcessEnvironment given = without_web_font_config(ProcessEnvironment(entries), c.folder);
    if (!c.kept) entries.erase(std::remove_if(entries.begin(), entries.end(),
                                              [](const std::string& e) { return e.starts_with("FONTCONFIG_FILE="); }),
                               entries.end());
    EXPECT_EQ(given.entries(), entries) << c.named.value_or("unset") << " in " << c.folder;
  }
}

}  // namespace
}  // namespace zl::platform
