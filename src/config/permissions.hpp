// The permission authority of the window: which shell and plug-in commands the
// page may call, from which window and content. The program's own commands
// need no entry; they are callable from the main window's own content only.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zl::config {

struct CommandGroup {
  std::string_view group;  // "window"
  std::vector<std::string_view> commands;
};

// The resolved allow list of the one grant, by group.
const std::vector<CommandGroup>& granted_command_groups();

struct PermissionAuthority {
  std::string window_label;                    // the only window the grant names
  bool local_only = true;                      // calls from embedded content only
  std::set<std::string, std::less<>> allowed;  // "plugin:<group>|<command>"
  std::vector<std::string> http_scope;         // URL patterns the HTTP plug-in may reach
};

// The launcher's grant for window "main"; `backend_origin` joins the HTTP scope.
PermissionAuthority main_window_authority(std::string_view backend_origin);

inline constexpr std::string_view kPluginPrefix = "plugin:";
bool is_plugin_command(std::string_view name);

// Whether `name` may run when called from window `window_label` with content
// that is (or is not) the window's own. The refusal names the command.
Status authorize(const PermissionAuthority& authority, std::string_view name, std::string_view window_label,
                 bool local);

}  // namespace zl::config
