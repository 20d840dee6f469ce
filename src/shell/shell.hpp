// The desktop shell: the one window with its web view, the asset scheme that
// serves the front end under the window's own origin, the navigation lock,
// the command bridge and events. Lives on the GTK main thread.
#pragma once

#include <memory>
#include <string>

#include "app_handle.hpp"
#include "commands/invocation.hpp"
#include "config/assets.hpp"
#include "config/csp.hpp"
#include "config/permissions.hpp"
#include "config/window.hpp"
#include "shell/plugins.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace zl::shell {

struct ShellOptions {
  config::WindowConfig window = config::main_window_config();
  config::AssetTable assets;
  config::PermissionAuthority permissions;
  std::string content_security_policy = std::string(config::kContentSecurityPolicy);
  // Lets WebKitWebDriver drive the window (test builds only).
  bool automation = false;
  // What an automation session reports as the browser.
  std::string product_name = "ZL";
  int version[3] = {1, 0, 28};
  // Extra user scripts injected at document start (automation aids).
  std::vector<std::string> extra_user_scripts;
};

class Shell {
 public:
  // gtk_init must have run. Builds the window and the view; nothing shows
  // until run().
  explicit Shell(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The dispatcher of the program's own commands.
  void set_invoke_handler(InvokeHandler handler);
  // Implements an allowed shell or plug-in command ("plugin:dialog|open").
  // Allowed names without an implementation answer "not supported".
  void add_plugin_command(std::string name, PluginCommand command);
  // Emits events to the page from any thread.
  AppHandle app_handle() const;
  // The window that dialogs belong to; null once it is gone. Main thread.
  GtkWindow* native_window() const;

  // Shows the window with the start page and runs the main loop until the
  // window is closed. Returns the process's exit status.
  int run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the machine has a GPU the web view can draw with (a DRM render
// node). Without one the window draws without accelerated compositing.
bool has_gpu_render_node();

// A top-level window with the launcher's window settings: title, size and
// limits, decorations, place, and for a transparent window a visual with
// alpha that the page paints itself (the window clears to nothing).
GtkWindow* new_main_window(const config::WindowConfig& window);

// How the launcher's web view draws: without a GPU, without accelerated
// compositing (the system's own motion setting is left alone); in a
// transparent window, on a clear background.
void set_view_drawing(WebKitWebView* view, bool gpu, bool transparent);

}  // namespace zl::shell
