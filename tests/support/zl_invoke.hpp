// Test helper: runs one command through the zl-invoke driver as a child
// process, under a HOME of the test's choosing and with no session bus, so
// the secret store uses its fallback files there.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zl::testing {

struct InvokeRun {
  int status = -1;                       // the exit status
  std::string out;                       // standard output: the answer and a line break
  std::string err;                       // standard error: event lines and log records
  std::vector<nlohmann::json> events;    // the event lines of `err`, parsed, in order

  // `out` without its final line break.
  std::string answer() const;
};

// `args` is the JSON argument text (left out when absent). `env` is applied
// last; a value of nullopt removes the variable. `flags` go before the name.
InvokeRun run_zl_invoke(const std::filesystem::path& home, const std::string& name,
                        const std::optional<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env = {},
                        const std::vector<std::string>& flags = {});

}  // namespace zl::testing
