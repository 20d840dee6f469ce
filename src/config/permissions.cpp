/*
 * Lists the plug-in commands granted to the main window and decides whether a call may go ahead.
 * The groups are flattened into a set of full command names once per authority, and each check
 * looks the caller's name up in it. Calls are judged by where they come from, then by window, then
 * by name.
 */
#include "config/permissions.hpp"

#include <fmt/format.h>

namespace zl::config {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<CommandGroup>& granted_command_groups() {
  static const std::vector<CommandGroup> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
        "supports_multiple_windows", "version"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus",
        "start_dragging", "theme", "title", "unminimize"}},
  };
  return groups;
}

PermissionAuthority main_window_authority(std::string_view backend_origin) {
  PermissionAuthority a;
  a.window_label = "main";
  a.local_only = true;
  for (const auto& g : granted_command_groups()) {
    // The key must have the exact form callers use, since the lookup compares whole names: "open"
    // in group "dialog" becomes the plug-in prefix followed by "dialog|open".
    for (auto c : g.commands) a.allowed.insert(fmt::format("{}{}|{}", kPluginPrefix, g.group, c));
  }
  a.http_scope = {"http://localhost:8080/*", "http://127.0.0.1:8080/*", fmt::format("{}/*", backend_origin)};
  return a;
}

// substr shortens the count when the name is shorter than the prefix, so such a name, even an
// empty one, simply compares unequal.
bool is_plugin_command(std::string_view name) { return name.substr(0, kPluginPrefix.size()) == kPluginPrefix; }

// The page and window checks come before the exemption for unprefixed names, so the program's own
// commands are bound by them too. Moving the exemption up would open those commands to other
// windows and non-local pages.
Status authorize(const PermissionAuthority& authority, std::string_view name, std::string_view window_label,
                 bool local) {
  if (authority.local_only && !local) {
    return LauncherError::message(fmt::format("Command {} may be called only from the launcher's own page", name));
  }
  if (window_label != authority.window_label) {
    return LauncherError::message(fmt::format("Command {} is not allowed for window {}", name, window_label));
  }
  // The program's own commands need no grant; the dispatcher decides whether they exist.
  if (!is_plugin_command(name)) return {};
  // A granted group does not cover its unlisted commands: "dialog" grants "open", so a "save" in
  // that group is refused.
  if (authority.allowed.find(name) == authority.allowed.end()) {
    return LauncherError::message(fmt::format("Command {} is not allowed for window {}", name, window_label));
  }
  return {};
}

}  // namespace zl::config
