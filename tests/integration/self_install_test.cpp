// Installing a package over a launcher executable in a temporary install
// folder, and restarting into it.
#include "core/update/install.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "platform/tasks.hpp"
#include "shell/main_queue.hpp"
#include "standin/update_server.hpp"
#include "support/temp_dir.hpp"

namespace zl::update {
namespace {

namespace fs = std::filesystem;
using standin::make_package;
using testing::read_file;
using testing::write_file;

constexpr const char* kOldLauncher = "#!/bin/sh\necho old launcher\n";
// The "new launcher" records how it was started in the file named by its first argument.
// It also records the font set-up it was started with.
constexpr const char* kNewLauncher =
    "#!/bin/sh\nprintf 'new launcher: %s\\nfonts: %s\\n' \"$*\" \"${FONTCONFIG_FILE-unset}\" > \"$1\"\n";

class SelfInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder);
    write_file(exe, kOldLauncher);
    fs::permissions(exe, fs::perms(0755));
  }

  // The folder holds the launcher and nothing else (no temporary file left behind).
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }

  testing::TempDir dir;
  fs::path folder = dir / "Zarvo Launcher";
  fs::path exe = folder / "zarvo-launcher";
};

TEST_F(SelfInstallTest, ReplacesTheExecutableAndRestartsIntoIt) {
  const auto package = make_package({{"zarvo-launcher-1.0.29/", ""}, {"zarvo-launcher-1.0.29/zarvo-launcher", kNewLauncher}});
  ASSERT_TRUE(install_package(package, exe, 1 << 20).ok());
  EXPECT_EQ(read_file(exe), kNewLauncher);
  EXPECT_EQ(static_cast<unsigned>(fs::status(exe).permissions()) & 0777u, 0755u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"zarvo-launcher"});

  // The restart replaces the (forked) process with the installed launcher,
  // in the environment the old one was started with: the window's own font
  // set-up in this process's environment does not reach it; the player's does.
  const fs::path marker = dir / "restarted";
  for (const char* players : {static_cast<const char*>(nullptr), "/home/p/.config/serif.conf"}) {
    std::vector<std::string> started_with{"PATH=/usr/bin:/bin"};
    if (players) started_with.push_back(std::string("FONTCONFIG_FILE=") + players);
    const platform::ProcessEnvironment environment(started_with);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("FONTCONFIG_FILE", (dir / "cache" / "web-fonts.conf").c_str(), 1);
      (void)exec_restart(exe, {exe.string(), marker.string(), "--from-update"}, environment);
      _exit(121);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(marker), "new launcher: " + marker.string() + " --from-update\nfonts: " +
                                     (players ? players : "unset") + "\n");
  }
}

TEST_F(SelfInstallTest, RestartThatCannotStartReturnsItsError) {
  auto r = exec_restart(folder / "missing", {}, platform::ProcessEnvironment::of_this_process());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "could not start the updated launcher " + (folder / "missing").string() + ": No such file or directory");
}

// The restart comes from the update's worker thread while the window's main
// thread goes on drawing, which starts short-lived threads (pango's font
// matching). A thread refused mid-exec ended the whole process through GLib
// before the new launcher ran.
TEST_F(SelfInstallTest, RestartFromAWorkerWhileTheMainThreadStartsThreads) {
  write_file(exe, kNewLauncher);
  const fs::path marker = dir / "restarted";
  const platform::ProcessEnvironment environment(std::vector<std::string>{"PATH=/usr/bin:/bin"});
  // The race is narrow: enough restarts that the old way ends at least one of them.
  for (int round = 0; round < 150; ++round) {
    fs::remove(marker);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      shell::main_queue::install();
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      g_idle_add(
          [](gpointer) -> gboolean {
            g_thread_join(g_thread_new("draw", [](gpointer) -> gpointer { return nullptr; }, nullptr));
            return G_SOURCE_CONTINUE;
          },
          nullptr);
      tasks::spawn([&] {
        (void)exec_restart_on_main(exe, {exe.string(), marker.string()}, environment);
        _exit(121);
      });
      g_main_loop_run(loop);
      _exit(122);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    ASSERT_EQ(read_file(marker), "new launcher: " + marker.string() + "\nfonts: unset\n") << "round " << round;
  }
}

TEST_F(SelfInstallTest, RefusedPackagesLeaveTheLauncherAsItWas) {
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  const Case cases[] = {
      {"not an archive", "this is not a gzip file", "Archive error: the update package cannot be read: "},
      {"a cut archive", make_package({{"zarvo-launcher", std::string(300'000, 'x')}}).substr(0, 200),
       "Archive error: the update package is damaged: "},
      {"two files", make_package({{"zarvo-launcher", kNewLauncher}, {"README", "x"}}),
       "Archive error: the update package holds more than one file"},
      {"a link", make_package({{"zarvo-launcher", "", "/bin/sh"}}),
       "Archive error: the update package holds zarvo-launcher, which is not a regular file"},
      {"folders only", make_package({{"zarvo-launcher/", ""}}), "Archive error: the update package holds no launcher"},
      {"an empty file", make_package({{"zarvo-launcher", ""}}),
       "Archive error: the launcher zarvo-launcher in the update package is empty"},
      {"larger than the cap", make_package({{"zarvo-launcher", std::string(4097, 'x')}}),
       "Archive error: the launcher in the update package is larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    auto r = install_package(c.package, exe, 4096);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display().substr(0, c.error.size()), c.error) << c.name << ": " << r.error().display();
    EXPECT_EQ(read_file(exe), kOldLauncher) << c.name;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"zarvo-launcher"}) << c.name;
  }
}

// A launcher in a folder its user may not write to says so and stays as it was.
TEST_F(SelfInstallTest, UnwritableInstallFolderIsReportedClearly) {
  const auto package = make_package({{"zarvo-launcher", kNewLauncher}});
  fs::permissions(folder, fs::perms(0555));
  const std::string expected = "the launcher is installed in " + folder.string() +
                               ", where this user may not write, so it cannot update itself; "
                               "update it the way it was installed";
  if (geteuid() != 0) {
    auto r = install_package(package, exe, 1 << 20);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), expected);
  } else {
    // Permission bits do not bind root: try it as an unprivileged user in a child.
    fs::permissions(dir.path(), fs::perms(0755));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(120);
      auto r = install_package(package, exe, 1 << 20);
      const std::string text = r.ok() ? "installed" : r.error().display();
      (void)!write(pipe_fds[1], text.data(), text.size());
      _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "could not become an unprivileged user";
    EXPECT_EQ(text, expected);
  }
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(read_file(exe), kOldLauncher);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"zarvo-launcher"});
}

TEST(RunningProcessTest, KnowsItsExecutableAndCommandLine) {
  auto exe = running_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(*exe, fs::canonical("/proc/self/exe"));
  auto args = running_arguments();
  ASSERT_TRUE(args.ok());
  ASSERT_FALSE(args->empty());
  EXPECT_NE(args->front().find("self_install_test"), std::string::npos);
}

}  // namespace
}  // namespace zl::update
