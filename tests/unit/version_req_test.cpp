/*
 * Checks how versions are parsed, ordered and matched against requirement texts, by calling
 * version_matches, parse_version and compare_versions on literal input. Matching has three
 * answers, so a text that cannot be read is kept apart from one that is read and fails. The
 * ordering and parsing tests look at the lower steps by themselves: a text is parsed first, and
 * only parsed values are compared. The tests share no state and can run in any order.
 */
#include "core/modver/version_req.hpp"

#include <gtest/gtest.h>

namespace zl::core::modver {
namespace {

using R = RequirementResult;

TEST(VersionRequirementsTest, AnswersTheThreeWays) {
  struct Case {
    std::string version;
    std::vector<std::string> requirements;
    R want;
  };
  // The strings of one list are alternatives, while the tokens inside one string must all hold. So
  // 1.20.1 fails ">=1.21 <1.22" as a single string, but passes the same two tokens given as two
  // strings, because "<1.22" holds by itself.
  const Case cases[] = {
      {"1.20.1", {}, R::Match},
      {"1.20.1", {""}, R::Match},
      {"1.20.1", {"   "}, R::Match},
      {"1.20.1", {">=1.20", "<1.21"}, R::Match},
      {"1.20.1", {">=1.20 <1.21"}, R::Match},
      {"1.20.1", {">=1.21 <1.22"}, R::NoMatch},
      {"1.20.1", {">=1.21", "<1.22"}, R::Match},
      {"1.20.4", {"1.20.x"}, R::Match},
      {"1.20", {"1.20.x"}, R::Match},
      {"1.19.2", {"1.20.x"}, R::NoMatch},
      {"1.20.4", {">=1.21.x"}, R::NoMatch},  // the operator plays no part beside a wildcard
      {"1.20.4", {"1.20.X"}, R::Match},
      {"1.20.4", {"1.*"}, R::Match},
      {"1.20.4", {"x"}, R::Undecided},
      {"1.20.4", {">=*"}, R::Undecided},
      {"1.20.1", {"*"}, R::Match},
      {"", {"*"}, R::Undecided},
      {"v1", {"*"}, R::Undecided},
      {"1.20.5-rc.1", {">=1.20.5"}, R::NoMatch},
      {"1.20.5-rc.1", {">=1.20.5-"}, R::NoMatch},
      {"1.20.5-rc.1", {">=1.20.5-rc.1"}, R::Match},
      {"0.15.11", {"~0.15.0"}, R::Match},
      {"0.16.0", {"~0.15.0"}, R::NoMatch},
      {"2.1.0", {"^1.0.0"}, R::NoMatch},
      {"1.9", {"^1.2"}, R::Match},
      {"1.2.3", {">= 1.2"}, R::Undecided},  // ">=" alone has nothing to compare
      {"1.2.3", {"v1.2.3"}, R::Undecided},
      {"1.2.3", {"<1.0 foo"}, R::Undecided},  // a failing token does not hide a later unreadable one
      {"1.2.3", {"foo", ">=1"}, R::Match},      // doubt in one alternative, another holds
      {"1.2.3", {"foo", "<1"}, R::Undecided},
      {"1.2.3", {"=1.2.3"}, R::Match},
      {"1.2.3", {"1.2.3"}, R::Match},
      {"1.2.3", {"<=1.2.3"}, R::Match},
      {"1.2.3", {"<1.2.3"}, R::NoMatch},
      {"1.2.3", {">1.2"}, R::Match},
      {"1.0.0+build.7", {"=1.0.0"}, R::Match},
      {"1.0", {"=1.0.0"}, R::Match},
      {"18446744073709551616", {"*"}, R::Undecided},  // beyond 64 bits
      {"1.2.3", {"\xe2\x80\x83>=1.0\xe2\x80\x83<2"}, R::Match},  // Unicode white space separates tokens
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_matches(c.version, c.requirements), c.want)
        << c.version << " against " << ::testing::PrintToString(c.requirements);
  }
}

TEST(VersionRequirementsTest, OrdersPreReleasesBeforeTheirRelease) {
  // Each neighbouring pair rests on a precedence rule: fewer identifiers come first (alpha,
  // alpha.1), numbers come before words (alpha.1, alpha.beta), numbers compare by value (beta.2
  // before beta.11, which text order would reverse), and the release comes last.
  const std::vector<std::string> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = parse_version(ascending[i]);
    const auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << i;
    EXPECT_TRUE(compare_versions(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_versions(*b, *a) > 0);
  }
  // Missing parts count as zero; the next line shows that outer blanks and build text after "+" do
  // not affect the order.
  EXPECT_TRUE(compare_versions(*parse_version("1.0"), *parse_version("1.0.0")) == 0);
  EXPECT_TRUE(compare_versions(*parse_version(" 1.0.0+a "), *parse_version("1.0.0+b")) == 0);
}

TEST(VersionRequirementsTest, ParsesOnlyNumericCores) {
  for (const char* bad : {"", "  ", "-rc", "1..2", "1.", ".1", "1.a", "a", "1.-", "+", "1.2x"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
  // The pre-release text is split at its dots and an empty identifier is kept, so "rc..1" gives
  // three entries.
  const auto v = parse_version("1.2.3-rc..1+meta");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->parts, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_TRUE(v->pre);
  EXPECT_EQ(*v->pre, (std::vector<std::string>{"rc", "", "1"}));
  // The largest 64-bit value still parses; one more is Undecided in the table above.
  EXPECT_EQ(parse_version("18446744073709551615")->parts.at(0), 18446744073709551615ull);
}

// Requirements come from jars, so a text of tens of thousands of blanks,
// words and blanks after them is read in one pass (it took minutes when
// every word rescanned the rest of the text).
TEST(VersionRequirementsTest, LongRequirementsAreReadInOnePass) {
  std::string words;
  for (int i = 0; i < 40'000; ++i) words += "* ";
  const std::string blanks(200'000, ' ');
  const std::string wide_blanks = [] {
    std::string out;
    for (int i = 0; i < 50'000; ++i) out += "\u3000";
    return out;
  }();
  EXPECT_EQ(version_matches("1.20.1", {blanks + words + blanks + ">=1.20" + blanks}), R::Match);
  // The deciding token stands last, behind 40,000 stars that all hold, so NoMatch proves that the
  // end of the text was reached.
  EXPECT_EQ(version_matches("1.20.1", {words + wide_blanks + "<1.20" + wide_blanks}), R::NoMatch);
  EXPECT_EQ(version_matches("1.20.1", {wide_blanks}), R::Match);
}

}  // namespace
}  // namespace zl::core::modver
