#include "lib.hpp"

#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "platform/log.hpp"
#include "shell/shell.hpp"

#if ZL_ENABLE_AUTOMATION
#include "shell/test_assets.hpp"
#include "shell/test_commands.hpp"
#endif

namespace zl {

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

// The HTTP scope's back end; the back-end client's setting replaces it.
constexpr const char* kBackendOrigin = "https://api.zarvo.example";

}  // namespace

int run(int argc, char** argv) {
  log::get(log::kRootTarget)->info("Zarvo Launcher {} starting on {} ({})", "1.0.0", "macos", "x86_64");
  // Release builds ignore the flag: nothing outside may drive their window.
  const bool automation = ZL_ENABLE_AUTOMATION && has_flag(argc, argv, "--automation");

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Zarvo Launcher cannot start: %s\n", "no display to open the window on");
    log::flush();
    return 1;
  }

  shell::ShellOptions options;
  options.assets = config::placeholder_assets();
  options.permissions = config::main_window_authority(kBackendOrigin);
  options.automation = automation;
#if ZL_ENABLE_AUTOMATION
  if (automation) {
    options.assets = config::layered_assets(shell::test_assets(), std::move(options.assets));
    options.extra_user_scripts.emplace_back(shell::violation_recorder_script());
  }
#endif

  int status = 0;
  {
    shell::Shell window(std::move(options));
#if ZL_ENABLE_AUTOMATION
    if (automation) window.set_invoke_handler(shell::test_invoke_handler(window.app_handle()));
#endif
    status = window.run();
  }
  log::flush();
  return status;
}

}  // namespace zl
