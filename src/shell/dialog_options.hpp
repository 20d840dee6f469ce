// What plugin:dialog|open is asked for and what it answers, apart from GTK.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "shell/plugins.hpp"

namespace zl::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "png"
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;
};

// {directory, multiple, title, filters: [{name, extensions}], defaultPath},
// given flat or inside "options"; absent and null keys keep their defaults.
Result<OpenDialogOptions> read_open_dialog_options(const PluginArgs& args);

// The file pattern of an extension, matching any letter case ("png" gives
// "*.[pP][nN][gG]"; GTK 3 compares patterns case-sensitively). "*" matches
// every file. Nothing for an extension with characters a file pattern would
// read as syntax, or for an empty one.
std::optional<std::string> extension_pattern(std::string_view extension);

// The JSON answer: null when nothing was chosen, else the path, or the list
// of paths when several may be chosen. Fails for a path that is not UTF-8.
Result<std::string> open_dialog_answer(const OpenDialogOptions& options, const std::vector<std::string>& chosen);

}  // namespace zl::shell
