// The launcher of a test tree: the release launcher plus the window tests' automation.
#include "lib.hpp"
#include "shell/automation/window_automation.hpp"

int main(int argc, char** argv) { zl::run(argc, argv, &zl::shell::window_test_automation()); }
