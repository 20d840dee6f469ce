// The launcher's window with the dialog and HTTP plug-ins, for their window
// tests: the shell as start-up builds it in automation mode, with the HTTP
// scope's back end at the test's stand-in ("--backend=http://127.0.0.1:PORT").
#include <cstdio>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "config/assets.hpp"
#include "config/embedded_assets.hpp"
#include "config/permissions.hpp"
#include "platform/http.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/http_plugin.hpp"
#include "shell/shell.hpp"
#include "shell/automation/test_assets.hpp"
#include "shell/automation/test_commands.hpp"

int main(int argc, char** argv) {
  using namespace zl;
  std::string backend;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--backend=", 0) == 0) backend = arg.substr(10);
    if (arg == "--automation") automation = true;
  }
  if (backend.empty() || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: plugin_window --automation --backend=ORIGIN (with a display)\n");
    return 2;
  }

  http::ClientOptions client_options;
  client_options.allow_loopback_http = true;  // the stand-in speaks plain http
  auto client = http::Client::create(client_options);
  if (!client.ok()) {
    std::fprintf(stderr, "%s\n", client.error().display().c_str());
    return 1;
  }

  shell::ShellOptions options;
  options.assets =
      config::layered_assets(shell::test_assets(), config::embedded_asset_table(config::embedded_front_end()));
  options.permissions = config::main_window_authority(backend);
  options.automation = automation;
  options.extra_user_scripts.emplace_back(shell::violation_recorder_script());
  const auto scope = options.permissions.http_scope;

  shell::Shell window(std::move(options));
  window.set_invoke_handler(shell::test_invoke_handler(window.app_handle()));
  shell::register_dialog_plugin(window);
  if (auto registered = shell::register_http_plugin(window, *client, scope); !registered.ok()) {
    std::fprintf(stderr, "%s\n", registered.error().display().c_str());
    return 1;
  }
  return window.run();
}
