#include "shell/automation/window_automation.hpp"

#include "shell/automation/test_assets.hpp"
#include "shell/automation/test_commands.hpp"
#include "shell/shell.hpp"

namespace zl::shell {

const Automation& window_test_automation() {
  static const Automation automation{
      [](ShellOptions& options) {
        options.assets = config::layered_assets(test_assets(), std::move(options.assets));
        options.extra_user_scripts.emplace_back(violation_recorder_script());
      },
      [](const AppHandle& app) { return test_invoke_handler(app); },
  };
  return automation;
}

}  // namespace zl::shell
