// The launcher's entry point.
#pragma once

namespace zl {

// Starts the launcher; returns the process's exit status.
int run(int argc, char** argv);

}  // namespace zl
