/*
 * Gives a test program its own session bus and Secret Service by running it twice. The first pass
 * creates a temporary home, points its own environment there, starts the same executable again
 * under dbus-run-session and hands back that child's exit code. The second pass recognises itself
 * by a marker variable, starts the keyring daemon on the new bus and lets the tests go on once the
 * service name has an owner. The environment carries the marker and the temporary paths from one
 * pass to the next.
 */
#include "support/keyring_session.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

extern char** environ;

namespace zl::testing {

namespace {

// Tested for presence, not value. It must be set before the relaunch, or the child would relaunch
// itself again without end.
constexpr const char* kInsideMarker = "ZL_PRIVATE_KEYRING_SESSION";
constexpr const char* kKeyringPassword = "zl-test-keyring";
constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr guint kServiceWaitMs = 15000;

// Follows the shell's convention: a normal exit gives its own code, death by a signal gives 128
// plus the signal number, so SIGKILL (9) becomes 137. A failed wait gives 127.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // EINTR means a signal broke off the wait while the child still runs, so the loop waits again.
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs `args`, feeding `input` to its standard input; returns its exit code.
int run(const std::vector<std::string>& args, const std::string& input) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 127;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  // The child must drop its inherited write end; while it held one, its standard input would never
  // reach end of file.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers borrow from `args`, which has to stay unchanged until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  if (rc != 0) {
    close(pipe_fds[1]);
    std::fprintf(stderr, "keyring session: cannot run %s: %s\n", argv[0], std::strerror(rc));
    return 127;
  }
  if (!input.empty()) (void)!write(pipe_fds[1], input.data(), input.size());
  // Closing the write end is what ends the child's input. It comes before the wait, since a child
  // that reads to the end would otherwise never exit.
  close(pipe_fds[1]);
  return wait_for(pid);
}

// Blocks until some process owns the Secret Service name (or the wait ends).
bool wait_for_secret_service() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "keyring session: no session bus: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  GMainContext* context = g_main_context_new();
  // GLib delivers the watch's callbacks to the context that is the thread's default when the watch
  // is made, so the push has to come before it. The loop below runs this same context.
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  struct Wait {
    GMainLoop* loop;
    bool appeared = false;
  } wait{loop};
  // The handler also fires when the name already has an owner, so a daemon that was quicker than
  // this call is not missed.
  const guint watch = g_bus_watch_name_on_connection(
      bus, kSecretsName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->appeared = true;
        g_main_loop_quit(w->loop);
      },
      nullptr, &wait, nullptr);
  // Ends the loop after 15000 ms with `appeared` still false, which is how a timeout is told from
  // success.
  GSource* timeout = g_timeout_source_new(kServiceWaitMs);
  g_source_set_callback(
      timeout, [](gpointer data) { g_main_loop_quit(static_cast<GMainLoop*>(data)); return G_SOURCE_REMOVE; },
      loop, nullptr);
  g_source_attach(timeout, context);
  g_main_loop_run(loop);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  // The watch holds the address of the local `wait`, so it ends before this function returns.
  g_bus_unwatch_name(watch);
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(bus);
  if (!wait.appeared) std::fprintf(stderr, "keyring session: %s never appeared on the bus\n", kSecretsName);
  return wait.appeared;
}

// With --daemonize the started process exits while the daemon lives on, so exit code 0 does not
// yet mean the service answers; the wait for the bus name covers that gap.
int start_keyring() {
  // A non-empty password: with an empty one the daemon asks a prompter instead.
  const int rc = run({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"},
                     std::string(kKeyringPassword));
  if (rc != 0) {
    std::fprintf(stderr, "keyring session: gnome-keyring-daemon failed (%d)\n", rc);
    return rc;
  }
  return wait_for_secret_service() ? 0 : 1;
}

// Changes this process's own environment, which the child inherits through `environ`. Returns the
// child's code, 1 when the folder cannot be made, or 127 when the spawn fails.
int relaunch_in_private_session(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zl-keyring-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's mutable buffer.
  if (!mkdtemp(tmpl.data())) {
    std::perror("keyring session: mkdtemp");
    return 1;
  }
  const std::filesystem::path root = tmpl;
  const auto home = root / "home";
  const auto runtime = root / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  // No screen: nothing may pop up a prompt on a developer's desktop.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv(kInsideMarker, "1", 1);

  std::error_code ec;
  // The link gives the full path of the running program, even where argv[0] is a bare or relative
  // name; argv[0] serves if the link cannot be read.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> args = {"dbus-run-session", "--", ec ? std::string(argv[0]) : self.string()};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  std::vector<char*> child_argv;
  for (const auto& a : args) child_argv.push_back(const_cast<char*>(a.c_str()));
  child_argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, child_argv.data(), environ);
  int code = 127;
  if (rc != 0) {
    std::fprintf(stderr, "keyring session: cannot run dbus-run-session (%s); run scripts/setup.sh\n",
                 std::strerror(rc));
  } else {
    code = wait_for(pid);
  }
  // Runs after the child has ended or failed to start. Errors go to `ec`, so a failed removal does
  // not replace the tests' exit code.
  std::filesystem::remove_all(root, ec);
  return code;
}

}  // namespace

// A value means main must return it at once; nullopt means carry on with the tests in this
// process.
std::optional<int> enter_private_keyring_session(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return std::nullopt;
  }
  if (std::getenv(kInsideMarker) == nullptr) return relaunch_in_private_session(argc, argv);
  if (const int rc = start_keyring(); rc != 0) return rc;
  return std::nullopt;
}

}  // namespace zl::testing
