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
  zl::shell::set_view_drawing(view, gpu, w.transparent);

  GtkWindow* window = zl::shell::new_main_window(w);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(view, kBlankPage, "about:blank");
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return 0;
}
