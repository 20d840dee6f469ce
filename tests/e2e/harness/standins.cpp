/*
 * Starts the programs a window test talks to and waits until they are ready. FakeBackEnd runs a
 * Node server and speaks HTTP to it; VendorStandin generates fixtures, serves them and reads the
 * endpoints file; start_unlocked_keyring() brings up a Secret Service on a session bus. The two
 * servers live as long as the object that holds their Process, while run_to_end() is for programs
 * that finish. A failed start throws.
 */
#include "harness/standins.hpp"

#include <fstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <httplib.h>


namespace zl::e2e {

using namespace std::chrono_literals;

namespace {

// Three failures throw: no answer, a status of 300 or more, and a body that is not JSON.
nlohmann::json parse_answer(const httplib::Result& r, const std::string& what) {
  if (!r) throw std::runtime_error("fake back end: " + what + " failed: " + httplib::to_string(r.error()));
  if (r->status >= 300) throw std::runtime_error("fake back end: " + what + " answered " + std::to_string(r->status) + ": " + r->body);
  return r->body.empty() ? nlohmann::json() : nlohmann::json::parse(r->body);
}

// Whether another program listens on `port` of 127.0.0.1 (a bind there is refused).
bool port_taken(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // errno counts only after a failed bind, and it is read before close() can change it. Other
  // refusals do not count as taken.
  const bool refused = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       errno == EADDRINUSE;
  ::close(probe);
  return refused;
}

// Runs a program to its end; its exit status.
int run_to_end(std::vector<std::string> argv, const Environment& env, std::chrono::milliseconds timeout) {
  Process p(std::move(argv), env);
  // -1 stands for no status, as when the program still runs at the timeout; p then stops it on
  // going out of scope.
  return p.wait_exit(timeout).value_or(-1);
}

}  // namespace

FakeBackEnd::FakeBackEnd(const std::optional<std::filesystem::path>& state_file) {
  std::vector<std::string> argv{"node", ZL_FAKE_BACKEND_MAIN, "--port", std::to_string(kPort)};
  if (state_file) argv.insert(argv.end(), {"--state", state_file->string()});
  node_ = std::make_unique<Process>(std::move(argv), current_environment(), true);
  // The server's first line tells that it listens; rfind with position 0 is a starts-with test.
  auto line = node_->read_line(30s);
  if (!line || line->rfind("fake back end listening", 0) != 0) {
    // Asked only after a failed start, to choose the message.
    if (port_taken(kPort)) {
      throw std::runtime_error("port 8080 is taken by another program, and the window tests need it: "
                               "close a demo session (scripts/run.sh --standin) left open, then run them again");
    }
    throw std::runtime_error("the fake back end did not start: " + line.value_or("no output"));
  }
  http_ = std::make_unique<httplib::Client>("127.0.0.1", kPort);
  http_->set_read_timeout(10, 0);
}

// Defined here, where httplib::Client is complete, as unique_ptr needs to delete it.
FakeBackEnd::~FakeBackEnd() = default;

nlohmann::json FakeBackEnd::post(const std::string& path, const nlohmann::json& body) {
  return parse_answer(http_->Post(path, body.dump(), "application/json"), "POST " + path);
}

nlohmann::json FakeBackEnd::requests() { return post("/__test/log"); }

void FakeBackEnd::run_demo_seed() {
  const auto seed = std::filesystem::path(ZL_FAKE_BACKEND_MAIN).parent_path() / "demo_seed.mjs";
  if (run_to_end({"node", seed.string(), origin()}, current_environment(), 60s) != 0) {
    throw std::runtime_error("the demo seed failed");
  }
}

VendorStandin::VendorStandin(const std::filesystem::path& dir, const std::vector<std::string>& serve_options)
    : dir_(dir) {
  const Environment env = current_environment();
  if (run_to_end({ZL_STANDIN_PROGRAM_PATH, "--generate", (dir_ / "fixtures").string()}, env, 120s) != 0) {
    throw std::runtime_error("zl-standin --generate failed");
  }
  const auto endpoints = dir_ / "vendor-endpoints.json";
  std::vector<std::string> command{ZL_STANDIN_PROGRAM_PATH, "--fixtures", (dir_ / "fixtures").string(),
                                   "--endpoints-out", endpoints.string()};
  command.insert(command.end(), serve_options.begin(), serve_options.end());
  // Output is piped to hear the ready line, and input is held open for as long as the program
  // should serve.
  program_ = std::make_unique<Process>(command, env, true, true);
  // Other lines are passed over; the 30 seconds count anew for each.
  for (;;) {
    auto line = program_->read_line(30s);
    if (!line) throw std::runtime_error("zl-standin did not start");
    if (line->rfind("ready ", 0) == 0) break;
  }
  std::ifstream in(endpoints);
  endpoints_ = nlohmann::json::parse(in);
}

VendorStandin::~VendorStandin() = default;

std::string VendorStandin::endpoints_json(const std::string& backend_origin) const {
  // Works on a copy, so endpoints_ stays as it was read and each call can name another origin.
  nlohmann::json out = endpoints_;
  out["backend"] = backend_origin;
  return out.dump();
}

void start_unlocked_keyring(const Environment& env) {
  Environment with_password = env;
  // Each desktop's keyring gets its own password; it never leaves the test.
  with_password["ZL_E2E_KEYRING_PASSWORD"] = "e2e-" + std::to_string(::getpid()) + "-" + env.at("DISPLAY");
  // A pipeline's status is that of its last command, so rc is the daemon's. The password travels
  // in the environment, which keeps it out of the argument list.
  const int rc = run_to_end(
      {"sh", "-c",
       "printf %s \"$ZL_E2E_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets --daemonize "
       ">/dev/null"},
      with_password, 30s);
  if (rc != 0) throw std::runtime_error("gnome-keyring-daemon did not start");
  // gdbus gives up after 30 seconds, before the 40 allowed here, so its own status decides.
  if (run_to_end({"gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"}, env, 40s) != 0) {
    throw std::runtime_error("the Secret Service did not appear on the session bus");
  }
}

}  // namespace zl::e2e
