// Hands a link or a folder to the desktop: "open" on macOS, "xdg-open" on Linux.
#pragma once

#include <string>

#include "error.hpp"
#include "platform/process_environment.hpp"

namespace zl::platform {

#ifdef __APPLE__
inline constexpr const char* kOpenerProgram = "open";
#else
inline constexpr const char* kOpenerProgram = "xdg-open";
#endif

// Starts the opener (found through the PATH of `environment`, which it runs
// in) with `target` as its one argument and standard streams on /dev/null,
// never through a shell. A detached reaper waits for it and ignores how it
// ended. Fails with the system's description.
Result<void> start_opener(const std::string& target, const ProcessEnvironment& environment);

}  // namespace zl::platform
