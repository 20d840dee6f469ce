// A loopback HTTP server for tests: it listens on an ephemeral 127.0.0.1
// port (or one it is given), records every request, and can be told to
// misbehave per path.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "standin/tls.hpp"

namespace zl::standin {

// How a path misbehaves. Faults can be limited to the first N requests.
struct Fault {
  enum class Kind { Status, CutBody, WrongBytes, Stall, Drop };
  Kind kind = Kind::Status;
  int status = 500;                                // Status
  size_t keep_bytes = 0;                           // CutBody: bytes sent before the connection closes
  std::chrono::milliseconds stall{60'000};         // Stall: pause after the headers
  std::optional<int> times;                        // only the first N requests; forever when absent
};

struct RequestRecord {
  std::string method;
  std::string path;  // without the query
  std::string query;
  httplib::Headers headers;
  std::string body;
};

class Server {
 public:
  // On an ephemeral port, or on `port` when one is given (throws when it is taken).
  explicit Server(int port = 0);
  // The same over TLS with the given identity (see make_self_signed).
  explicit Server(const TlsFiles& tls);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" ("https://" with TLS)
  std::string origin() const;
  std::string url(const std::string& path) const { return origin() + path; }

  // Serves `body` at `path` (GET and HEAD).
  void serve(const std::string& path, std::string body, std::string content_type = "application/octet-stream");
  // The same without a copy: large fixture trees share their bodies.
  void serve(const std::string& path, std::shared_ptr<const std::string> body,
             std::string content_type = "application/octet-stream");
  // Full control over a route (any method).
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void route(const std::string& method, const std::string& path, Handler handler);

  void fault(const std::string& path, Fault fault);
  // Every answer waits this long before it starts (a distant server).
  void set_answer_delay(std::chrono::milliseconds delay) { answer_delay_ms_ = delay.count(); }
  // The first answer on a new connection waits this much longer (a distant handshake).
  void set_new_connection_delay(std::chrono::milliseconds delay) { connection_delay_ms_ = delay.count(); }
  void clear_fault(const std::string& path);

  std::vector<RequestRecord> requests() const;
  size_t request_count() const;
  size_t request_count(const std::string& path) const;
  // Connections that carried at least one request (told apart by the
  // client's address and port).
  size_t connection_count() const;
  void clear_log();

  // Ends stalled responses early (so a stopped server does not wait out a stall).
  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  std::optional<Fault> take_fault(const std::string& path);

  Server(std::unique_ptr<httplib::Server> server, bool tls, int port);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<long long> answer_delay_ms_{0};
  std::atomic<long long> connection_delay_ms_{0};
  mutable std::mutex mutex_;
  struct File {
    std::shared_ptr<const std::string> body;
    std::string type;
  };
  std::map<std::string, File> files_;
  std::set<std::pair<std::string, int>> peers_;  // (remote address, remote port)
  std::map<std::pair<std::string, std::string>, Handler> routes_;    // (method, path)
  std::map<std::string, Fault> faults_;
  std::vector<RequestRecord> log_;
};

}  // namespace zl::standin
