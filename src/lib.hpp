// The launcher's start-up: folders, the shared HTTP client, the settings,
// logging, the application state, the compiled-in context on its own thread,
// then the window's event loop until the window closes.
#pragma once

#include <string_view>

#include "app_handle.hpp"
#include "platform/os.hpp"
#include "state.hpp"
#include "core/update/task.hpp"

namespace zl {

// The version in the start line (the package version the updater compares is
// config::kPackageVersion).
inline constexpr std::string_view kStartLineVersion = "1.0.0";

// Starts the launcher and runs it until its window closes; then ends the
// process (status 0) without returning, so tasks still running cannot touch
// what exit would tear down. Start-up failures end it with status 1 (or 101
// when the context cannot be built).
[[noreturn]] void run(int argc, char** argv);

// Writes "Zarvo Launcher cannot start: {message}" and a line break to standard
// error and ends the process with status 1.
[[noreturn]] void fatal_start_error(std::string_view message);

// The set-up hook, once the event loop runs: logs the start line, prepares the
// settings' game folder (warnings only) and starts the self-update when the
// settings ask for automatic checks.
void setup(const AppHandle& app, AppState& state, LauncherUpdateDeps update_deps,
           const os::OsIdentity& host = os::this_os());

}  // namespace zl
