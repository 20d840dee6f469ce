// The shell's own commands ("plugin:<group>|<command>"): a table from the full
// name to its implementation, and the reading of their arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/invocation.hpp"
#include "error.hpp"

namespace zl::shell {

// Runs on the main thread; answers through the call's responder.
using PluginCommand = std::function<void(Invocation&&)>;
using PluginTable = std::map<std::string, PluginCommand, std::less<>>;

std::string not_supported_text(std::string_view name);

// A plug-in command's arguments: the payload's JSON object (anything else,
// bytes included, holds no keys).
struct PluginArgs {
  std::string command;
  nlohmann::json object = nlohmann::json::object();
};
PluginArgs read_plugin_args(const Invocation& call);

// The value under `key`, or nothing when it is missing or null.
const nlohmann::json* find_arg(const PluginArgs& args, std::string_view key);
Result<std::string> string_arg(const PluginArgs& args, std::string_view key);
Result<std::int64_t> integer_arg(const PluginArgs& args, std::string_view key);

// "integer `5`", "string \"x\"", "map": the value as a type mismatch names it.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace zl::shell
