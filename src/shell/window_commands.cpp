#include "shell/window_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zl::shell {

namespace {

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

void clear_press(NativeWindow& native) {
  if (native.held_press) gdk_event_free(native.held_press);
  native.held_press = nullptr;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& native = *static_cast<NativeWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    clear_press(native);
    native.held_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  }
  return FALSE;  // the page still sees the press
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) clear_press(*static_cast<NativeWindow*>(data));
  return FALSE;
}

std::string size_json(int width, int height) { return fmt::format(R"({{"width":{},"height":{}}})", width, height); }
std::string position_json(int x, int y) { return fmt::format(R"({{"x":{},"y":{}}})", x, y); }
std::string bool_json(bool b) { return b ? "true" : "false"; }

// Physical pixels, as the page's window API reports sizes and positions.
int scale(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

}  // namespace

void track_button_presses(GtkWidget* view, NativeWindow& native) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), &native);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), &native);
}

void add_window_commands(PluginTable& table, NativeWindow& native) {
  NativeWindow* n = &native;
  // Each command answers on the main thread with a JSON text.
  auto add = [&table, n](std::string command, std::function<Result<std::string>(NativeWindow&)> body) {
    table["plugin:window|" + command] = [n, body = std::move(body)](Invocation&& call) {
      // Commands may name their window; this launcher has only the one.
      auto args = read_plugin_args(call);
      if (const auto* label = find_arg(args, "label"); label && (!label->is_string() || *label != n->label)) {
        return void(call.responder.reject_text(fmt::format("Window {} not found", label->dump())));
      }
      auto answer = body(*n);
      if (answer.ok()) {
        call.responder.resolve(std::move(*answer));
      } else {
        call.responder.reject_text(answer.error().display());
      }
    };
  };

  add("close", [](NativeWindow& w) -> Result<std::string> {
    gtk_window_close(w.window);
    return std::string("null");
  });
  add("minimize", [](NativeWindow& w) -> Result<std::string> {
    gtk_window_iconify(w.window);
    return std::string("null");
  });
  add("unminimize", [](NativeWindow& w) -> Result<std::string> {
    gtk_window_deiconify(w.window);
    return std::string("null");
  });
  add("set_focus", [](NativeWindow& w) -> Result<std::string> {
    gtk_window_present(w.window);
    return std::string("null");
  });
  add("start_dragging", [](NativeWindow& w) -> Result<std::string> {
    if (!w.held_press) {
      return LauncherError::message("The window can be dragged only while the mouse button is held down.");
    }
    const auto& press = w.held_press->button;
    gtk_window_begin_move_drag(w.window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
    // The window manager owns the pointer now; the release will not reach the view.
    clear_press(w);
    return std::string("null");
  });
  add("internal_toggle_maximize", [](NativeWindow& w) -> Result<std::string> {
    if (!w.resizable) return std::string("null");
    if (gtk_window_is_maximized(w.window)) {
      gtk_window_unmaximize(w.window);
    } else {
      gtk_window_maximize(w.window);
    }
    return std::string("null");
  });

  add("is_minimized", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(window_state(w.window) & GDK_WINDOW_STATE_ICONIFIED);
  });
  add("is_maximized", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(gtk_window_is_maximized(w.window));
  });
  add("is_fullscreen", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(window_state(w.window) & GDK_WINDOW_STATE_FULLSCREEN);
  });
  add("is_focused", [](NativeWindow& w) -> Result<std::string> { return bool_json(gtk_window_is_active(w.window)); });
  add("is_visible", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(gtk_widget_get_visible(GTK_WIDGET(w.window)));
  });
  add("is_decorated", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(gtk_window_get_decorated(w.window));
  });
  add("is_resizable", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(gtk_window_get_resizable(w.window));
  });
  add("is_enabled", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(gtk_widget_get_sensitive(GTK_WIDGET(w.window)));
  });
  for (const char* always : {"is_closable", "is_minimizable"}) {
    add(always, [](NativeWindow&) -> Result<std::string> { return std::string("true"); });
  }
  add("is_maximizable", [](NativeWindow& w) -> Result<std::string> { return bool_json(w.resizable); });
  add("is_always_on_top", [](NativeWindow& w) -> Result<std::string> {
    return bool_json(window_state(w.window) & GDK_WINDOW_STATE_ABOVE);
  });
  add("title", [](NativeWindow& w) -> Result<std::string> {
    const char* title = gtk_window_get_title(w.window);
    return json_string(title ? title : "");
  });
  add("scale_factor", [](NativeWindow& w) -> Result<std::string> { return std::to_string(scale(w.window)); });
  add("inner_size", [](NativeWindow& w) -> Result<std::string> {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return size_json(width * scale(w.window), height * scale(w.window));
  });
  add("outer_size", [](NativeWindow& w) -> Result<std::string> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (!gdk) return size_json(0, 0);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return size_json(frame.width * scale(w.window), frame.height * scale(w.window));
  });
  add("inner_position", [](NativeWindow& w) -> Result<std::string> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return position_json(x * scale(w.window), y * scale(w.window));
  });
  add("outer_position", [](NativeWindow& w) -> Result<std::string> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (!gdk) return position_json(0, 0);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return position_json(frame.x * scale(w.window), frame.y * scale(w.window));
  });
  add("get_all_windows", [](NativeWindow& w) -> Result<std::string> { return "[" + json_string(w.label) + "]"; });
}

}  // namespace zl::shell
