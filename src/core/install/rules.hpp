// Version rules: whether a library or a conditional argument of a version
// file applies to this machine. The machine's facts are passed in, so the
// answers for either platform can be checked on any host.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/install/version_json.hpp"
#include "platform/os.hpp"

namespace zl::core {

// Feature name to whether it is on. The launch turns no feature on.
using FeatureSet = std::map<std::string, bool>;

// The machine as the rules see it.
struct RuleHost {
  os::OsIdentity os;       // rule_os_name and rule_arch_names are consulted
  std::string os_version;  // what an `os.version` pattern is tested against
};

// The facts of the machine this build runs on.
RuleHost this_rule_host();

// True when the rules let the thing that carries them apply: an empty list
// always does; otherwise the last rule that matches decides, and no match
// means no.
bool evaluate_rules(const std::vector<Rule>& rules, const FeatureSet& features, const RuleHost& host);

}  // namespace zl::core
