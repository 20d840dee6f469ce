#include "standin/standin_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace zl::standin {

namespace {

// A descriptor of -1 leaves that stream inherited from the parent. The program is args[0], taken
// as a path without a PATH search.
pid_t spawn(const std::vector<std::string>& args, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + args[0]);
  return pid;
}

// Gives the exit code, or -1 when a signal ended the child. A wait interrupted by a signal is
// started again.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One line from the descriptor (blocking), without its line feed.
std::string read_line(int fd) {
  // Reading byte by byte takes nothing beyond the line feed. If the child exits early, the end of
  // file returns what came so far, perhaps an empty string.
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

void generate_fixtures(const std::filesystem::path& program, const std::filesystem::path& dir,
                       const std::vector<std::string>& extra) {
  std::vector<std::string> args = {program.string(), "--generate", dir.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  if (wait_for(spawn(args, -1, -1)) != 0) throw std::runtime_error("zl-standin --generate failed");
}

StandinProcess::StandinProcess(const std::filesystem::path& program, const std::filesystem::path& dir,
                               const std::filesystem::path& endpoints_file, const std::vector<std::string>& extra) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
  // of its own input, it would never see that input close.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipes");
  std::vector<std::string> args = {program.string(), "--fixtures", dir.string(), "--endpoints-out",
                                   endpoints_file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  // The parent drops its copies of the child's ends next; with out[1] still open here, read_line
  // would block forever on a child that died silently.
  pid_ = spawn(args, in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  const std::string ready = read_line(out_);
  if (!ready.starts_with("ready ")) {
    // The destructor does not run for a constructor that throws, so the child is ended and reaped
    // here.
    stop();
    throw std::runtime_error("zl-standin did not start: " + ready);
  }
  origin_ = ready.substr(6);
}

StandinProcess::~StandinProcess() { stop(); }

StandinCounts StandinProcess::counts() const {
  httplib::Client client(origin_);
  auto res = client.Get("/_standin/counts");
  if (!res || res->status != 200) throw std::runtime_error("zl-standin did not tell its counts");
  const auto json = nlohmann::json::parse(res->body);
  return {json.at("requests").get<size_t>(), json.at("connections").get<size_t>()};
}

void StandinProcess::clear_counts() const {
  httplib::Client client(origin_);
  auto res = client.Post("/_standin/clear");
  if (!res || res->status != 200) throw std::runtime_error("zl-standin did not clear its counts");
}

int StandinProcess::stop() {
  // Makes a repeated call harmless: it returns -1 and touches no descriptor.
  if (pid_ < 0) return -1;
  ::close(in_);
  const int status = wait_for(pid_);
  ::close(out_);
  pid_ = -1;
  return status;
}

}  // namespace zl::standin
