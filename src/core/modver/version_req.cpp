/*
 * Parses version texts into numbers and pre-release identifiers, orders them, and tests a version
 * against requirement texts. A requirement is cut into tokens, and each token into an operator and
 * a version that goes through the same parser and comparison as the version under test. Parsing
 * fails with an empty optional, which the token test turns into an outcome of its own, so that the
 * final answer can say "undecided" instead of passing doubt off as a mismatch.
 */
#include "core/modver/version_req.hpp"

#include <array>
#include <charconv>

#include "text.hpp"

namespace zl::core::modver {

namespace {

// An unsigned decimal that fits in 64 bits, with at most one leading "+".
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number past 18446744073709551615 is refused here instead of wrapping, which makes a version
  // holding it unreadable.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and the number parser then refuses the
// middle one. The pieces are views into `text`, which must outlive them; the wildcard test also
// relies on their addresses.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The texts between runs of Unicode white space, in one pass: requirement
// texts come from jars, and a long run of blanks must not cost more than its length.
std::vector<std::string_view> tokens_of(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t pos = 0;
  for (;;) {
    while (const size_t space = unicode_space_at(text, pos)) pos += space;
    if (pos >= text.size()) return tokens;
    const size_t start = pos++;
    while (pos < text.size() && unicode_space_at(text, pos) == 0) ++pos;
    tokens.push_back(text.substr(start, pos - start));
  }
}

std::uint64_t number_at(const ParsedVersion& v, size_t i) { return i < v.parts.size() ? v.parts[i] : 0; }

bool same_leading_numbers(const ParsedVersion& a, const ParsedVersion& b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (number_at(a, i) != number_at(b, i)) return false;
  }
  return true;
}

// Numbers compare by value and sort before words, so "2" < "10" < "alpha"; as plain text "10"
// would come before "2".
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto na = parse_number(a);
  const auto nb = parse_number(b);
  if (na && nb) return *na <=> *nb;
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

enum class TokenOutcome { Holds, Fails, Unreadable };

TokenOutcome test_token(const ParsedVersion& present, std::string_view token) {
  if (token == "*") return TokenOutcome::Holds;
  // The two-character operators must come first: with "<" ahead of "<=", the token "<=1.2" would
  // leave "=1.2", which is not a version.
  static constexpr std::array<std::string_view, 7> kOperators = {"<=", ">=", "<", ">", "=", "~", "^"};
  std::string_view op;
  for (std::string_view candidate : kOperators) {
    if (token.starts_with(candidate)) {
      op = candidate;
      break;
    }
  }
  // Trailing dashes are dropped next, because the parser would take "1.20-" for a pre-release with
  // one empty identifier and sort it below 1.20.
  std::string_view rest = trim_unicode(token.substr(op.size()));
  while (rest.ends_with('-')) rest.remove_suffix(1);

  const auto parts = split(rest, '.');
  for (size_t j = 0; j < parts.size(); ++j) {
    if (parts[j] == "*" || parts[j] == "x" || parts[j] == "X") {
      if (j == 0) return TokenOutcome::Unreadable;
      // Both views lie in the same text, so the end of the piece before the wildcard minus the
      // start gives the prefix length. For "1.20.x", j is 2 and the prefix is the 4 characters
      // "1.20"; two numbers are compared, so 1.20.4 holds and 1.21 fails.
      const size_t prefix_length = static_cast<size_t>(parts[j - 1].data() + parts[j - 1].size() - rest.data());
      const auto wanted = parse_version(rest.substr(0, prefix_length));
      if (!wanted) return TokenOutcome::Unreadable;
      return same_leading_numbers(present, *wanted, j) ? TokenOutcome::Holds : TokenOutcome::Fails;
    }
  }
  const auto wanted = parse_version(rest);
  if (!wanted) return TokenOutcome::Unreadable;
  const auto order = compare_versions(present, *wanted);
  // "~" keeps the first two numbers and "^" only the first, both with the wanted version as lower
  // bound: 1.20.4 meets "~1.20.1" but 1.21 does not, while 1.21 meets "^1.20.1" and 2.0 does not.
  bool holds = false;
  if (op.empty() || op == "=") holds = order == 0;
  else if (op == "<") holds = order < 0;
  else if (op == ">") holds = order > 0;
  else if (op == "<=") holds = order <= 0;
  else if (op == ">=") holds = order >= 0;
  else if (op == "~") holds = order >= 0 && same_leading_numbers(present, *wanted, 2);
  else if (op == "^") holds = order >= 0 && same_leading_numbers(present, *wanted, 1);
  return holds ? TokenOutcome::Holds : TokenOutcome::Fails;
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
  text = trim_unicode(text);
  // Build metadata is cut before looking for a dash, since it may contain one: "1.0+a-b" is plain
  // 1.0, not a pre-release.
  text = text.substr(0, text.find('+'));
  const size_t dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  if (core.empty()) return std::nullopt;
  ParsedVersion version;
  for (std::string_view part : split(core, '.')) {
    const auto number = parse_number(part);
    if (!number) return std::nullopt;
    version.parts.push_back(*number);
  }
  // Only the first dash separates: "1.0-rc-2.1" has the identifiers "rc-2" and "1". They are
  // copied, so the result does not depend on the text staying alive.
  if (dash != std::string_view::npos) {
    version.pre.emplace();
    for (std::string_view id : split(text.substr(dash + 1), '.')) version.pre->emplace_back(id);
  }
  return version;
}

std::strong_ordering compare_versions(const ParsedVersion& a, const ParsedVersion& b) {
  const size_t longer = std::max(a.parts.size(), b.parts.size());
  // Running to the longer length with zeros filled in makes 1.20 equal to 1.20.0 and less than
  // 1.20.1.
  for (size_t i = 0; i < longer; ++i) {
    if (auto order = number_at(a, i) <=> number_at(b, i); order != 0) return order;
  }
  if (!a.pre && !b.pre) return std::strong_ordering::equal;
  if (!a.pre) return std::strong_ordering::greater;
  if (!b.pre) return std::strong_ordering::less;
  const size_t shorter = std::min(a.pre->size(), b.pre->size());
  for (size_t i = 0; i < shorter; ++i) {
    if (auto order = compare_identifiers((*a.pre)[i], (*b.pre)[i]); order != 0) return order;
  }
  // With all shared identifiers equal, the longer list is the later one: alpha < alpha.1.
  return a.pre->size() <=> b.pre->size();
}

RequirementResult version_matches(std::string_view version, const std::vector<std::string>& requirements) {
  // No requirements means no restriction, so this matches even when the version itself cannot be
  // parsed.
  if (requirements.empty()) return RequirementResult::Match;
  bool undecided = false;
  for (const std::string& requirement : requirements) {
    const auto present = parse_version(version);
    if (!present) {
      undecided = true;
      continue;
    }
    const auto tokens = tokens_of(requirement);
    // A blank text restricts nothing, so any version that was readable satisfies it.
    if (tokens.empty()) return RequirementResult::Match;
    bool all_hold = true;
    for (std::string_view token : tokens) {
      const TokenOutcome outcome = test_token(*present, token);
      if (outcome == TokenOutcome::Unreadable) {
        undecided = true;
        all_hold = false;
        break;
      }
      // A failed token does not end the loop, so a later unreadable one is still noticed: 1.0
      // against ">=2 foo" is undecided, not a mismatch.
      if (outcome == TokenOutcome::Fails) all_hold = false;
    }
    if (all_hold) return RequirementResult::Match;
  }
  // Doubt counts only when no alternative matched: 1.0 against "foo" and "1.0" is a match, against
  // "foo" and "2.0" it is undecided.
  return undecided ? RequirementResult::Undecided : RequirementResult::NoMatch;
}

}  // namespace zl::core::modver
