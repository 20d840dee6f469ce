// The window tests' additions to the launcher: the automation mode, the test
// pages and scripts, and the test-only commands. Only test trees link this.
#pragma once

#include "lib.hpp"

namespace zl::shell {

const Automation& window_test_automation();

}  // namespace zl::shell
