/*
 * Turns a call's payload into a JSON object and reads typed arguments out of it. read_plugin_args
 * comes first; string_arg and integer_arg then look a key up through find_arg and answer either
 * the value or an error built from the command, the key and the reason.
 */
#include "shell/plugins.hpp"

#include <fmt/format.h>

namespace zl::shell {

std::string not_supported_text(std::string_view name) {
  return fmt::format("Command {} is not supported by this launcher", name);
}

PluginArgs read_plugin_args(const Invocation& call) {
  PluginArgs args;
  args.command = call.name;
  if (call.payload.is_bytes()) return args;
  // With exceptions turned off, malformed JSON comes back as a discarded value, so the object
  // stays empty and a required key is then reported as missing.
  auto parsed = nlohmann::json::parse(call.payload.json, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) args.object = std::move(parsed);
  return args;
}

// The pointer leads into args.object, so it holds only while args lives and is unchanged.
const nlohmann::json* find_arg(const PluginArgs& args, std::string_view key) {
  auto it = args.object.find(key);
  if (it == args.object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    // dump() brings its own quotes, hence no backticks here.
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {
LauncherError arg_error(const PluginArgs& args, std::string_view key, std::string_view reason) {
  return LauncherError::message(invalid_args_text(key, args.command, reason));
}
}  // namespace

Result<std::string> string_arg(const PluginArgs& args, std::string_view key) {
  const auto* v = find_arg(args, key);
  if (!v) return arg_error(args, key, missing_key_reason(args.command, key));
  if (!v->is_string()) {
    return arg_error(args, key, fmt::format("invalid type: {}, expected a string", describe_json_value(*v)));
  }
  return v->get<std::string>();
}

Result<std::int64_t> integer_arg(const PluginArgs& args, std::string_view key) {
  const auto* v = find_arg(args, key);
  if (!v) return arg_error(args, key, missing_key_reason(args.command, key));
  // True for signed and unsigned integers alike; 5.0 is parsed as a float and refused, not
  // rounded.
  if (!v->is_number_integer()) {
    return arg_error(args, key, fmt::format("invalid type: {}, expected an integer", describe_json_value(*v)));
  }
  return v->get<std::int64_t>();
}

}  // namespace zl::shell
