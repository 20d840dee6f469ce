#include "core/launch/game_launch.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "core/launch/exit_watcher.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/game_status.hpp"
#include "core/launch/lock.hpp"
#include "events.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_process.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "platform/no_throw.hpp"
#include "text.hpp"

namespace zl::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommandTarget = "zarvo_launcher_lib::commands::game";
constexpr std::uint64_t kSkinConfigCap = 1 << 20;
constexpr std::uint32_t kFirstJavaWithArgumentFiles = 9;

// JSON string escaping without the quotes, so a base cannot break the file it goes into.
std::string json_escaped(std::string_view text) {
  std::string quoted = quoted_escaped(text);
  return quoted.substr(1, quoted.size() - 2);
}

bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A name of its own for each game's argument file.
fs::path new_argument_file(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return folder / fmt::format("game-{}-{}-{}.args", ::getpid(),
                              std::chrono::duration_cast<std::chrono::microseconds>(now).count(), counter++);
}

// Argument files of games that have ended (the launcher may have quit before their watcher removed them).
void remove_leftover_argument_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".args") fs::remove(it->path(), ec);
  }
}

// Writes the arguments to a private file (mode 0600 in a 0700 folder) so the
// process list shows only its name.
Result<fs::path> write_argument_file(const fs::path& root, const std::vector<std::string>& args) {
  const fs::path folder = root / kArgumentFilesFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return LauncherError::from_error_code(ec);
  if (::chmod(folder.c_str(), 0700) != 0) return LauncherError::from_errno(errno);
  const fs::path file = new_argument_file(folder);
  ZL_CHECK(platform::write_file_atomically(file, java_argument_file_text(args), platform::Sync::None, 0600));
  return file;
}

// The end of a launch that was asked to stop before its game started.
Status stopped_before_start(const AppHandle& app) {
  emit_launch_state(app, LaunchStatus::Stopped, kLaunchStoppedText, std::nullopt);
  log::get(kCommandTarget)->info("launch stopped before the game started");
  return LauncherError::message(kLaunchStoppedText);
}

void remove_argument_file(const std::optional<fs::path>& file) {
  std::error_code ec;
  if (file) fs::remove(*file, ec);
}

struct MainFailure {
  const AppHandle& app;
  Status operator()(const LauncherError& error) const {
    const std::string text = error.display();
    emit_launch_state(app, LaunchStatus::Error, text, std::nullopt);
    log::get(kCommandTarget)->error("launch failed: {}", text);
    return error;
  }
};

// The game's lock and the reading of its output, made ready for its watcher.
// What fails here is logged and the game is still watched, with what could be
// made ready: a pipe no reader took stays with the game's process, whose wait
// drops what it carries, so the game neither blocks on it nor dies of it.
void follow_the_game(GameExitWatch& watch, const LaunchOptions& options, const LaunchEnvironment& env) {
  platform::logging_failure(kCommandTarget, spdlog::level::warn, "the launch could not follow its game", [&] {
    write_game_lock(watch.root, static_cast<uint32_t>(watch.child.pid()));
    if (env.game_recorded) env.game_recorded();
    watch.mask = SecretMask(launch_secrets(options));
    auto ring = std::make_shared<RecentLines>();
    auto sink = open_log_sink(watch.app);
    auto readers = std::make_unique<GameOutputReaders>(ring, sink, watch.mask);
    const int out = watch.child.take_stdout();
    if (!readers->read(out, LogStream::Stdout)) watch.child.give_back_stdout(out);
    const int err = watch.child.take_stderr();
    if (!readers->read(err, LogStream::Stderr)) watch.child.give_back_stderr(err);
    watch.readers = std::move(readers);
    watch.ring = std::move(ring);
    watch.sink = std::move(sink);
  });
}

}  // namespace

Installer system_installer(const fs::path& data_root, const std::optional<fs::path>& home) {
  return [data_root, home](const LaunchOptions& options, AppState& state, const LauncherPaths& paths,
                           InstallReporter& reporter) {
    return install_for_launch(options.loader.version, options.javaPath, options.minecraft, state, paths, reporter,
                              options.loader.type, this_install_host(data_root, home));
  };
}

LaunchEnvironment system_launch_environment(const AppState&, const fs::path& data_root,
                                            const std::optional<fs::path>& home) {
  LaunchEnvironment env;
  env.data_root = data_root;
  env.install = system_installer(data_root, home);
  env.os_version = os::os_version();
  env.default_backend = Endpoints{}.backend;
  return env;
}

void point_skin_loader_at_backend(const fs::path& client, const std::vector<std::string>& extra_jvm_args,
                                  const std::string& default_backend) {
  const std::string_view prefix = kBackendProperty;
  auto entry = std::find_if(extra_jvm_args.begin(), extra_jvm_args.end(),
                            [&](const std::string& a) { return std::string_view(a).starts_with(prefix); });
  if (entry == extra_jvm_args.end()) return;
  std::string base = entry->substr(prefix.size());
  while (!base.empty() && base.back() == '/') base.pop_back();

  const fs::path file = client / "CustomSkinLoader" / "CustomSkinLoader.json";
  auto read = platform::read_file_capped(file, kSkinConfigCap);
  if (!read.ok() || !is_valid_utf8(read.value())) return;
  std::string text = std::move(read).value();
  const std::string builtin = default_backend + "/api/skin/csl/";
  if (text.find(builtin) == std::string::npos) return;
  const std::string root = fmt::format("{}/api/skin/csl/", base);
  const std::string written = json_escaped(root);
  for (size_t at = text.find(builtin); at != std::string::npos; at = text.find(builtin, at + written.size())) {
    text.replace(at, builtin.size(), written);
  }
  const Status saved = platform::write_file_atomically(file, text, platform::Sync::None);
  if (!saved.ok()) {
    log::get(kCommandTarget)
        ->warn("CustomSkinLoader: could not update {}: {}", utf8_lossy(file.string()), saved.error().display());
  } else {
    log::get(kCommandTarget)->info("CustomSkinLoader: skin root moved to {}", root);
  }
}

Status check_launch_texts(const LaunchOptions& options) {
  if (options.javaPath && options.javaPath->find('\0') != std::string::npos) {
    return LauncherError::message(fmt::format(fmt::runtime(kJavaPathNulText), quoted_escaped(*options.javaPath)));
  }
  if (options.autoConnect && options.serverHost) {
    const std::string_view host = trim_unicode(*options.serverHost);
    if (host.starts_with('-')) {
      return LauncherError::message(fmt::format(fmt::runtime(kServerHostDashText), quoted_escaped(host)));
    }
    if (host.find('\0') != std::string_view::npos) {
      return LauncherError::message(fmt::format(fmt::runtime(kServerHostNulText), quoted_escaped(host)));
    }
  }
  return ok_status();
}

std::vector<std::string> launch_secrets(const LaunchOptions& options) {
  std::vector<std::string> secrets;
  const std::string token(trim_unicode(options.accessToken));
  if (!token.empty()) secrets.push_back(token);
  for (const std::string& arg : options.extraJvmArgs) {
    const std::string_view t = trim_unicode(arg);
    const size_t eq = t.find('=');
    if (!t.starts_with("-D") || eq == std::string_view::npos) continue;
    const std::string name = ascii_lower(t.substr(2, eq - 2));
    if (name.find("session") != std::string::npos || name.find("token") != std::string::npos) {
      secrets.emplace_back(t.substr(eq + 1));
    }
  }
  return secrets;
}

std::string java_argument_file_text(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    out += '"';
    for (char c : arg) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

Status launch_game(const std::shared_ptr<AppState>& shared_state, const AppHandle& app, const LaunchOptions& options,
                   const LaunchEnvironment& env) {
  StoppableWork work(*shared_state);
  return launch_game(shared_state, app, options, env, work);
}

Status launch_game(const std::shared_ptr<AppState>& shared_state, const AppHandle& app, const LaunchOptions& options,
                   const LaunchEnvironment& env, StoppableWork& work) {
  // Looked at between the steps: a stop asked for before the game runs ends the launch without it.
  const FinishWorkOnReturn finish{work};
  AppState& state = *shared_state;
  ZL_CHECK(check_launch_texts(options));
  BusyGuard busy(state);
  if (!busy.taken()) return LauncherError::message(kBusyText);

  ZL_TRY(LauncherPaths paths, resolve_client_paths(state, env.data_root, options.clientDir));
  ZL_CHECK(ensure_launcher_dirs(paths));
  point_skin_loader_at_backend(paths.client, options.extraJvmArgs, env.default_backend);
  // A game of ours that has just ended is no longer running, but its end may still be on its way:
  // waited for, so this launch's game and "running" come after it. A stop ends the wait.
  const bool own_game = own_game_after_its_end(state, kGameEndWaitLimit, [&] { return work.stop_requested(); });
  if (work.stop_requested()) return stopped_before_start(app);

  const MainFailure fail{app};
  // The status first, then a game left by an earlier run (which is adopted).
  if (own_game || game_is_running(state, paths.root)) return fail(LauncherError::message(kAlreadyRunningText));
  remove_leftover_argument_files(paths.root / kArgumentFilesFolder);

  // Each phase goes out only while no stop is taken: a stopped launch's events end at "stopped".
  const auto report_phase = [&](LaunchStatus status, const char* text) {
    return work.report_unless_stopped([&] { emit_launch_state(app, status, text, std::nullopt); });
  };
  if (!report_phase(LaunchStatus::Preparing, kPreparingText)) return stopped_before_start(app);
  InstallReporter reporter(app);
  reporter.work = &work;
  Result<LaunchPlan> installed = env.install(options, state, paths, reporter);
  // An installation cut short by the stop is no failure.
  if (work.stop_requested()) return stopped_before_start(app);
  if (!installed.ok()) return fail(installed.error());
  const LaunchPlan& plan = installed.value();

  if (!report_phase(LaunchStatus::Launching, kStartingText)) return stopped_before_start(app);
  const LaunchArgs args = build_launch_arguments(paths, plan, options, env.host);
  const os::OsIdentity& host_os = env.host.rules.os;
  emit_launcher_line(app, fmt::format("{} {} on {} {} ({})", kLauncherName, kLauncherVersion, host_os.type_name,
                                      env.os_version, host_os.arch));
  emit_launcher_line(app, fmt::format("\nLaunching {} with Java {} and {} MB of RAM (GC: {})", plan.version_id,
                                      plan.java.version, options.ramMb, args.gc_preset));

  std::vector<std::string> command = args.jvm;
  command.push_back(plan.main_class);
  command.insert(command.end(), args.game.begin(), args.game.end());
  std::optional<fs::path> argument_file;
  if (plan.java.major >= kFirstJavaWithArgumentFiles) {
    // The token must not show in the process list: the arguments go through a private file.
    auto written = write_argument_file(paths.root, command);
    if (!written.ok()) {
      return fail(LauncherError::message(fmt::format(kJavaStartFailedText, plan.java.path, written.error().display())));
    }
    argument_file = written.value();
    command = {"@" + argument_file->string()};
  }

  if (work.stop_requested()) {
    remove_argument_file(argument_file);
    return stopped_before_start(app);
  }
  const auto game_start = std::chrono::system_clock::now();
  // The launcher's own environment as it was started, unchanged.
  auto started = platform::LongRunningChild::start({plan.java.path, command, paths.client, state.child_environment});
  if (!started.ok()) {
    remove_argument_file(argument_file);
    return fail(LauncherError::message(fmt::format(kJavaStartFailedText, plan.java.path, started.error().display())));
  }
  platform::LongRunningChild child = std::move(started).value();
  const auto pid = static_cast<uint32_t>(child.pid());
  const GameStatus recorded = mark_game_running(state, pid, work);
  // The game is recorded: from here on it goes to its watcher whatever fails,
  // which clears its status and lock and sends its end, once.
  GameExitWatch watch(std::move(child));
  watch.state = shared_state;
  watch.game = recorded;
  watch.step_reached = env.exit_step;
  watch.app = app;
  watch.root = paths.root;
  watch.logs = paths.logs;
  watch.client = paths.client;
  watch.game_start = game_start;
  watch.argument_file = argument_file;
  follow_the_game(watch, options, env);
  // A stop that came before this point left the game to this launch (the stop
  // decides under the status mutex): it stops the game and never says "running".
  const bool stopped_while_starting = !work.announce_running();
  if (stopped_while_starting) {
    // Stopped before the watcher starts, which may watch on this thread until the game ends;
    // the watcher reports the end as a stop, and counts no session: none was shown running.
    static_cast<void>(stop_game(state, paths.root));
  } else {
    platform::logging_failure(kCommandTarget, spdlog::level::warn, "the launch could not say its game runs",
                              [&] { emit_launch_state(app, LaunchStatus::Running, kRunningText, std::nullopt); });
    watch.session_start = std::chrono::steady_clock::now();
  }
  // Released once the watcher is on its way: a watcher with no task of its
  // own watches on this thread, and the flag is never held while the game runs.
  start_exit_watcher(std::move(watch), [&] { busy.release(); });
  return ok_status();
}

}  // namespace zl::core
