/*
 * Runs the driver program once and gathers its result. The environment and argument list are built
 * as strings first and then as pointer arrays, the child writes its two outputs to files in a
 * scratch folder, and after it has ended the files are read back. Event lines are then picked out
 * of standard error and parsed.
 */
#include "support/zl_invoke.hpp"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

extern char** environ;

namespace zl::testing {

namespace {

// Applies changes to a copy of this process's environment, leaving the real one alone. A key with
// a value is set or replaced; a key with nullopt is dropped, so {"A": "1", "B": nullopt} sets A
// and removes B.
std::map<std::string, std::string> environment_with(const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    if (value) vars[key] = *value;
    else vars.erase(key);
  }
  return vars;
}

}  // namespace

// Strips one line break at most: "null\n" gives "null", while "a\n\n" keeps its first break.
std::string InvokeRun::answer() const {
  if (!out.empty() && out.back() == '\n') return out.substr(0, out.size() - 1);
  return out;
}

InvokeRun run_zl_invoke(const std::filesystem::path& home, const std::string& name,
                        const std::optional<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env,
                        const std::vector<std::string>& flags) {
  std::map<std::string, std::optional<std::string>> changes = {
      {"HOME", home.string()},
      // A bus address that leads nowhere: the keychain is unusable at once.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-session-bus").string()},
      {"ZARVO_ENDPOINTS_FILE", std::nullopt},
  };
  // Runs after the defaults are in place, so a caller can override even HOME or the bus address.
  for (const auto& [key, value] : env) changes[key] = value;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : environment_with(changes)) env_text.push_back(key + "=" + value);
  // Pointers are taken once `env_text` is complete; a later push_back could move the strings and
  // leave them dangling. The arguments below follow the same order.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_text = {ZL_INVOKE_PATH};
  arg_text.insert(arg_text.end(), flags.begin(), flags.end());
  arg_text.push_back(name);
  if (args) arg_text.push_back(*args);
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Files let the child write any amount to both outputs without this process having to read them
  // meanwhile. The folder goes when the function returns, after the contents are in `run`.
  TempDir outputs;
  const std::string out_path = (outputs / "stdout").string();
  const std::string err_path = (outputs / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot run zl-invoke: ") + std::strerror(rc));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  InvokeRun run;
  // A signal shows as 128 plus its number, so an abort (6) gives 134.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests the start of the line alone. Other lines stay in `err` and are
    // not parsed.
    if (line.rfind(R"({"channel":)", 0) == 0) run.events.push_back(nlohmann::json::parse(line));
  }
  return run;
}

}  // namespace zl::testing
