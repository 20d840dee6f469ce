/*
 * Runs HTTP requests for the page, split over several calls joined by a numeric id: one starts the
 * transfer, one gets the status and headers, one gets the body, and one cancels. The transfer runs
 * on a task and meets the calls in a shared FetchRequest: whichever side comes first leaves its
 * result or its Responder there for the other. The plugin's mutex guards the table of ids, each
 * request's own mutex guards its results and waiters, and the two are never held together. Calls
 * are answered after the locks are released.
 */
#include "shell/http_plugin.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "shell/base64.hpp"
#include "shell/shell.hpp"

namespace zl::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("zarvo_launcher_lib::shell::http"); }

constexpr int kMaxRedirects = 10;

// Folds ASCII letters only, whatever the locale; names of different length are unequal.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return low(x) == low(y);
  });
}

// Headers that describe the connection and the message framing belong to the
// transport: a page-sent Content-Length or Transfer-Encoding would corrupt the
// request, a Host header would reach another site than the one the scope
// admitted, and an Accept-Encoding would bring bytes nobody decodes.
bool is_transport_header(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "host", "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade",
      "te",   "trailer",        "expect",            "accept-encoding", "proxy-connection",
  };
  for (auto n : kNames) {
    if (iequals(n, name)) return true;
  }
  // Catches the rest of the family in any letter case, such as "Proxy-Authorization", which the
  // list above does not hold.
  return name.size() >= 6 && iequals(name.substr(0, 6), "proxy-");
}

struct FetchArgs {
  std::string method = "GET";
  std::string url;
  http::Headers headers;
  std::optional<std::string> data;
  int max_redirects = kMaxRedirects;
};

LauncherError arg_error(const PluginArgs& args, std::string_view key, std::string_view reason) {
  return LauncherError::message(invalid_args_text(key, args.command, reason));
}

LauncherError type_error(const PluginArgs& args, std::string_view key, const nlohmann::json& value,
                         std::string_view expected) {
  return arg_error(args, key, fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

Result<http::Headers> read_headers(const PluginArgs& args) {
  http::Headers out;
  const auto* value = find_arg(args, "headers");
  if (!value) return out;
  constexpr std::string_view kExpected = "a list of [name, value] pairs";
  if (value->is_object()) {
    for (const auto& [k, v] : value->items()) {
      if (!v.is_string()) return type_error(args, "headers", v, "a string header value");
      out.emplace_back(k, v.get<std::string>());
    }
    return out;
  }
  if (!value->is_array()) return type_error(args, "headers", *value, kExpected);
  // Unlike an object, the list of pairs can repeat a header name and keeps the order the page
  // gave.
  for (const auto& pair : *value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return type_error(args, "headers", pair, kExpected);
    }
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

// The body as base64 text (the bridge's form of bytes) or as a list of byte values.
Result<std::optional<std::string>> read_data(const PluginArgs& args) {
  const auto* value = find_arg(args, "data");
  if (!value) return std::optional<std::string>();
  if (value->is_string()) {
    auto bytes = decode_base64(value->get_ref<const std::string&>());
    if (!bytes) return arg_error(args, "data", "the body is not valid base64");
    return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
  }
  if (value->is_array()) {
    std::string bytes;
    bytes.reserve(value->size());
    for (const auto& b : *value) {
      // Negative and fractional numbers fail the type test, and the range is checked before the
      // cast, so 256 is refused and does not wrap to 0.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return type_error(args, "data", b, "a byte");
      bytes += static_cast<char>(b.get<std::uint64_t>());
    }
    return std::optional<std::string>(std::move(bytes));
  }
  return type_error(args, "data", *value, "base64 text");
}

Result<FetchArgs> read_fetch_args(const PluginArgs& call_args) {
  // The request may come flat or inside "clientConfig".
  PluginArgs args = call_args;
  // A present "clientConfig" replaces all flat keys, while the copied command name stays for the
  // error texts.
  if (const auto* config = find_arg(call_args, "clientConfig")) {
    if (!config->is_object()) return type_error(call_args, "clientConfig", *config, "a map");
    args.object = *config;
  }
  FetchArgs out;
  ZL_TRY(out.url, string_arg(args, "url"));
  if (const auto* method = find_arg(args, "method")) {
    if (!method->is_string()) return type_error(args, "method", *method, "a string");
    out.method = method->get<std::string>();
  }
  ZL_TRY(http::Headers headers, read_headers(args));
  for (auto& h : headers) {
    // Transport headers are dropped silently; the request itself still goes ahead.
    if (!is_transport_header(h.first)) out.headers.push_back(std::move(h));
  }
  ZL_TRY(out.data, read_data(args));
  if (const auto* redirects = find_arg(args, "maxRedirections")) {
    if (!redirects->is_number_unsigned()) return type_error(args, "maxRedirections", *redirects, "a count");
    // The page can lower the limit but not raise it: 3 stays 3 and 50 becomes 10. Taking the
    // minimum in 64 bits first means the cast to int cannot overflow.
    out.max_redirects = static_cast<int>(std::min<std::uint64_t>(redirects->get<std::uint64_t>(), kMaxRedirects));
  }
  return out;
}

std::string head_json(const http::ResponseHead& head, std::int64_t rid) {
  nlohmann::ordered_json j;
  j["status"] = head.status;
  j["statusText"] = std::string(reason_phrase(head.status));
  j["url"] = head.url;
  auto headers = nlohmann::ordered_json::array();
  // Headers go out as [name, value] pairs, since an object would lose repeated names such as
  // Set-Cookie.
  for (const auto& [k, v] : head.headers) headers.push_back({k, v});
  j["headers"] = std::move(headers);
  j["rid"] = rid;
  // Header bytes that are not UTF-8 must not break the answer.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LauncherError too_large(const std::string& url, size_t cap) {
  return LauncherError::network(fmt::format("the response from {} is larger than {} bytes", url, cap));
}

// One request of the page and what has come back of it so far.
struct FetchRequest {
  // Atomic because the transfer reads it without taking the mutex, while cancel sets it from
  // another call.
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  // Set as soon as the head arrives, well before finished, and kept when the transfer fails later.
  std::optional<http::ResponseHead> head;
  std::string body;
  bool finished = false;             // the transfer has ended
  std::optional<std::string> error;  // its display text, when it failed
  Responder head_waiter;             // a fetch_send that came before the head
  Responder body_waiter;             // a fetch_read_body that came before the end
};

// Must be owned by a shared_ptr: fetch gives each task a shared_from_this(), so the options and
// the table stay alive while a transfer runs, even if the command table is gone.
class HttpPlugin : public std::enable_shared_from_this<HttpPlugin> {
 public:
  explicit HttpPlugin(HttpPluginOptions options) : options_(std::move(options)) {
    // Without a runner from the caller, transfers go to background tasks.
    if (!options_.run_task) options_.run_task = [](std::function<void()> work) { tasks::spawn(std::move(work)); };
  }

  void fetch(Invocation&& call) {
    const auto args = read_plugin_args(call);
    auto request = read_fetch_args(args);
    if (!request.ok()) return void(call.responder.reject_text(request.error().display()));
    // The address the scope check returns is the one used from here on, so what was checked is
    // also what is requested.
    auto url = url_in_scope(options_.scope, request->url);
    if (!url.ok()) {
      logger()->warn("refused a page request outside the HTTP scope: {}", request->url);
      return void(call.responder.reject_text(url.error().display()));
    }
    if (auto allowed = options_.client.check_url(*url); !allowed.ok()) {
      return void(call.responder.reject_text(allowed.error().display()));
    }
    auto entry = std::make_shared<FetchRequest>();
    std::int64_t rid = 0;
    {
      // The entry is in the table before the task starts and before the page learns the id, so a
      // follow-up call can find it.
      std::lock_guard lock(mutex_);
      rid = next_rid_++;
      open_[rid] = entry;
    }
    // No lock is held here, so a runner that does the work at once, inside this call, would not
    // deadlock; the result then waits in the entry.
    options_.run_task([self = shared_from_this(), entry, rid, request = std::move(*request),
                       url = std::move(*url)]() mutable { self->transfer(entry, rid, std::move(request), url); });
    call.responder.resolve(std::to_string(rid));
  }

  void send(Invocation&& call) {
    std::int64_t rid = 0;
    auto entry = find(call, rid);
    if (!entry) return;
    std::unique_lock lock(entry->mutex);
    // The head is tested before the error: if the transfer broke after the head came, this call
    // still gets the head and fetch_read_body reports the failure.
    if (entry->head) {
      auto json = head_json(*entry->head, rid);
      lock.unlock();
      call.responder.resolve(std::move(json));
    } else if (entry->error) {
      auto text = *entry->error;
      // The request's lock is released before forget takes the plugin's, which keeps the two from
      // nesting.
      lock.unlock();
      forget(rid);
      call.responder.reject_text(text);
    } else if (entry->head_waiter.pending()) {
      lock.unlock();
      call.responder.reject_text(fmt::format("The HTTP request {} is already being sent", rid));
    } else {
      // Nothing has come back yet; transfer answers this responder when the head arrives or the
      // request fails.
      entry->head_waiter = std::move(call.responder);
    }
  }

  void read_body(Invocation&& call) {
    std::int64_t rid = 0;
    auto entry = find(call, rid);
    if (!entry) return;
    std::unique_lock lock(entry->mutex);
    // A failed transfer is also marked finished, so the error has to be tested first or a partial
    // body would pass for a whole one.
    if (entry->error) {
      auto text = *entry->error;
      lock.unlock();
      forget(rid);
      call.responder.reject_text(text);
    } else if (entry->finished) {
      // The body is moved, not copied, as this is the request's last answer and the id is
      // forgotten next.
      std::string body = std::move(entry->body);
      lock.unlock();
      forget(rid);
      call.responder.resolve(body_json(body));
    } else if (entry->body_waiter.pending()) {
      lock.unlock();
      call.responder.reject_text(fmt::format("The body of HTTP request {} is already being read", rid));
    } else {
      entry->body_waiter = std::move(call.responder);
    }
  }

  // Both cancels end the transfer (or drop what it has read) and forget the id.
  void cancel(Invocation&& call) {
    auto args = read_plugin_args(call);
    auto rid = integer_arg(args, "rid");
    if (!rid.ok()) return void(call.responder.reject_text(rid.error().display()));
    std::shared_ptr<FetchRequest> entry;
    {
      std::lock_guard lock(mutex_);
      if (auto it = open_.find(*rid); it != open_.end()) {
        // Taking the entry out under the lock means that of two cancels for the same id one gets
        // it and the other is told the id is unknown.
        entry = std::move(it->second);
        open_.erase(it);
      }
    }
    if (!entry) return void(call.responder.reject_text(unknown_request_text(*rid)));
    // Set before the waiters are taken, so a transfer that fails from now on reports the
    // cancellation and not the client's error.
    entry->cancel = true;
    Responder head_waiter, body_waiter;
    {
      std::lock_guard lock(entry->mutex);
      // Waiters are moved out under the lock, so each one is answered either here or by transfer,
      // not by both.
      head_waiter = std::move(entry->head_waiter);
      body_waiter = std::move(entry->body_waiter);
      entry->body.clear();
    }
    head_waiter.reject_text(kRequestCancelledText);
    body_waiter.reject_text(kRequestCancelledText);
    call.responder.resolve("null");
  }

 private:
  static std::string body_json(const std::string& body) {
    return json_string(encode_base64(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  }

  // Looks up the request a call names and writes its id to rid. On failure it has already rejected
  // the call, so a caller that gets null must simply return. The returned shared_ptr keeps the
  // request usable even if its id is forgotten meanwhile.
  std::shared_ptr<FetchRequest> find(Invocation& call, std::int64_t& rid) {
    auto args = read_plugin_args(call);
    auto id = integer_arg(args, "rid");
    if (!id.ok()) {
      call.responder.reject_text(id.error().display());
      return nullptr;
    }
    rid = *id;
    {
      std::lock_guard lock(mutex_);
      if (auto it = open_.find(rid); it != open_.end()) return it->second;
    }
    call.responder.reject_text(unknown_request_text(rid));
    return nullptr;
  }

  void forget(std::int64_t rid) {
    std::lock_guard lock(mutex_);
    // Erasing an id that is already gone does nothing, so this may follow a cancel; a running
    // transfer keeps its own reference to the entry.
    open_.erase(rid);
  }

  // Runs on a task: the whole exchange, its head and body kept for the page.
  void transfer(const std::shared_ptr<FetchRequest>& entry, std::int64_t rid, FetchArgs args,
                const std::string& url) {
    if (entry->cancel) return;  // cancelled before it started: nothing is sent
    http::Request request;
    request.method = std::move(args.method);
    request.url = url;
    request.headers = std::move(args.headers);
    // Bytes without a type the page named go as octets (curl would call them a form).
    if (args.data) request.body = http::Body::bytes(std::move(*args.data));
    request.max_redirects = args.max_redirects;
    // A bare pointer into the entry, valid because the task holds the entry until the transfer
    // returns.
    request.cancel = &entry->cancel;
    // Every hop must stay inside the scope, not only the first address.
    request.on_redirect = [this](const std::string& next) -> Status {
      auto in = url_in_scope(options_.scope, next);
      if (!in.ok()) {
        logger()->warn("refused a redirect outside the HTTP scope: {}", next);
        return std::move(in).error();
      }
      return ok_status();
    };
    const size_t cap = options_.max_body_bytes;

    auto on_head = [&](const http::ResponseHead& head) -> Status {
      Responder waiter;
      {
        std::lock_guard lock(entry->mutex);
        // Storing the head and taking the waiter happen under one lock, so a fetch_send arriving
        // now either sees the head or has left a waiter that is found here; it cannot fall in
        // between.
        entry->head = head;
        waiter = std::move(entry->head_waiter);
      }
      waiter.resolve(head_json(head, rid));
      if (auto length = head.header("Content-Length")) {
        // An announced length over the cap ends the transfer before the body is read. The text
        // must be a number to its end: "12x" is ignored here, and the running total in on_chunk
        // still applies. The waiting fetch_send already has the head by now, so this failure shows
        // up when the body is read.
        char* end = nullptr;
        const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        if (end && *end == '\0' && n > cap) return too_large(head.url, cap);
      }
      return ok_status();
    };
    auto on_chunk = [&](std::string_view chunk) -> Status {
      std::lock_guard lock(entry->mutex);
      // Tested before appending, so the stored body never exceeds the cap: with a cap of 10 and 8
      // bytes held, 2 more fit and 3 more fail.
      if (entry->body.size() + chunk.size() > cap) return too_large(entry->head ? entry->head->url : url, cap);
      entry->body.append(chunk);
      return ok_status();
    };
    auto result = options_.client.send(request, on_head, on_chunk);

    Responder head_waiter, body_waiter;
    std::optional<std::string> error;
    std::string body;
    {
      std::lock_guard lock(entry->mutex);
      entry->finished = true;
      // Once cancelled, any failure is reported as the cancellation, whatever the client called
      // it.
      if (!result.ok()) entry->error = entry->cancel ? std::string(kRequestCancelledText) : result.error().display();
      error = entry->error;
      head_waiter = std::move(entry->head_waiter);
      body_waiter = std::move(entry->body_waiter);
      // The body leaves the entry only if a reader is already waiting; otherwise it stays for a
      // later fetch_read_body.
      if (!error && body_waiter.pending()) body = std::move(entry->body);
    }
    // With no call waiting, the id stays open so that a later call can still collect the error.
    if (error) {
      // A failure told to a waiting call is the request's last answer; the
      // id goes before the answer, so no later call can find it.
      if (head_waiter.pending() || body_waiter.pending()) forget(rid);
      head_waiter.reject_text(*error);
      body_waiter.reject_text(*error);
      return;
    }
    // A finished body nobody has asked for stays in the table until it is read or cancelled.
    if (body_waiter.pending()) {
      forget(rid);
      body_waiter.resolve(body_json(body));
    }
  }

  HttpPluginOptions options_;
  // Guards open_ and next_rid_.
  std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<FetchRequest>> open_;
  // Counts up from 1 and is not wound back, so a forgotten id is not given to a later request.
  std::int64_t next_rid_ = 1;
};

}  // namespace

// One text covers all three cases because the table keeps no trace of an id once it is forgotten.
std::string unknown_request_text(std::int64_t rid) {
  return fmt::format("There is no open HTTP request {} (it has finished, was cancelled or never existed)", rid);
}

void add_http_commands(PluginTable& table, HttpPluginOptions options) {
  // All the handlers share this one plugin, so an id given out by fetch is known to the others. It
  // lives as long as any handler or running transfer holds it.
  auto plugin = std::make_shared<HttpPlugin>(std::move(options));
  table["plugin:http|fetch"] = [plugin](Invocation&& call) { plugin->fetch(std::move(call)); };
  table["plugin:http|fetch_send"] = [plugin](Invocation&& call) { plugin->send(std::move(call)); };
  table["plugin:http|fetch_read_body"] = [plugin](Invocation&& call) { plugin->read_body(std::move(call)); };
  table["plugin:http|fetch_cancel"] = [plugin](Invocation&& call) { plugin->cancel(std::move(call)); };
  // Cancelling the body is the same operation as cancelling the request, so both names lead to one
  // method.
  table["plugin:http|fetch_cancel_body"] = [plugin](Invocation&& call) { plugin->cancel(std::move(call)); };
}

Status register_http_plugin(Shell& shell, http::Client client, const std::vector<std::string>& scope) {
  // The scope is compiled before anything is registered, so a bad pattern leaves the shell without
  // these commands.
  ZL_TRY(UrlScope compiled, compile_url_scope(scope));
  PluginTable table;
  // The empty last field is the task runner, which the constructor fills with its default.
  add_http_commands(table, HttpPluginOptions{std::move(client), std::move(compiled), kMaxFetchBodyBytes, {}});
  for (auto& [name, command] : table) shell.add_plugin_command(name, std::move(command));
  return ok_status();
}

// Derives the phrase from the status code alone, not from what the server sent. A code outside the
// table, such as 418, gives an empty text. The views point at string literals and stay valid for
// the whole run.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace zl::shell
