// plugin:dialog|open: the native open-file and open-folder dialog. It shows
// without blocking the main loop and answers when the player closes it.
#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "shell/plugins.hpp"

namespace zl::shell {

class Shell;

// `parent` gives the window the dialog belongs to (null once it is gone).
void add_dialog_commands(PluginTable& table, std::function<GtkWindow*()> parent);

// Start-up: the dialog command over the shell's window.
void register_dialog_plugin(Shell& shell);

}  // namespace zl::shell
