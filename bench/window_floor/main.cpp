// The window benchmarks' floor: the least a WebKitGTK program with the
// launcher's window settings does to show a page. One undecorated, transparent
// window of the launcher's size with one web view drawn as the launcher draws
// it here (without accelerated compositing and with animations off when there
// is no GPU), showing a blank page of the launcher's background colour.
//
// With `--field N` (the keys benchmark) the page holds one focused text field
// and the window is titled "ZL keys floor". The program prints "focused" once
// the field has the window's focus and, when N keys have reached the page,
// one line "keys" followed by the page's time of each keydown in ms.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/window.hpp"
#include "shell/shell.hpp"

namespace {

constexpr const char* kBlankPage =
    "<!doctype html><html style=\"background:#0b0a14;height:100%\"><body></body></html>";

// One field on the launcher's background, its times kept in the page until
// the last key so that reporting costs nothing per key.
std::string field_page(int keys) {
  return "<!doctype html><html style=\"background:#0b0a14;height:100%\"><body style=\"margin:0;height:100%;"
         "display:grid;place-items:center\"><input autofocus style=\"width:360px;height:46px;padding:0 14px;"
         "border:1px solid rgba(255,255,255,.14);border-radius:14px;background:rgba(255,255,255,.05);"
         "color:#f5f7ff;font:14.5px system-ui,sans-serif;outline:none\"><script>"
         "const want=" +
         std::to_string(keys) +
         ", times=[], field=document.querySelector('input');"
         "const post=(m)=>webkit.messageHandlers.zlFloor.postMessage(m);"
         "const told=()=>{if(document.hasFocus()&&document.activeElement===field)post('focused');};"
         "addEventListener('focus',told);field.addEventListener('focus',told);told();"
         "addEventListener('keydown',()=>{times.push(Date.now());"
         "if(times.length===want)post('keys '+times.join(' '));},true);"
         "</script></body></html>";
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int field_keys = argc == 3 && std::strcmp(argv[1], "--field") == 0 ? std::atoi(argv[2]) : 0;
  zl::config::WindowConfig w = zl::config::main_window_config();
  if (field_keys > 0) w.title = "ZL keys floor";
  const bool gpu = zl::shell::has_gpu_render_node();

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (field_keys > 0) {
    g_signal_connect(content, "script-message-received::zlFloor", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "zlFloor");
  }
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  zl::shell::set_view_drawing(view, gpu, w.transparent);

  GtkWindow* window = zl::shell::new_main_window(w);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  const std::string page = field_keys > 0 ? field_page(field_keys) : kBlankPage;
  webkit_web_view_load_html(view, page.c_str(), "about:blank");
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return 0;
}
