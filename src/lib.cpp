#include "lib.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "commands/dispatcher.hpp"
#include "commands/java.hpp"
#include "config/app_context.hpp"
#include "config/app_id.hpp"
#include "config/embedded_assets.hpp"
#include "config/updater.hpp"
#include "core/launch/game_status.hpp"
#include "endpoints.hpp"
#include "paths.hpp"
#include "platform/http.hpp"
#include "platform/keychain.hpp"
#include "platform/log.hpp"
#include "platform/process_environment.hpp"
#include "platform/web_fonts.hpp"
#include "core/update/version_order.hpp"
#include "platform/tasks.hpp"
#include "settings.hpp"
#include "version.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/http_plugin.hpp"
#include "shell/shell.hpp"


namespace zl {

namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get(log::kRootTarget); }

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

// The application could not be built: said in the log, then on standard error.
[[noreturn]] void stopped_unexpectedly(const std::string& why) {
  logger()->error("the launcher stopped unexpectedly: {}", why);
  fatal_start_error(why);
}

// Flushes every output and ends the process without running exit-time
// destructors: detached tasks (downloads, the self-update) may still be using
// the HTTP client and the loggers.
[[noreturn]] void end_process(int status) {
  log::flush();
  std::fflush(nullptr);
  _exit(status);
}

shell::ShellOptions shell_options(const config::AppContext& context, const Automation* automation) {
  shell::ShellOptions options;
  options.window = context.window;
  options.assets = context.assets;
  options.permissions = context.permissions;
  options.content_security_policy = context.content_security_policy;
  options.automation = automation != nullptr;
  options.product_name = context.package.product_name;
  if (auto v = semver::parse(context.package.version)) {
    options.version[0] = static_cast<int>(v->major);
    options.version[1] = static_cast<int>(v->minor);
    options.version[2] = static_cast<int>(v->patch);
  }
  if (automation && automation->prepare_window) automation->prepare_window(options);
  return options;
}

}  // namespace

void fatal_start_error(std::string_view message) {
  log::flush();
  std::fflush(stdout);
  std::fprintf(stderr, "Zarvo Launcher cannot start: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  _exit(1);
}

bool let_a_game_end_before_quitting(AppState& state, std::chrono::milliseconds limit) {
  if (game_end_sent_within(state, std::chrono::milliseconds(0))) return true;
  logger()->info("waiting for the end of the last game before the launcher stops");
  if (game_end_sent_within(state, limit)) return true;
  logger()->warn("the launcher stops before the end of the last game was sent; its session may not be counted");
  return false;
}

void setup(const AppHandle& app, AppState& state, LauncherUpdateDeps update_deps, const os::OsIdentity& host) {
  const Settings settings = settings_snapshot(state);
  logger()->info("Zarvo Launcher {} starting on {} ({})", kLauncherVersion, host.short_name, host.arch);
  if (auto game = build_launcher_paths(update_deps.data_root, settings.clientDir); !game) {
    logger()->warn("could not resolve the game folder: {}", game.error().display());
  } else if (auto made = ensure_launcher_dirs(*game); !made) {
    logger()->warn("could not prepare the game folder at {}: {}", game->client.string(), made.error().display());
  }
  start_launcher_update(app, state, std::move(update_deps));
  // The start is in the log file even if the launcher dies soon after.
  log::flush();
}

const Automation* automation_session(int argc, char** argv, const Automation* automation) {
  // Release builds ignore the flag: nothing outside may drive their window.
  return automation && has_flag(argc, argv, "--automation") ? automation : nullptr;
}

InvokeHandler launcher_invoke_handler(InvokeHandler dispatcher, const AppHandle& app, const Automation* session) {
  if (!session || !session->commands) return dispatcher;
  // The window tests' own commands first; every other name goes on to the dispatcher.
  return [tests = session->commands(app), real = std::move(dispatcher)](Invocation&& call) {
    return tests(std::move(call)) || real(std::move(call));
  };
}

void run(int argc, char** argv, const Automation* available) {
  // The environment the launcher was started with, taken before anything here
  // changes this process's own.
  const platform::ProcessEnvironment launched_with = platform::ProcessEnvironment::of_this_process();
  const Automation* automation = automation_session(argc, argv, available);

  // 1–2. The data root, computed once for the whole run, the folder layout
  // around its own client folder, whatever the settings name, and its folders.
  const auto root = data_root();
  if (!root) fatal_start_error(root.error().display());
  auto layout = build_launcher_paths(*root, std::nullopt);
  if (!layout) fatal_start_error(layout.error().display());
  if (auto made = ensure_launcher_dirs(*layout); !made) fatal_start_error(made.error().display());
  // What every program the launcher starts receives: that environment, less
  // the window's own font set-up when an earlier start handed it on.
  const platform::SharedEnvironment started_with = std::make_shared<const platform::ProcessEnvironment>(
      platform::without_web_font_config(launched_with, layout->cache));

  // The logging plug-in's outputs, set up before the settings are read so a
  // settings warning reaches the file too.
  if (auto logging = log::configure(layout->logs); !logging) stopped_unexpectedly(logging.error().display());

  // The window's font set-up, while this is the only thread: it sets the
  // environment the web view's processes start with.
  if (auto fonts = platform::use_web_font_config(layout->cache, *started_with); !fonts) {
    logger()->warn("the window keeps the system's font set-up: {}", fonts.error().display());
  }

  // 3. The one HTTP client every native request shares.
  auto endpoints = endpoints_from_environment();
  if (!endpoints) fatal_start_error(endpoints.error().display());
  auto client = http::Client::create(shared_client_options(*endpoints));
  if (!client) {
    const LauncherError& e = client.error();
    const LauncherError network =
        e.kind() == LauncherError::Kind::Network ? e : LauncherError::network(e.description());
    fatal_start_error(fmt::format("Could not initialize networking: {}", network.display()));
  }

  // 4. The settings; nothing is written back here.
  Settings settings = load_settings_at_start(layout->root);

  // 5. The plug-ins: the logging plug-in's outputs are set up above; the
  // dialog and HTTP plug-ins join the shell once it exists (step 9); the
  // self-update reads its endpoint and key from the context, and the page is
  // granted nothing of it.

  // 6. The application state, alive until the process ends: tasks may still
  // hold it when the window has closed.
  const std::shared_ptr<AppState> state = std::make_shared<AppState>(
      std::move(client).value(), std::move(endpoints).value(), keychain::system_keychain(config::kAppId), std::move(settings),
      started_with);
  // The start-up's Java facts take the longest of its loads: their probes run
  // while the window and the page come up.
  commands::start_early_java_detection(*state, *root);

  // 8. The compiled-in context, on a thread of its own with an 8 MiB stack.
  const std::string backend = state->endpoints.backend;
  config::AppContext context = config::build_on_context_thread([&backend] {
    return config::build_app_context(backend, config::embedded_asset_table(config::embedded_front_end()));
  });
  if (!config::embedded_front_end().from_front_end_build) {
    logger()->warn("this build carries no front end; the window shows the fallback page");
  }

  // 9. The application: the toolkit, then the window from the context.
  if (!gtk_init_check(&argc, &argv)) stopped_unexpectedly("there is no display to open the window on");
  std::optional<shell::Shell> window;
  window.emplace(shell_options(context, automation));
  const AppHandle app = window->app_handle();
  // 7. The dispatcher of the program's own commands and the set-up hook,
  // installed now that the shell exists: commands emit through its handle.
  window->set_invoke_handler(launcher_invoke_handler(commands::make_invoke_handler({state, app, *root}), app, automation));
  shell::register_dialog_plugin(*window);
  if (auto http = shell::register_http_plugin(*window, state->http_client, context.permissions.http_scope); !http) {
    stopped_unexpectedly(http.error().display());
  }
  // Runs once the loop has started: the main queue drains only inside it.
  update::UpdaterConfig updater = config::release_updater_config(state->endpoints);
  updater.restart_environment = started_with;
  if (automation && automation->prepare_updater) automation->prepare_updater(updater);
  tasks::post_to_main([app, state, deps = launcher_update_deps(state->http_client, std::move(updater), *root)] {
    setup(app, *state, deps);
  });

  // 10. The event loop, until the window closes.
  const int status = window->run();
  logger()->info("the window has closed; the launcher stops");
  // 11. A game of ours that has just ended is counted before the process ends.
  let_a_game_end_before_quitting(*state);
  window.reset();
  end_process(status);
}

}  // namespace zl
