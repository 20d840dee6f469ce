// The start benchmark's floor: the least a WebKitGTK program with the
// launcher's window settings does to show a page. One undecorated, transparent
// window of the launcher's size with one web view drawn as the launcher draws
// it here (without accelerated compositing and with animations off when there
// is no GPU), showing a blank page of the launcher's background colour.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/window.hpp"
#include "shell/shell.hpp"

namespace {

constexpr const char* kBlankPage =
    "<!doctype html><html style=\"background:#0b0a14;height:100%\"><body></body></html>";

gboolean clear_window(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const zl::config::WindowConfig w = zl::config::main_window_config();
  const bool gpu = zl::shell::has_gpu_render_node();

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!gpu) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  const GdkRGBA clear = {0, 0, 0, 0};
  if (w.transparent) webkit_web_view_set_background_color(view, &clear);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, w.width, w.height);
  GdkGeometry geometry{};
  geometry.min_width = w.min_width;
  geometry.min_height = w.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  if (w.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (w.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_window), nullptr);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(view, kBlankPage, "about:blank");
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return 0;
}
