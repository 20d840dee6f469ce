/*
 * Turns the bytes of a version file or manifest into values through the JSON reader, and flattens
 * a one-or-many argument into a list.
 */
#include "core/install/version_json.hpp"

namespace zl::core {

std::vector<std::string> arg_value_texts(const ArgValue& value) {
  if (const auto* one = std::get_if<std::string>(&value.form)) return {*one};
  return std::get<std::vector<std::string>>(value.form);
}

Result<VersionJson> parse_version_json(std::string_view bytes) { return json::read<VersionJson>(bytes); }

Result<VersionManifest> parse_version_manifest(std::string_view bytes) { return json::read<VersionManifest>(bytes); }

}  // namespace zl::core
