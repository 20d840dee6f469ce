#include "config/csp.hpp"

namespace zl::config {

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& script_hashes) {
  std::string out(policy);
  if (script_hashes.empty()) return out;
  std::string extra;
  for (const auto& h : script_hashes) extra += " " + h;

  // Find the directive at the start or after "; ", so "script-src-elem" or a
  // source list mentioning the word does not match.
  constexpr std::string_view kName = "script-src";
  size_t at = std::string::npos;
  for (size_t pos = out.find(kName); pos != std::string::npos; pos = out.find(kName, pos + 1)) {
    const bool starts = pos == 0 || (pos >= 2 && out.compare(pos - 2, 2, "; ") == 0);
    const size_t after = pos + kName.size();
    const bool whole = after == out.size() || out[after] == ' ' || out[after] == ';';
    if (starts && whole) {
      at = pos;
      break;
    }
  }
  if (at == std::string::npos) {
    out += "; script-src 'self'" + extra;
    return out;
  }
  const size_t end = out.find(';', at);
  out.insert(end == std::string::npos ? out.size() : end, extra);
  return out;
}

}  // namespace zl::config
