/*
 * Turns the JSON arguments of an open-dialog call into typed options, and the chosen paths back
 * into a JSON answer. The small readers each look up one key, fall back to a default when find_arg
 * gives nothing, and answer a value of the wrong type with an error that names the key and
 * describes the value. read_open_dialog_options runs them in turn over the flat arguments or over
 * the "options" object. No state is kept between calls.
 */
#include "shell/dialog_options.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text.hpp"

namespace zl::shell {

namespace {

LauncherError type_error(const PluginArgs& args, std::string_view key, const nlohmann::json& value,
                         std::string_view expected) {
  return LauncherError::message(invalid_args_text(
      key, args.command, fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected)));
}

Result<bool> flag(const PluginArgs& args, std::string_view key) {
  const auto* v = find_arg(args, key);
  if (!v) return false;
  if (!v->is_boolean()) return type_error(args, key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::optional<std::string>> text(const PluginArgs& args, std::string_view key) {
  const auto* v = find_arg(args, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return type_error(args, key, *v, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::vector<DialogFilter>> filters(const PluginArgs& args) {
  std::vector<DialogFilter> out;
  const auto* v = find_arg(args, "filters");
  if (!v) return out;
  constexpr std::string_view kExpected = "a list of {name, extensions}";
  if (!v->is_array()) return type_error(args, "filters", *v, kExpected);
  for (const auto& f : *v) {
    if (!f.is_object()) return type_error(args, "filters", f, kExpected);
    DialogFilter filter;
    auto name = f.find("name");
    // A missing name has no element to describe, so it is reported as a JSON null; the end test
    // must come first because the iterator may not be read there.
    if (name == f.end() || !name->is_string()) {
      return type_error(args, "filters", name == f.end() ? nlohmann::json() : *name, "a filter name");
    }
    filter.name = name->get<std::string>();
    auto extensions = f.find("extensions");
    // Missing or null extensions are accepted and leave the filter with an empty list.
    if (extensions != f.end() && !extensions->is_null()) {
      if (!extensions->is_array()) return type_error(args, "filters", *extensions, "a list of extensions");
      for (const auto& e : *extensions) {
        if (!e.is_string()) return type_error(args, "filters", e, "an extension");
        filter.extensions.push_back(e.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace

Result<OpenDialogOptions> read_open_dialog_options(const PluginArgs& call_args) {
  // The copy keeps the command name for error texts while its object is swapped; once "options" is
  // present, flat keys beside it are ignored.
  PluginArgs args = call_args;
  if (const auto* wrapped = find_arg(call_args, "options")) {
    if (!wrapped->is_object()) return type_error(call_args, "options", *wrapped, "a map");
    args.object = *wrapped;
  }
  OpenDialogOptions out;
  ZL_TRY(out.directory, flag(args, "directory"));
  ZL_TRY(out.multiple, flag(args, "multiple"));
  ZL_TRY(out.title, text(args, "title"));
  ZL_TRY(out.filters, filters(args));
  ZL_TRY(out.default_path, text(args, "defaultPath"));
  return out;
}

std::optional<std::string> extension_pattern(std::string_view extension) {
  // One leading dot is dropped, so ".png" and "png" give the same pattern, and a lone "." ends up
  // empty and gives nothing.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // This has to come before the loop, which refuses '*' like any other pattern syntax.
  if (extension == "*") return std::string("*");
  if (extension.empty()) return std::nullopt;
  std::string pattern = "*.";
  for (char c : extension) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    if (upper || lower) {
      const char l = upper ? char(c - 'A' + 'a') : c;
      pattern += fmt::format("[{}{}]", l, char(l - 'a' + 'A'));
    } else if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+') {
      pattern += c;
    } else {
      // One unsupported character drops the whole extension; the bytes of non-ASCII letters end
      // here too.
      return std::nullopt;
    }
  }
  return pattern;
}

Result<std::string> open_dialog_answer(const OpenDialogOptions& options, const std::vector<std::string>& chosen) {
  // One unusable path fails the whole selection, so the page never gets a partial list.
  for (const auto& path : chosen) {
    // A name that is not UTF-8 would reach the page altered, naming another file.
    if (utf8_lossy(path) != path) {
      return LauncherError::message(
          fmt::format("The chosen path {} cannot be used: its name is not valid UTF-8", utf8_lossy(path)));
    }
  }
  nlohmann::json answer;
  if (chosen.empty()) {
    answer = nullptr;
  } else if (options.multiple) {
    answer = chosen;
  } else {
    answer = chosen.front();
  }
  return answer.dump();
}

}  // namespace zl::shell
