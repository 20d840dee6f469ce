// zl-standin: the loopback stand-in of the vendor services as a program.
//
//   zl-standin --generate DIR [--assets N] [--large-assets N] [--libraries N]
//              [--client-jar-mib N] [--runtime-files N] [--runtime-mib N]
//       writes the standard fixture tree (versions, loaders, runtimes) to DIR;
//       the options reshape version 1.20.1 and its runtime (benchmarks)
//   zl-standin --fixtures DIR --endpoints-out FILE [--delay-ms N] [--connection-delay-ms N]
//              [--port-file FILE [--outgoing-ports FILE]]
//       serves DIR on 127.0.0.1 (an ephemeral port), writes the endpoints file
//       that points the launcher at it (ZARVO_ENDPOINTS_FILE), prints
//       "ready <origin>" and serves until standard input closes or a signal
//       ends it; then prints "requests <n> connections <m>". With a port
//       file it serves on the port that file names, and on a first run
//       takes a port of its own and notes it there: what a launcher stored
//       from it (the download addresses in its version files) stays good for
//       every later run with the same file. That port lies outside the range
//       the system hands to outgoing connections, so no connection of another
//       program can be holding it; a kept port inside that range is replaced
//       by one outside it, and kept while there is none to be had (a range
//       that covers every port). A kept 8080 (the fake back end's) or a port
//       below 1024 is always replaced; each replacement says why in a line.
//       --outgoing-ports names the file that gives that range (tests): by
//       default /proc/sys/net/ipv4/ip_local_port_range.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "standin/fixture_site.hpp"
#include "standin/fixture_tree.hpp"
#include "standin/modrinth.hpp"
#include "standin/modrinth_catalogue.hpp"

namespace {

int usage() {
  std::cerr << "usage: zl-standin --generate DIR [--assets N] [--large-assets N] [--libraries N]\n"
               "                  [--client-jar-mib N] [--runtime-files N] [--runtime-mib N]\n"
               "       zl-standin --fixtures DIR --endpoints-out FILE [--delay-ms N] [--connection-delay-ms N]\n"
               "                  [--port-file FILE [--outgoing-ports FILE]]\n";
  return 2;
}

// Blocks until standard input ends or SIGINT/SIGTERM arrives.
void wait_for_end() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return;
  // A watcher turns a signal into a byte on the pipe.
  std::thread([signals, fd = fds[1]] {
    int sig = 0;
    sigwait(&signals, &sig);
    (void)!::write(fd, "x", 1);
  }).detach();
  pollfd polled[2] = {{STDIN_FILENO, POLLIN, 0}, {fds[0], POLLIN, 0}};
  char buffer[256];
  for (;;) {
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[1].revents) return;
    if (polled[0].revents) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return;
    }
  }
}

// The port a port file names; 0 when there is no file yet. Throws on a file that names no port.
int kept_port(const std::string& file) {
  auto read = zl::platform::read_file_if_present(file, 64);
  if (!read.ok()) throw std::runtime_error(read.error().display());
  const std::optional<std::string>& text = read.value();
  if (!text) return 0;
  size_t used = 0;
  int port = 0;
  try {
    port = std::stoi(*text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || port < 1 || port > 65535 || text->find_first_not_of(" \n", used) != std::string::npos) {
    throw std::runtime_error(file + " names no port; delete it to take a new one");
  }
  return port;
}

constexpr int kBackendPort = 8080;  // the fake back end's
constexpr int kLowestPort = 1024;   // below it a port needs privileges
constexpr const char* kOutgoingPortRange = "/proc/sys/net/ipv4/ip_local_port_range";

// The ports the system hands to outgoing connections, as `file` gives them.
// When it cannot be read: Linux's default joined with the range other systems
// use (49152-65535).
std::pair<int, int> outgoing_port_range(const std::string& file) {
  std::ifstream in(file);
  int low = 0, high = 0;
  if (in >> low >> high && low >= 1 && low <= high && high <= 65535) return {low, high};
  return {32768, 65535};
}

// What keeps a port from being kept (the first that applies); none when it is fit.
enum class Unfit { None, Privileged, Backend, Outgoing };

Unfit unfit(int port, std::pair<int, int> outgoing) {
  if (port < kLowestPort) return Unfit::Privileged;
  if (port == kBackendPort) return Unfit::Backend;
  if (port >= outgoing.first && port <= outgoing.second) return Unfit::Outgoing;
  return Unfit::None;
}

// Why a kept port was replaced, in the words of what is wrong with that port.
std::string replaced_because(int port, Unfit why, std::pair<int, int> outgoing) {
  const std::string kept = "the kept port " + std::to_string(port);
  switch (why) {
    case Unfit::Privileged:
      return kept + " is below " + std::to_string(kLowestPort) + ", where only a privileged program may listen";
    case Unfit::Backend: return kept + " is the fake back end's";
    case Unfit::Outgoing:
    case Unfit::None: break;
  }
  return kept + " is one outgoing connections may take (" + std::to_string(outgoing.first) + "-" +
         std::to_string(outgoing.second) + ")";
}

// A server on a port fit to keep, picked at random so that sessions beside
// each other do not meet; false when none fits or none of the tries was free.
bool listen_on_a_fit_port(std::optional<zl::standin::Server>& listening, std::pair<int, int> outgoing) {
  std::vector<int> fit;
  for (int port = kLowestPort; port <= 65535; ++port) {
    if (unfit(port, outgoing) == Unfit::None) fit.push_back(port);
  }
  std::mt19937 random{std::random_device{}()};
  for (int tries = 0; tries < 64 && !fit.empty(); ++tries) {
    const int port = fit[std::uniform_int_distribution<size_t>(0, fit.size() - 1)(random)];
    try {
      listening.emplace(port);
      return true;
    } catch (const std::exception&) {
      // taken: another one
    }
  }
  return false;
}

// The kept port, or a clear failure naming it and what to do.
void listen_on_the_kept_port(std::optional<zl::standin::Server>& listening, int kept, const std::string& port_file) {
  try {
    listening.emplace(kept);
  } catch (const std::exception&) {
    throw std::runtime_error("port " + std::to_string(kept) + " (kept in " + port_file +
                             ") is taken by another program: end that program, or delete " + port_file +
                             " to take another port");
  }
}

// With a port file: the kept port when it is fit; otherwise a fit one, which is
// kept from then on. A kept port among those of outgoing connections stays
// while no fit port can be had, so the address does not move on each start;
// a kept 8080 or privileged port, and a first run, take one from that range then.
void listen_with_a_port_file(std::optional<zl::standin::Server>& listening, int kept, const std::string& port_file,
                             std::pair<int, int> outgoing) {
  const Unfit why = kept != 0 ? unfit(kept, outgoing) : Unfit::None;
  if (kept != 0 && why == Unfit::None) return listen_on_the_kept_port(listening, kept, port_file);
  if (!listen_on_a_fit_port(listening, outgoing)) {
    if (why == Unfit::Outgoing) return listen_on_the_kept_port(listening, kept, port_file);
    std::cerr << "zl-standin: no free port outside " << outgoing.first << "-" << outgoing.second
              << " (the ports of outgoing connections); keeping one from that range\n";
    listening.emplace(0);
  }
  if (kept != 0) {
    std::cerr << "zl-standin: " << replaced_because(kept, why, outgoing) << "; port " << listening->port()
              << " is kept from now on\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> generate, fixtures, endpoints_out, port_file;
  std::string outgoing_ports = kOutgoingPortRange;
  long delay_ms = 0;
  long connection_delay_ms = 0;
  zl::standin::FixtureOptions shape;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--generate") generate = value;
    else if (arg == "--fixtures") fixtures = value;
    else if (arg == "--endpoints-out") endpoints_out = value;
    else if (arg == "--port-file") port_file = value;
    else if (arg == "--outgoing-ports") outgoing_ports = value;
    else if (arg == "--delay-ms") delay_ms = std::stol(value);
    else if (arg == "--connection-delay-ms") connection_delay_ms = std::stol(value);
    else if (arg == "--assets") shape.modern.asset_objects = std::stoul(value);
    else if (arg == "--large-assets") shape.modern.large_assets = std::stoul(value);
    else if (arg == "--libraries") shape.modern.libraries = std::stoul(value);
    else if (arg == "--client-jar-mib") shape.modern.client_jar_bytes = std::stoul(value) << 20;
    else if (arg == "--runtime-files") shape.runtime_files = std::stoul(value);
    else if (arg == "--runtime-mib") shape.runtime_bytes = std::stoull(value) << 20;
    else return usage();
  }
  try {
    if (generate && !fixtures) {
      zl::standin::generate_standard_fixtures(*generate, shape);
      return 0;
    }
    if (!fixtures || !endpoints_out || generate) return usage();
    const int kept = port_file ? kept_port(*port_file) : 0;
    std::optional<zl::standin::Server> listening;
    if (!port_file) {
      listening.emplace(0);
    } else {
      listen_with_a_port_file(listening, kept, *port_file, outgoing_port_range(outgoing_ports));
    }
    zl::standin::Server& server = *listening;
    if (port_file && server.port() != kept) {
      auto noted = zl::platform::write_file_atomically(*port_file, std::to_string(server.port()) + "\n",
                                                       zl::platform::Sync::None);
      if (!noted.ok()) {
        std::cerr << "zl-standin: " << noted.error().display() << "\n";
        return 1;
      }
    }
    server.set_answer_delay(std::chrono::milliseconds(delay_ms));
    server.set_new_connection_delay(std::chrono::milliseconds(connection_delay_ms));
    zl::standin::FixtureSite site(server, *fixtures);
    // A few made-up projects, so a launcher pointed here browses and installs from Modrinth offline.
    zl::standin::Modrinth modrinth(server);
    for (auto& project : zl::standin::made_up_projects()) modrinth.list_project(std::move(project));
    // Counts for benchmarks and tests; the question itself is not counted.
    server.route("GET", "/_standin/counts", [&server](const httplib::Request&, httplib::Response& res) {
      const size_t requests = server.request_count() - 1;
      const size_t connections = server.connection_count();
      res.set_content("{\"requests\":" + std::to_string(requests) + ",\"connections\":" +
                          std::to_string(connections > 0 ? connections - 1 : 0) + "}",
                      "application/json");
    });
    server.route("POST", "/_standin/clear", [&server](const httplib::Request&, httplib::Response& res) {
      server.clear_log();
      res.set_content("{}", "application/json");
    });
    auto endpoints = site.endpoints_json();
    endpoints["modrinthApi"] = modrinth.origin();
    auto written = zl::platform::write_file_atomically(*endpoints_out, endpoints.dump(2) + "\n",
                                                       zl::platform::Sync::None);
    if (!written.ok()) {
      std::cerr << "zl-standin: " << written.error().display() << "\n";
      return 1;
    }
    std::cout << "ready " << server.origin() << std::endl;
    wait_for_end();
    std::cout << "requests " << server.request_count() << " connections " << server.connection_count() << std::endl;
    server.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "zl-standin: " << e.what() << "\n";
    return 1;
  }
}
