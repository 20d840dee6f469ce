// The check of a player's build against the server's own pack, and the small
// commands around the build's mods folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/record.hpp"

namespace zl::commands {

struct ModProblem {
  std::string file;
  std::string name;
  std::string reason;
  bool duplicate = false;
};
constexpr auto describe_json(json::Tag<ModProblem>) {
  using namespace json;
  return record<ModProblem>("struct ModProblem", required("file", &ModProblem::file),
                            required("name", &ModProblem::name), required("reason", &ModProblem::reason),
                            required("duplicate", &ModProblem::duplicate));
}

struct ModCheckResult {
  std::vector<std::string> compatible;
  std::vector<ModProblem> problems;
  std::optional<std::string> addModsArg;
};
constexpr auto describe_json(json::Tag<ModCheckResult>) {
  using namespace json;
  return record<ModCheckResult>("struct ModCheckResult", required("compatible", &ModCheckResult::compatible),
                                required("problems", &ModCheckResult::problems),
                                optional("addModsArg", &ModCheckResult::addModsArg));
}

// Which jars of the build can be added to the base pack in `base_dir`, and
// why the others cannot. Reads only; missing folders give empty lists.
Result<ModCheckResult> check_build_mods(const std::string& base_dir, const std::string& build_dir,
                                        const std::string& minecraft, const std::string& loader_version);

// Moves one jar of the build into "mods-disabled" beside its mods folder.
Status disable_build_mod(const std::string& build_dir, const std::string& file);

// The mod ids and provided ids of the base pack's jars, sorted, each once.
Result<std::vector<std::string>> base_mod_ids(const std::string& base_dir);

// The command forms.
Result<nlohmann::ordered_json> check_build_mods_command(const std::string& base_dir, const std::string& build_dir,
                                                        const std::string& minecraft,
                                                        const std::string& loader_version);
Result<nlohmann::ordered_json> base_mod_ids_command(const std::string& base_dir);

}  // namespace zl::commands
