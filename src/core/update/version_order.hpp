// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zl::semver {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
  std::string build;                    // after "+"; ignored in comparisons
};

// "1.0.28", "2.0.0-beta.1+abc". Numbers carry no leading zeros.
Result<Version> parse(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare(const Version& a, const Version& b);

}  // namespace zl::semver
