// plugin:window|… on the one GTK window: close, minimise, drag, focus,
// unminimise, maximise toggle, and the plain queries.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "shell/plugins.hpp"

namespace zl::shell {

// What the window commands need of the window; owned by the shell, main thread only.
struct NativeWindow {
  GtkWindow* window = nullptr;
  std::string label;
  bool resizable = true;
  // The primary-button press on the view that a drag may start from; cleared
  // on release and once a drag has begun.
  GdkEvent* held_press = nullptr;
};

void add_window_commands(PluginTable& table, NativeWindow& native);

// Keeps NativeWindow::held_press up to date from the view's button events.
void track_button_presses(GtkWidget* view, NativeWindow& native);

}  // namespace zl::shell
