/*
 * Decides whether a list of version rules permits something on a given host. evaluate_rules walks
 * the list in order, and a rule that matches overwrites the verdict so far. A rule matches when
 * both its os part and its features part hold; an absent part sets no condition. No state is kept
 * here, since host and features arrive as arguments.
 */
#include "core/install/rules.hpp"

#include <algorithm>
#include <string_view>

namespace zl::core {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The vendor writes version patterns as anchored regular expressions of
// literal text ("^10\\.15\\."); only that form is understood, as a prefix.
std::string version_prefix(std::string_view pattern) {
  while (!pattern.empty() && pattern.front() == '^') pattern.remove_prefix(1);
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // `^10\.15\.` becomes `10.15.`, which 10.15.7 starts with and 10.150 does not.
    if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == '.') {
      out += '.';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  while (!out.empty() && out.back() == '$') out.pop_back();
  return out;
}

bool os_matches(const OsRule& os, const RuleHost& host) {
  if (os.name && *os.name != host.os.rule_os_name) return false;
  if (os.arch) {
    const auto& names = host.os.rule_arch_names;
    // Only the rule's side is lowered, so rule_arch_names must hold lower-case names.
    if (std::find(names.begin(), names.end(), ascii_lowered(*os.arch)) == names.end()) return false;
  }
  if (os.version) {
    const std::string prefix = version_prefix(*os.version);
    // A pattern that reduces to nothing, such as `^$`, sets no condition.
    if (!prefix.empty() && !std::string_view(host.os_version).starts_with(prefix)) return false;
  }
  return true;
}

bool features_match(const std::map<std::string, nlohmann::json>& wanted, const FeatureSet& features) {
  for (const auto& [name, value] : wanted) {
    // A wanted value that is not a boolean counts as false, and so does a feature missing from the
    // set.
    const bool want = value.is_boolean() && value.get<bool>();
    const auto found = features.find(name);
    const bool have = found != features.end() && found->second;
    if (want != have) return false;
  }
  return true;
}

bool rule_matches(const Rule& rule, const FeatureSet& features, const RuleHost& host) {
  if (rule.os && !os_matches(*rule.os, host)) return false;
  if (rule.features && !features_match(*rule.features, features)) return false;
  return true;
}

}  // namespace

RuleHost this_rule_host() { return {os::this_os(), os::os_version()}; }

bool evaluate_rules(const std::vector<Rule>& rules, const FeatureSet& features, const RuleHost& host) {
  if (rules.empty()) return true;
  bool allowed = false;
  for (const auto& rule : rules) {
    // With an unconditional allow followed by a disallow for osx, linux ends true and osx false.
    // Any action other than "allow" denies.
    if (rule_matches(rule, features, host)) allowed = equals_ignoring_ascii_case(rule.action, "allow");
  }
  return allowed;
}

}  // namespace zl::core
