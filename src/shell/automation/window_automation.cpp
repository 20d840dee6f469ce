/*
 * Bundles the hooks that main passes to run: one changes the shell's options, one supplies the
 * test commands and one adjusts the updater.
 */
#include "shell/automation/window_automation.hpp"

#include <cstdlib>

#include "shell/automation/test_assets.hpp"
#include "shell/automation/test_commands.hpp"
#include "shell/shell.hpp"

namespace zl::shell {

const Automation& window_test_automation() {
  static const Automation automation{
      [](ShellOptions& options) {
        // The former table is moved into the new one, so the front end's own assets stay available
        // beneath the test pages.
        options.assets = config::layered_assets(test_assets(), std::move(options.assets));
        options.extra_user_scripts.emplace_back(violation_recorder_script());
      },
      [](const AppHandle& app) { return test_invoke_handler(app); },
      [](update::UpdaterConfig& config) {
        // A test's update server signs with a key made for the run.
        if (const char* key = std::getenv("ZARVO_TEST_UPDATE_PUBLIC_KEY"); key && *key) config.public_key = key;
      },
  };
  return automation;
}

}  // namespace zl::shell
