/*
 * Turns version text into a Version and ranks two of them. Parsing peels the text from its right
 * end: the build part goes first, then the pre-release, and what remains must be exactly three
 * numbers. The comparison does no checking of its own; it relies on parsing having refused empty
 * identifiers and numeric pre-release identifiers with leading zeros.
 */
#include "core/update/version_order.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace zl::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

bool parse_number(std::string_view s, uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  out = 0;
  for (const char c : s) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. With
    // out at 1844674407370955161, a next digit of 5 still fits and gives the 64-bit maximum, while
    // 6 is refused.
    if (out > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    out = out * 10 + digit;
  }
  return true;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    // Empty pieces are kept: "1..2" yields "1", "" and "2", and empty text yields one empty piece.
    // The callers depend on this to refuse stray dots.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool valid_identifiers(std::string_view s, bool numeric_rule) {
  for (const auto part : split_dots(s)) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    // Pre-release identifiers are ranked as numbers, so "01" is refused there; a build part is
    // never ranked and may hold it.
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
  }
  return true;
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At equal length, text order of digits is numeric order. Nothing is converted, so identifiers
    // too long for 64 bits still rank correctly.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_num != b_num) return a_num ? -1 : 1;  // numeric identifiers rank below text ones
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Result<Version> parse(std::string_view text) {
  const auto invalid = [&] { return LauncherError::message(fmt::format("\"{}\" is not a semantic version", text)); };
  std::string_view rest = text;
  Version v;
  // The build part must go before the search for a hyphen: in "1.0.0+a-b" the hyphen belongs to
  // the build and starts no pre-release.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return invalid();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen splits, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const auto pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return invalid();
    for (const auto part : split_dots(pre)) v.prerelease.emplace_back(part);
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return invalid();
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  const uint64_t left[] = {a.major, a.minor, a.patch};
  const uint64_t right[] = {b.major, b.minor, b.patch};
  for (size_t i = 0; i < 3; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  // A pre-release ranks below its release.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  const size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    if (const int c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list wins: "1.0.0-beta" ranks below
  // "1.0.0-beta.1".
  if (a.prerelease.size() != b.prerelease.size()) return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
  return 0;
}

}  // namespace zl::semver
