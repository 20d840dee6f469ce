/*
 * Starts the desktop's opener as a child process. The program is looked up in the given
 * environment's PATH, spawned with its standard streams on /dev/null, and waited for on a detached
 * task, so the caller gets its answer without waiting for the opener to end.
 */
#include "platform/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/tasks.hpp"

namespace zl::platform {

namespace {

// The opener as the environment's PATH finds it (posix_spawnp would search
// this process's own PATH instead); empty when none is there.
std::string find_on_path(const std::string& program, const char* path) {
  std::string_view rest = path ? path : "/usr/bin:/bin";
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry stands for the current folder: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin.
    const std::string candidate = (entry.empty() ? std::string(".") : std::string(entry)) + "/" + program;
    struct stat info {};
    // Folders can pass the X_OK test too, hence the check for a regular file.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

Result<void> start_opener(const std::string& target, const ProcessEnvironment& environment) {
  std::string program = find_on_path(kOpenerProgram, environment.get("PATH"));
  if (program.empty()) return LauncherError::message(std::strerror(ENOENT));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string name = kOpenerProgram;
  char* argv[] = {name.data(), const_cast<char*>(target.c_str()), nullptr};
  // These pointers lead into `environment`, which outlives the spawn call.
  std::vector<char*> envp = environment.pointers();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return LauncherError::message(std::strerror(rc));
  // Without this wait the ended child would stay behind as a zombie.
  tasks::spawn([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  });
  return {};
}

}  // namespace zl::platform
