/*
 * Answers loopback HTTP or HTTPS requests from tables of routes, files and faults that a test may
 * change while the server runs. The constructor binds the port before it starts the listening
 * thread, and the patterns it registers pass requests to handle. There a request is logged, its
 * route or file is copied out, the delay is waited out, and a fault that is due replaces or alters
 * the answer. The tables, the log and the set of seen connections share one mutex; the delays and
 * the stop flag are atomics read without it.
 */
#include "standin/server.hpp"

#include <sys/socket.h>

#include <stdexcept>

namespace zl::standin {

Server::Server(int port) : Server(std::make_unique<httplib::Server>(), false, port) {}

Server::Server(const TlsFiles& tls)
    : Server(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.private_key.c_str()), true, 0) {}

Server::Server(std::unique_ptr<httplib::Server> server, bool tls, int port) : server_(std::move(server)), tls_(tls) {
  // A TLS server whose certificate or key did not load is caught here, before there is a thread
  // that would need joining.
  if (!server_->is_valid()) throw std::runtime_error("stand-in server could not load its TLS identity");
  server_->set_keep_alive_max_count(1'000'000);
  server_->set_tcp_nodelay(true);  // no Nagle pause between the head and the body
  // Stopping waits for idle kept-alive connections to time out; keep that short.
  server_->set_keep_alive_timeout(1);
  // Each kept-alive connection holds a worker, so allow many.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_payload_max_length(64 * 1024 * 1024);
  // The library hands HEAD requests to the Get handlers, so they reach handle too, with "HEAD" as
  // their method.
  auto any = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  const char* pattern = R"(/.*)";
  server_->Get(pattern, any);
  server_->Post(pattern, any);
  server_->Put(pattern, any);
  server_->Delete(pattern, any);
  server_->Patch(pattern, any);
  server_->Options(pattern, any);
  // The library listens with a backlog of 5, which drops the SYNs of a burst
  // of parallel connects (each retried a second later). Widen it.
  socket_t listener = INVALID_SOCKET;
  server_->set_socket_options([&listener](socket_t sock) {
    listener = sock;
    // Never a port shared with another listener (the library's default would
    // let a second one in beside it); a port given again after a close is
    // taken back at once, its old connections waiting out their time or not.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port > 0) {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ <= 0) throw std::runtime_error("stand-in server could not bind to 127.0.0.1:" + std::to_string(port));
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stand-in server could not bind to 127.0.0.1");
  }
  if (listener != INVALID_SOCKET) ::listen(listener, SOMAXCONN);
  // The callback above refers to the local `listener`, so it must be replaced before the
  // constructor returns and that variable is gone.
  server_->set_socket_options(httplib::default_socket_options);
  // The socket is bound and listening by now, so port_ is final before the thread starts. The wait
  // below keeps a caller from stopping the server before its accept loop runs, when the library's
  // stop could pass without ending it.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() { stop(); }

void Server::stop() {
  // The flag goes up first because a stalled answer polls it; otherwise the join would last until
  // the stall ran out. A second call, such as the destructor's after an explicit stop, finds no
  // thread left to join.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::origin() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }

void Server::serve(const std::string& path, std::string body, std::string content_type) {
  serve(path, std::make_shared<const std::string>(std::move(body)), std::move(content_type));
}

// A path served again gets the new body, while answers already being sent keep the old one alive
// through their own shared pointer.
void Server::serve(const std::string& path, std::shared_ptr<const std::string> body, std::string content_type) {
  std::lock_guard lock(mutex_);
  files_[path] = {std::move(body), std::move(content_type)};
}

size_t Server::connection_count() const {
  std::lock_guard lock(mutex_);
  return peers_.size();
}

void Server::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void Server::fault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = fault;
}

void Server::clear_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_.erase(path);
}

std::vector<RequestRecord> Server::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t Server::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

size_t Server::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& r : log_) n += r.path == path;
  return n;
}

void Server::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
  // With the peers forgotten, the next request on a connection that is still open counts as a new
  // connection and waits the new-connection delay again.
  peers_.clear();
}

// Returns a copy and uses up one of the fault's turns. With `times` at 2, the first request lowers
// it to 1, the second to 0, which erases the fault, and the third finds none. It locks the mutex
// itself, so the caller must not hold it.
std::optional<Fault> Server::take_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(path);
  if (it == faults_.end()) return std::nullopt;
  Fault f = it->second;
  if (it->second.times) {
    if (--*it->second.times <= 0) faults_.erase(it);
  }
  return f;
}

void Server::handle(const httplib::Request& req, httplib::Response& res) {
  // The query is rebuilt from the parsed parameters, so its order and escaping can differ from
  // what the client sent.
  std::string query;
  for (const auto& [k, v] : req.params) {
    if (!query.empty()) query += '&';
    query += k + "=" + v;
  }
  Handler handler;
  std::optional<File> file;
  bool new_connection = false;
  {
    // The lock covers only the logging and the copying. The delay and the handler run without it,
    // so other requests go on meanwhile and a handler may call serve, route or fault without a
    // deadlock.
    std::lock_guard lock(mutex_);
    log_.push_back({req.method, req.path, query, req.headers, req.body});
    new_connection = peers_.emplace(req.remote_addr, req.remote_port).second;
    // Routes match on method and path, files on the path alone. Where both exist the route wins,
    // as the handler is tested first below.
    if (auto it = routes_.find({req.method, req.path}); it != routes_.end()) handler = it->second;
    if (auto it = files_.find(req.path); it != files_.end()) file = it->second;
  }
  // With an answer delay of 50 and a connection delay of 200, the first request on a connection
  // waits 250 ms and later ones 50 ms.
  if (const auto delay = answer_delay_ms_.load() + (new_connection ? connection_delay_ms_.load() : 0); delay > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  // Status and Drop answer before the lookup result is used, so they work on paths that serve
  // nothing and their requests never run a handler. The other kinds need a body to spoil; on an
  // unknown path they end in the 404 below, with the turn still used up.
  const auto fault = take_fault(req.path);
  if (fault && fault->kind == Fault::Kind::Status) {
    res.status = fault->status;
    res.set_content("stand-in fault", "text/plain");
    return;
  }
  if (fault && fault->kind == Fault::Kind::Drop) {
    // A provider that fails before writing makes the server close the connection.
    res.set_content_provider(1, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  std::string body;
  std::string type = "application/octet-stream";
  if (handler) {
    handler(req, res);
    if (!fault) return;
    // A body left in the response would be sent instead of the faulty one.
    body = std::move(res.body);
    res.body.clear();
    type = res.get_header_value("Content-Type");
  } else if (file) {
    if (!fault && file->body->empty()) {
      res.set_content("", file->type);
      return;
    }
    if (!fault) {
      // Streamed from the shared body: no copy per request.
      auto shared = file->body;
      // The lambda owns a reference to the body, which must outlive this call because the library
      // asks for the bytes after handle has returned.
      res.set_content_provider(shared->size(), file->type,
                               [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                                 return true;
                               });
      return;
    }
    body = *file->body;
    type = file->type;
  } else {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  if (!fault) {
    res.set_content(body, type);
    return;
  }
  switch (fault->kind) {
    case Fault::Kind::WrongBytes:
      // XOR with a nonzero value changes every byte yet keeps the length, so a size check passes
      // and only a content check notices. An empty body has no byte to change and gets a text
      // instead.
      for (auto& c : body) c = static_cast<char>(c ^ 0x5A);
      if (body.empty()) body = "wrong";
      res.set_content(body, type);
      return;
    case Fault::Kind::CutBody: {
      const size_t keep = std::min(fault->keep_bytes, body.size());
      // The announced length always exceeds what is sent. A 10-byte body with keep_bytes 4
      // announces 10 and sends 4; with keep_bytes 50 it announces 11 and sends 10.
      const size_t full = std::max<size_t>(body.size(), keep + 1);
      res.set_content_provider(full, type, [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset < keep) {
          sink.write(body.data() + offset, keep - offset);
          return true;
        }
        return false;  // close the connection with the body short
      });
      return;
    }
    case Fault::Kind::Stall: {
      const auto stall = fault->stall;
      res.set_content_provider(body.size(), type,
                               [this, body, stall, started = false](size_t offset, size_t,
                                                                    httplib::DataSink& sink) mutable {
                                 // The pause happens only on the first call, after the headers are
                                 // out. It sleeps in 20 ms steps so that stop is noticed quickly,
                                 // and then the connection ends without the body.
                                 if (!started) {
                                   started = true;
                                   const auto until = std::chrono::steady_clock::now() + stall;
                                   while (!stopping_ && std::chrono::steady_clock::now() < until) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   }
                                   if (stopping_) return false;
                                 }
                                 sink.write(body.data() + offset, body.size() - offset);
                                 return true;
                               });
      return;
    }
    default: return;
  }
}

}  // namespace zl::standin
