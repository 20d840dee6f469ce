// The one HTTP client every native request goes through (libcurl).
//
// A `Client` is a cheap handle to shared state: copy it freely and use it from
// any number of threads at once. What it shares:
// - DNS answers and TLS sessions, through one curl share handle;
// - connections, through a pool of idle curl handles per origin: each handle
//   keeps its one connection open, so N parallel requests to a host use about
//   N connections however many requests they make. (curl does not support a
//   shared connection cache across concurrent threads, hence the pool.)
//
// Rules every request follows:
// - https only, for the request and for every redirect hop; plain http only to
//   a loopback address (127.0.0.0/8, ::1, localhost) and only when
//   `ClientOptions::allow_loopback_http` is set (tests and local development);
// - the system trust store and the proxy variables (https_proxy, no_proxy, ...)
//   as libcurl reads them; loopback requests never go through a proxy;
// - no Accept-Encoding is sent, so bodies arrive as the server's bytes;
// - a connect timeout, no overall time limit, and a stall guard: a transfer
//   below 1 byte/s for `stall_time` fails;
// - every failure of the transport is a Network error with curl's own text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "version.hpp"

namespace zl::http {

struct ClientOptions {
  std::string user_agent{zl::kUserAgent};
  std::chrono::milliseconds connect_timeout{20'000};
  // Idle connections kept open per origin (scheme, host, port).
  size_t max_idle_per_host = 16;
  // An idle connection older than this is closed instead of reused.
  std::chrono::seconds idle_timeout{90};
  // A transfer that moves less than 1 byte/s for this long fails. curl counts
  // whole seconds; tests shorten it.
  std::chrono::seconds stall_time{60};
  // Plain http to loopback addresses: tests and local development only.
  bool allow_loopback_http = false;
  // Trust these certificates instead of the system store (a test server's own).
  std::optional<std::filesystem::path> ca_file;
};

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// The first header of that name (names compare without regard to case).
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Supplies a streamed request body: copy up to `capacity` bytes into `buffer`
// and return how many; 0 ends the body; an error aborts the request.
using BodyReader = std::function<Result<size_t>(char* buffer, size_t capacity)>;

struct Body {
  std::string content_type;  // sent unless the request's headers name one
  std::string data;          // in-memory bodies
  BodyReader reader;         // streamed bodies (data is unused then)
  std::optional<uint64_t> length;  // streamed: known length, else sent chunked

  static Body json(const nlohmann::json& value);
  // application/x-www-form-urlencoded, pairs in the order given.
  static Body form(const std::vector<std::pair<std::string, std::string>>& fields);
  static Body bytes(std::string data, std::string content_type = "application/octet-stream");
  static Body stream(BodyReader reader, std::optional<uint64_t> length,
                     std::string content_type = "application/octet-stream");
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<Body> body;
  // Redirects are followed up to this many hops; 0 hands the 3xx back.
  int max_redirects = 10;
  // Called with each redirect target after the client's own URL check; an
  // error stops there (the page's HTTP plug-in checks its scope here).
  std::function<Status(const std::string& next_url)> on_redirect;
  // Set from another thread to abort the transfer.
  const std::atomic<bool>* cancel = nullptr;

  static Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
  }
};

struct ResponseHead {
  long status = 0;
  Headers headers;
  std::string url;  // after redirects
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // The Content-Length, when the header holds a plain decimal number that fits.
  std::optional<uint64_t> announced_length() const;
};

struct Response {
  ResponseHead head;
  std::string body;
};

// Called once with the final response head, before any body chunk. An error
// aborts the transfer and is what `send` returns.
using HeadHandler = std::function<Status(const ResponseHead&)>;
// Called with each body chunk in order. An error aborts the transfer and is
// what `send` returns.
using ChunkHandler = std::function<Status(std::string_view chunk)>;

// Whether `url` may be requested: an https URL with a host, or plain http to a
// loopback address when `allow_loopback_http` is set. Every request and every
// redirect hop passes through this one check.
Status check_url(std::string_view url, bool allow_loopback_http);

// "localhost", any 127.x.y.z literal, or ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

class Client {
 public:
  // Fails with a Network error when libcurl cannot be set up.
  static Result<Client> create(ClientOptions options = {});

  // Streams one request: the head goes to `on_head`, the body to `on_chunk`.
  Result<ResponseHead> send(const Request& request, const HeadHandler& on_head,
                            const ChunkHandler& on_chunk) const;

  // The whole response in memory, whatever its status. A body larger than
  // `max_body_bytes` fails the request (outside data is always capped).
  Result<Response> fetch(const Request& request, size_t max_body_bytes) const;

  // The URL check with this client's setting.
  Status check_url(std::string_view url) const;

  const ClientOptions& options() const;

 private:
  struct State;
  explicit Client(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zl::http
