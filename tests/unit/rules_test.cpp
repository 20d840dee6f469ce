/*
 * Checks evaluate_rules on short JSON rule lists, which go through the program's own record reader
 * before they are judged. The first table judges each list for a Linux and a macOS host, and shows
 * that an empty list allows while a non-empty list with no applying rule refuses. The later tests
 * hold the host's name out of the way and vary one condition: the version pattern, then the
 * features. Their lists hold a single allow rule in the tables, so the answer there is simply
 * whether that rule applied.
 */
#include "core/install/rules.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace zl::core {
namespace {

// A text that does not parse marks the test as failed and gives an empty list, so the remaining
// rows still run. An empty list allows, so a row that expects true can look right after such a
// failure.
std::vector<Rule> rules(const char* text) {
  auto parsed = json::read<std::vector<Rule>>(text);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().display());
  return parsed.ok() ? *parsed : std::vector<Rule>{};
}

// Built per test: the identities are not ready during static initialisation.
RuleHost linux_host() { return {os::linux_identity(), "6.1.0-18-amd64"}; }
// The default serves the tests where the version plays no part; the version test passes its own
// string, of any shape.
RuleHost mac_host(std::string version = "14.4.1") { return {os::macos_identity(), std::move(version)}; }

// Both hosts answer to the same architecture words, so their columns differ only where a rule
// names a system. With allow followed by disallow for osx, Linux skips the second rule and stays
// at true, while macOS takes it and ends at false. A rule with no action at all, as in [{}],
// allows, but an empty action disallows.
TEST(RulesTest, DecisionsOnBothPlatforms) {
  struct Case {
    const char* rules;
    bool linux_result;
    bool mac_result;
  };
  const Case cases[] = {
      {"[]", true, true},
      {R"([{}])", true, true},
      // The last rule that applies decides.
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false, true},
      {R"([{"action":"disallow","os":{"name":"windows"}},{"action":"allow"}])", true, true},
      // Nothing applies: no.
      {R"([{"action":"allow","os":{"name":"windows"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"linux"}}])", true, false},
      // Names match exactly.
      {R"([{"action":"allow","os":{"name":"Linux"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"macos"}}])", false, false},
      // The action compares without ASCII case; any other word disallows.
      {R"([{"action":"ALLOW"}])", true, true},
      {R"([{"action":"Allow","os":{"name":"linux"}}])", true, false},
      {R"([{"action":"allow"},{"action":"deny"}])", false, false},
      {R"([{"action":""}])", false, false},
      // Architecture, without case.
      {R"([{"action":"allow","os":{"arch":"X86_64"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"amd64"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"x64"}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"arm64"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"arch":"x86"}}])", true, true},
      // Every part of an os record must hold.
      {R"([{"action":"allow","os":{"name":"osx","arch":"x86_64"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"osx","arch":"arm64"}}])", false, false},
  };
  for (const auto& c : cases) {
    const auto list = rules(c.rules);
    EXPECT_EQ(evaluate_rules(list, {}, linux_host()), c.linux_result) << c.rules;
    EXPECT_EQ(evaluate_rules(list, {}, mac_host()), c.mac_result) << c.rules;
  }
}

// What is left of the pattern must begin the version; a closing $ does not pin the end, so ^14$
// accepts 14.4.1. The pattern for 10.15. refuses 10.150.1, which has a 0 where the dot must stand.
TEST(RulesTest, VersionPatternIsAnAnchoredPrefix) {
  struct Case {
    const char* pattern;
    const char* version;
    bool applies;
  };
  const Case cases[] = {
      {R"(^10\\.15\\.)", "10.15.7", true},
      {R"(^10\\.15\\.)", "14.4.1", false},
      {R"(^10\\.15\\.)", "10.150.1", false},
      {R"(^10\\.5\\.\\d$)", "10.5.8", false},  // no other pattern syntax: "\d" is literal
      {"^14$", "14.4.1", true},
      {"14.4", "14.4.1", true},
      {"^$", "14.4.1", true},  // nothing left to test
      {"", "6.1.0-18-amd64", true},
      {R"(^6\\.1\\.)", "6.1.0-18-amd64", true},
      {R"(^10\\.)", "6.1.0-18-amd64", false},
  };
  for (const auto& c : cases) {
    // The pattern goes into the JSON text as it is, so a doubled backslash in the table is a JSON
    // escape and reaches the rule as one.
    const auto list = rules((std::string(R"([{"action":"allow","os":{"version":")") + c.pattern + "\"}}]").c_str());
    const RuleHost host = mac_host(c.version);
    EXPECT_EQ(evaluate_rules(list, {}, host), c.applies) << c.pattern << " on " << c.version;
  }
  // The vendor's old rule that keeps a library off macOS 10.5.
  const auto list = rules(R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx","version":"^10\\.5\\."}}])");
  // 10.15.7 does not begin with 10.5. and so the earlier allow stands.
  EXPECT_TRUE(evaluate_rules(list, {}, mac_host("10.15.7")));
  EXPECT_FALSE(evaluate_rules(list, {}, mac_host("10.5.8")));
  EXPECT_TRUE(evaluate_rules(list, {}, linux_host()));
}

// A feature the set does not hold counts as off. A true in the rule needs it on and a false needs
// it off, and all must agree: with a and b both on, the rule wanting a but not b does not apply.
TEST(RulesTest, FeaturesWantedOnlyWhenTrue) {
  struct Case {
    const char* features;
    FeatureSet set;
    bool applies;
  };
  const Case cases[] = {
      {R"({"is_demo_user":true})", {}, false},
      {R"({"is_demo_user":true})", {{"is_demo_user", true}}, true},
      {R"({"is_demo_user":false})", {}, true},
      {R"({"is_demo_user":false})", {{"is_demo_user", true}}, false},
      {R"({"has_custom_resolution":"yes"})", {}, true},  // not a bool: not wanted
      {R"({"has_custom_resolution":1})", {}, true},
      {R"({"a":true,"b":false})", {{"a", true}}, true},
      {R"({"a":true,"b":false})", {{"a", true}, {"b", true}}, false},
      {R"({})", {}, true},
  };
  for (const auto& c : cases) {
    const auto list = rules((std::string(R"([{"action":"allow","features":)") + c.features + "}]").c_str());
    EXPECT_EQ(evaluate_rules(list, c.set, linux_host()), c.applies) << c.features;
  }
}

}  // namespace
}  // namespace zl::core
