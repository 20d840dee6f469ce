// The launcher's start-up: folders, the shared HTTP client, the settings,
// logging, the application state, the compiled-in context on its own thread,
// then the window's event loop until the window closes.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "app_handle.hpp"
#include "commands/invocation.hpp"
#include "core/launch/game_status.hpp"
#include "platform/os.hpp"
#include "state.hpp"
#include "core/update/task.hpp"

namespace zl {

namespace shell {
struct ShellOptions;
}

// What a test tree adds to the launcher (the window's automation mode, its
// test pages and scripts, the test-only commands, the update key of a test's
// own update server). A release launcher has none.
struct Automation {
  std::function<void(shell::ShellOptions&)> prepare_window;
  std::function<InvokeHandler(const AppHandle&)> commands;
  std::function<void(update::UpdaterConfig&)> prepare_updater;
};

// Starts the launcher and runs it until its window closes; then, once the end
// of a game that has just ended was sent (a few seconds at most), ends the
// process (status 0) without returning, so tasks still running cannot touch
// what exit would tear down. Start-up failures end it with status 1 (or 101
// when the context cannot be built).
[[noreturn]] void run(int argc, char** argv, const Automation* automation = nullptr);

// The automation this start runs with: only a launcher that has one and was
// started with "--automation"; a release launcher ignores the flag.
const Automation* automation_session(int argc, char** argv, const Automation* automation);

// The page's commands: in an automation session the test-only commands first,
// then the program's own through `dispatcher`.
InvokeHandler launcher_invoke_handler(InvokeHandler dispatcher, const AppHandle& app, const Automation* session);

// Writes "Zarvo Launcher cannot start: {message}" and a line break to standard
// error and ends the process with status 1.
[[noreturn]] void fatal_start_error(std::string_view message);

// Quitting (the window has closed): while a game of ours has ended, or a
// stop has asked it to end, and its exit watcher has not yet counted the
// session and sent the end, waits for that, at most `limit`. A game running
// on that nobody asked to stop is not waited for: it outlives the launcher.
// Whether no end was left pending.
bool let_a_game_end_before_quitting(AppState& state,
                                    std::chrono::milliseconds limit = kQuitGameEndWaitLimit);

// The set-up hook, once the event loop runs: logs the start line, prepares the
// settings' game folder in the data root of `update_deps` (warnings only) and
// starts the self-update when the settings ask for automatic checks.
void setup(const AppHandle& app, AppState& state, LauncherUpdateDeps update_deps,
           const os::OsIdentity& host = os::this_os());

}  // namespace zl
