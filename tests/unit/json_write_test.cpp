/*
 * Pins the exact text the JSON writer produces for records, and checks that reading that text
 * gives back what was written. Small local types pair their fields with JSON names through
 * `describe_json`, and the same descriptions serve the writers and `json::read`. The tests fill a
 * record, write it in pretty or compact form and compare strings, then feed written text back to
 * the reader. Version records take the same round trip through their own parser.
 */
#include "json/write.hpp"

#include <gtest/gtest.h>

#include "core/install/version_json.hpp"

namespace zl::test_records {

enum class Style { Glass, Pixel };
// The parameter only carries a type. `Style` is a template argument of `json::Tag`, so
// argument-dependent lookup searches this namespace, which is why the overload sits beside its
// type.
constexpr auto describe_json(json::Tag<Style>) {
  using namespace json;
  return keywords<Style>("enum Style", keyword("glass", Style::Glass), keyword("pixel", Style::Pixel));
}

struct Build {
  std::string id;
  std::optional<std::string> loader_version;
};
constexpr auto describe_json(json::Tag<Build>) {
  using namespace json;
  return record<Build>("struct Build", required("id", &Build::id), optional("loaderVersion", &Build::loader_version));
}

// Declared out of alphabetical order, as a settings file is.
struct Prefs {
  std::string client_dir;
  uint32_t ram_mb = 4096;
  std::optional<std::string> java_path;
  float accent_hue = 262.0f;
  float accent_sat = 0.1f;
  Style style = Style::Glass;
  std::vector<Build> builds;
  // A std::map iterates by key, so the counts are written sorted whatever the order of insertion.
  std::map<std::string, uint64_t> counts;
  bool halloween = true;
};
constexpr auto describe_json(json::Tag<Prefs>) {
  using namespace json;
  // The order of these entries is the order of the keys in the expected texts, so moving one
  // breaks the string comparisons below.
  return record<Prefs>("struct Prefs",
                       defaulted("clientDir", &Prefs::client_dir),
                       defaulted("ramMb", &Prefs::ram_mb),
                       optional("javaPath", &Prefs::java_path),
                       defaulted("accentHue", &Prefs::accent_hue),
                       defaulted("accentSat", &Prefs::accent_sat),
                       defaulted("style", &Prefs::style),
                       defaulted("builds", &Prefs::builds),
                       defaulted("counts", &Prefs::counts),
                       defaulted("halloween", &Prefs::halloween));
}

}  // namespace zl::test_records

namespace zl {
namespace {

using test_records::Build;
using test_records::Prefs;
using test_records::Style;

TEST(JsonWriteTest, PrettyAndCompactInDeclaredOrder) {
  Prefs prefs;
  prefs.client_dir = "/home/p/Library/Application Support/Zarvo/client";
  // Whole floats keep a decimal point (262.0), 0.1f appears as 0.1 and not as its longer double
  // expansion, slashes stay bare, empty containers close on the same line, and no newline follows
  // the last brace.
  EXPECT_EQ(json::to_pretty_text(prefs),
            "{\n"
            "  \"clientDir\": \"/home/p/Library/Application Support/Zarvo/client\",\n"
            "  \"ramMb\": 4096,\n"
            "  \"javaPath\": null,\n"
            "  \"accentHue\": 262.0,\n"
            "  \"accentSat\": 0.1,\n"
            "  \"style\": \"glass\",\n"
            "  \"builds\": [],\n"
            "  \"counts\": {},\n"
            "  \"halloween\": true\n"
            "}");

  prefs.java_path = "/usr/bin/java";
  prefs.accent_hue = 330.5f;
  prefs.style = Style::Pixel;
  prefs.builds = {{"b1", std::nullopt}, {"b2", "0.15.3"}};
  // The first value is 2^64 - 1, the largest uint64_t. A double cannot hold it, so its digits
  // survive only if integers are never routed through floating point.
  prefs.counts = {{"z", 18446744073709551615u}, {"a", 1}};
  EXPECT_EQ(json::to_compact_text(prefs),
            R"({"clientDir":"/home/p/Library/Application Support/Zarvo/client","ramMb":4096,)"
            R"("javaPath":"/usr/bin/java","accentHue":330.5,"accentSat":0.1,"style":"pixel",)"
            R"("builds":[{"id":"b1","loaderVersion":null},{"id":"b2","loaderVersion":"0.15.3"}],)"
            R"("counts":{"a":1,"z":18446744073709551615},"halloween":true})");
  // Nested records get four blanks.
  EXPECT_NE(json::to_pretty_text(prefs).find("\n    {\n      \"id\": \"b1\",\n"), std::string::npos);
}

TEST(JsonWriteTest, TextsAreEscapedOnlyWhereJsonNeedsIt) {
  // Valid multi-byte UTF-8 passes through unchanged, while the quote, the backslash and the
  // control characters are escaped. The byte 0xFF cannot occur in UTF-8, so the expected text has
  // U+FFFD (EF BF BD) in its place.
  Build b{"\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBA\xD0\xB0 \"1\"\\\n\x01", "bad\xFF"};
  EXPECT_EQ(json::to_compact_text(b),
            "{\"id\":\"\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBA\xD0\xB0 \\\"1\\\"\\\\\\n\\u0001\","
            "\"loaderVersion\":\"bad\xEF\xBF\xBD\"}");
}

TEST(JsonWriteTest, WrittenRecordsReadBackTheSame) {
  Prefs prefs;
  prefs.accent_hue = 1.0f / 3.0f;
  prefs.builds = {{"b", "1"}};
  Result<Prefs> back = json::read<Prefs>(json::to_pretty_text(prefs));
  // An ASSERT leaves the test at once, so `back` is not dereferenced below when the read failed.
  ASSERT_TRUE(back.ok()) << back.error().description();
  EXPECT_EQ(back->accent_hue, prefs.accent_hue);  // the shortest form reads back as the same float
  // `Prefs` has no equality operator, so comparing the two texts covers the remaining fields.
  EXPECT_EQ(json::to_compact_text(*back), json::to_compact_text(prefs));

  // The version records, argument forms included.
  const char* version = R"({"id": "x", "arguments": {"game": ["--a", {"rules": [{"os": {"name": "osx"},
      "features": {"f": "yes"}}], "value": ["--b", "c"]}], "jvm": [{"value": "-Dd"}]},
      "libraries": [{"name": "g:a:1", "natives": {"linux": "n"}, "rules": [{}]}]})";
  Result<core::VersionJson> v = core::parse_version_json(version);
  ASSERT_TRUE(v.ok());
  std::string written = json::to_compact_text(*v);
  Result<core::VersionJson> again = core::parse_version_json(written);
  ASSERT_TRUE(again.ok()) << again.error().description();
  // The written text is compared with its own rewrite, not with the source, because the first pass
  // fills in what the source left out: the rule without an action comes out as "allow" and the
  // missing os version as null.
  EXPECT_EQ(json::to_compact_text(*again), written);
  EXPECT_NE(written.find(R"("game":["--a",{"rules":[{"action":"allow","os":{"name":"osx","version":null,)"),
            std::string::npos);
}

}  // namespace
}  // namespace zl
