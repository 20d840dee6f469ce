// plugin:event|listen, unlisten, emit and emit_to. Listeners live in the page
// (window.__ZL__); these commands check the channel and hand page-sent events
// back to the page through the same ordered queue as native events.
#pragma once

#include <string>

#include "app_handle.hpp"
#include "shell/plugins.hpp"

namespace zl::shell {

void add_event_commands(PluginTable& table, AppHandle app, std::string window_label);

}  // namespace zl::shell
