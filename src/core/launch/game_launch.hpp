// One PLAY: take the busy flag, lay out the folders, point the skin loader
// at the chosen back end, refuse a second game, install, build the command
// line, start the game with its output streamed and its end watched, and
// release the flag. Returns once the game runs (or could not be started).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "core/install/install.hpp"
#include "core/launch/exit_watcher.hpp"
#include "core/launch/launch_arguments.hpp"
#include "core/launch/launch_request.hpp"
#include "error.hpp"
#include "state.hpp"

namespace zl::core {

inline constexpr const char* kBusyText = "The launcher is already busy updating or starting the game.";
inline constexpr const char* kAlreadyRunningText = "Minecraft уже запущен. Нажмите «Стоп», чтобы закрыть его.";
inline constexpr const char* kPreparingText = "Preparing…";
inline constexpr const char* kStartingText = "Starting Minecraft…";
inline constexpr const char* kRunningText = "Minecraft запущен.";
// A launch that "Стоп" ended before the game started: its final state's message and its error.
inline constexpr const char* kLaunchStoppedText = "Остановлено.";
inline constexpr const char* kJavaStartFailedText = "Could not start Java at {}: {}";
inline constexpr const char* kJavaPathNulText = "The Java path holds a NUL character: {}";
inline constexpr const char* kServerHostDashText = "The server address cannot begin with \"-\": {}";
inline constexpr const char* kServerHostNulText = "The server address holds a NUL character: {}";
inline constexpr const char* kBackendProperty = "-Dzarvo.backend=";
// The folder under the data root that holds the private argument files of running games.
inline constexpr const char* kArgumentFilesFolder = "launch-args";

// The installation step, so a launch can be run on a plan a test supplies.
using Installer =
    std::function<Result<LaunchPlan>(const LaunchOptions&, AppState&, const LauncherPaths&, InstallReporter&)>;

// The pipeline against the state's client and endpoints, for the data root
// (and the home folder, where the Mac's user Java folders are).
Installer system_installer(const std::filesystem::path& data_root, const std::optional<std::filesystem::path>& home);

struct LaunchEnvironment {
  std::filesystem::path data_root;
  Installer install;
  LaunchHost host = this_launch_host();
  std::string os_version;       // for the first console line
  std::string default_backend;  // whose skin root the skin loader's configuration holds out of the box
  std::function<void(ExitStep)> exit_step;  // handed to the game's exit watcher (tests)
  // Called once the game is recorded and its lock written, before its output is followed (tests).
  std::function<void()> game_recorded;
};
LaunchEnvironment system_launch_environment(const AppState& state, const std::filesystem::path& data_root,
                                            const std::optional<std::filesystem::path>& home);

// `work` was registered when the launch was asked for (its command queued),
// so a stop that comes before this runs still reaches it.
Status launch_game(const std::shared_ptr<AppState>& state, const AppHandle& app, const LaunchOptions& options,
                   const LaunchEnvironment& environment, StoppableWork& work);
// The same, asked for now.
Status launch_game(const std::shared_ptr<AppState>& state, const AppHandle& app, const LaunchOptions& options,
                   const LaunchEnvironment& environment);

// --- Steps, visible for tests -----------------------------------------------

// Rewrites the skin root in "CustomSkinLoader/CustomSkinLoader.json" of the
// client folder to the back end of the first "-Dzarvo.backend=" option; a
// missing, unreadable or unrelated file is left alone. Never fails.
void point_skin_loader_at_backend(const std::filesystem::path& client, const std::vector<std::string>& extra_jvm_args,
                                  const std::string& default_backend);

// Refuses a request whose texts would name something else once on the
// command line: a Java path holding a NUL (the system would cut it there and
// start another program) and a server to join that begins with "-" (no host
// name does; the game would read it as an option) or holds a NUL.
Status check_launch_texts(const LaunchOptions& options);

// The values the game receives that nobody else may see: the session token
// and session or token properties among the extra JVM options.
std::vector<std::string> launch_secrets(const LaunchOptions& options);

// The text of a Java argument file holding `args`, one quoted argument per line.
std::string java_argument_file_text(const std::vector<std::string>& args);

}  // namespace zl::core
