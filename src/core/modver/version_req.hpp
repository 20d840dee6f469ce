// Version texts of mods, the game and the loader: parsing, ordering, and the
// test of a version against a mod's requirement texts. Pure functions.
//
// A requirement list is a set of alternatives (any one text suffices); inside
// one text the tokens, split at white space, must all hold. The answer has a
// third value for what cannot be understood, and each caller decides which
// way doubt falls.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::core::modver {

struct ParsedVersion {
  std::vector<std::uint64_t> parts;              // at least one
  std::optional<std::vector<std::string>> pre;   // the pre-release identifiers
};

enum class RequirementResult { NoMatch, Match, Undecided };

// "1.20.1", "0.15.11+build.7", "1.0.0-alpha.1"; nothing for what is not a version.
std::optional<ParsedVersion> parse_version(std::string_view text);

// Missing numbers count as 0; a pre-release sorts before its release.
std::strong_ordering compare_versions(const ParsedVersion& a, const ParsedVersion& b);

RequirementResult version_matches(std::string_view version, const std::vector<std::string>& requirements);

}  // namespace zl::core::modver
