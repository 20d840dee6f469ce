/*
 * Sends HTTP requests through libcurl on pooled easy handles and passes the response to the
 * caller's handlers. Client::send checks the URL, runs one exchange per hop and follows redirects
 * itself, so each target gets the same check and credentials are dropped when the origin changes.
 * During an exchange the libcurl callbacks share one Transfer, which collects the head, a redirect
 * target and a handler's error. Client::State holds the idle handles by origin and the shared DNS
 * and TLS session data, both under mutexes. Client::fetch sits on top of send and gathers a body
 * of limited size.
 */
#include "platform/http.hpp"

#include "platform/no_throw.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace zl::http {

namespace {

// Independent of the locale, unlike std::tolower; bytes outside A to Z pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// RFC 9110 token characters: methods and header names.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    // strchr also finds the terminating NUL of its string, so a zero byte has to be refused
    // separately.
    if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == 0) return false;
  }
  return true;
}

// A header value must not smuggle in a line break or a NUL.
bool is_header_value(std::string_view s) {
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Owns a parsed curl URL. part() copies the text curl allocates and frees the original, and gives
// nothing when the component is absent.
struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  std::optional<std::string> part(CURLUPart what, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(u, what, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

struct CheckedUrl {
  std::string url;     // as curl normalised it: what is actually requested
  std::string origin;  // scheme://host:port, the key of the connection pool
  bool loopback = false;
};

// Lets curl parse and normalise the URL, then applies the scheme rule: https for any host, http
// only when the host is loopback and the caller allows it. The result carries the normalised URL,
// so what was checked is also what gets requested.
Result<CheckedUrl> parse_checked(std::string_view raw, bool allow_loopback_http) {
  // The text goes to curl as a C string, which would end at the NUL and leave the rest unchecked.
  if (raw.find('\0') != std::string_view::npos) return LauncherError::network("invalid URL: it holds a NUL byte");
  UrlHandle h;
  if (!h.u) throw std::bad_alloc();
  const std::string text(raw);
  if (const CURLUcode rc = curl_url_set(h.u, CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return LauncherError::network(fmt::format("invalid URL {}: {}", text, curl_url_strerror(rc)));
  }
  const std::string scheme = h.part(CURLUPART_SCHEME).value_or("");
  const std::string host = h.part(CURLUPART_HOST).value_or("");
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL without
  // a port and one with :443 get the same origin.
  const std::string port = h.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  const bool loopback = is_loopback_host(host);
  if (scheme == "http") {
    if (!loopback || !allow_loopback_http) {
      return LauncherError::network(fmt::format(
          "{}: plain http is refused; only https URLs are allowed (and http to a loopback address in "
          "test and development setups)",
          text));
    }
  } else if (scheme != "https") {
    return LauncherError::network(fmt::format("{}: only https URLs are allowed", text));
  }
  if (host.empty()) return LauncherError::network(fmt::format("invalid URL {}: it names no host", text));
  CheckedUrl out;
  out.url = h.part(CURLUPART_URL).value_or(text);
  std::string lower_host = host;
  // Host names ignore case, so lower-casing keeps one host from having several pool entries or
  // looking like a change of origin.
  std::transform(lower_host.begin(), lower_host.end(), lower_host.begin(), ascii_lower);
  out.origin = scheme + "://" + lower_host + ":" + port;
  out.loopback = loopback;
  return out;
}

// call_once makes concurrent first callers wait until the one initialisation is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Other 3xx codes, such as 304, are left out and reach the caller as ordinary responses.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request/response exchange on one curl handle.
struct Transfer {
  CURL* handle = nullptr;
  // The handlers, body and cancel flag are borrowed, so they must outlive the exchange.
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  const Body* body = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool follow_redirects = false;

  ResponseHead head;
  bool head_done = false;
  // Set when the head is a redirect to follow. It first holds the raw Location value, and after
  // the transfer the absolute URL curl resolved from it.
  std::optional<std::string> redirect_to;
  // An error from a handler, the body reader or a caught throw. exchange reports it ahead of
  // curl's own code, which would only say that a callback stopped the transfer.
  std::optional<LauncherError> callback_error;

  // Returns false when the head handler rejected the response.
  bool finish_head() {
    head_done = true;
    // A redirect status without a usable Location falls through and is delivered to the caller as
    // the final response.
    if (follow_redirects && is_followed_redirect(head.status)) {
      if (auto location = find_header(head.headers, "Location"); location && !location->empty()) {
        redirect_to = std::move(location);
        return true;  // this head and its body are not the caller's
      }
    }
    if (on_head && *on_head) {
      Status s = (*on_head)(head);
      if (!s.ok()) {
        callback_error = std::move(s).error();
        return false;
      }
    }
    return true;
  }
};

// Receives one header line per call and builds up the head. Returning len continues the transfer;
// any other count makes curl abort it, which is how a rejected head stops the download.
size_t header_callback_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (t.head_done) return len;  // trailers
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line (after 1xx interim answers too) starts a new head.
    t.head.headers.clear();
    t.head.status = 0;
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // Reads the digits after the first space: 404 builds up as 4, 40, 404, and a reason phrase
      // after it is ignored.
      for (size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        t.head.status = t.head.status * 10 + (line[i] - '0');
      }
    }
    return len;
  }
  if (line.empty()) {
    // An interim 1xx head also ends with an empty line. It must not finish the head, because the
    // real status line is still to come.
    if (t.head.status >= 100 && t.head.status < 200) return len;
    return t.finish_head() ? len : 0;
  }
  // A line starting with white space continues the previous header, so its text is joined to that
  // value with one space.
  if ((line.front() == ' ' || line.front() == '\t') && !t.head.headers.empty()) {
    auto& value = t.head.headers.back().second;
    value += ' ';
    value += trim_ows(line);
    return len;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  t.head.headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                              std::string(trim_ows(line.substr(colon + 1))));
  return len;
}

size_t write_callback_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  // Covers body bytes that arrive before an empty header line was seen, so the head handler still
  // runs before the first chunk.
  if (!t.head_done && !t.finish_head()) return 0;
  // The body of a followed redirect is taken and dropped rather than refused, since an aborted
  // transfer would cost the connection its reuse.
  if (t.redirect_to || !t.on_chunk || !*t.on_chunk) return len;
  Status s = (*t.on_chunk)(std::string_view(data, len));
  if (!s.ok()) {
    t.callback_error = std::move(s).error();
    return 0;
  }
  return len;
}

// Fills curl's upload buffer from the caller's reader. A count of 0 tells curl that the body is
// complete; an error is kept in the transfer and aborts the upload.
size_t read_callback_body(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  auto n = t.body->reader(buffer, size * count);
  if (!n.ok()) {
    t.callback_error = std::move(n).error();
    return CURL_READFUNC_ABORT;
  }
  return std::min(*n, size * count);
}

// A non-zero result makes curl abort. curl also calls this while no data flows, so a cancel is
// noticed during a stall.
int progress_callback_body(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.cancel && t.cancel->load() ? 1 : 0;
}

// What libcurl calls: a throw in a handler is stored as the transfer's error
// and ends the transfer, never unwinding through libcurl.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  size_t taken = 0;
  auto& t = *static_cast<Transfer*>(user);
  if (auto thrown = platform::catching([&] { taken = header_callback_body(data, size, count, user); })) {
    t.callback_error = std::move(*thrown);
    return 0;
  }
  return taken;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  size_t taken = 0;
  auto& t = *static_cast<Transfer*>(user);
  if (auto thrown = platform::catching([&] { taken = write_callback_body(data, size, count, user); })) {
    t.callback_error = std::move(*thrown);
    return 0;
  }
  return taken;
}

size_t read_callback(char* buffer, size_t size, size_t count, void* user) {
  size_t given = 0;
  auto& t = *static_cast<Transfer*>(user);
  if (auto thrown = platform::catching([&] { given = read_callback_body(buffer, size, count, user); })) {
    t.callback_error = std::move(*thrown);
    return CURL_READFUNC_ABORT;
  }
  return given;
}

int progress_callback(void* user, curl_off_t a, curl_off_t b, curl_off_t c, curl_off_t d) {
  int stop = 0;
  auto& t = *static_cast<Transfer*>(user);
  if (auto thrown = platform::catching([&] { stop = progress_callback_body(user, a, b, c, d); })) {
    t.callback_error = std::move(*thrown);
    return 1;
  }
  return stop;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  // curl copies the line and returns null on failure, leaving the old list intact. list is
  // replaced only after success, so the destructor can still free the earlier entries.
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw std::bad_alloc();
    list = next;
  }
};

}  // namespace

// Names compare without regard to ASCII case, and the first match wins when a header is repeated.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

// Gives nothing unless the whole value is one decimal number that fits 64 bits: "12" gives 12,
// while "+12", "12, 12" and an empty value give nothing.
std::optional<uint64_t> ResponseHead::announced_length() const {
  const auto value = header("Content-Length");
  if (!value) return std::nullopt;
  uint64_t length = 0;
  const char* end = value->data() + value->size();
  const auto [stop, ec] = std::from_chars(value->data(), end, length);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return length;
}

Body Body::json(const nlohmann::json& value) {
  Body b;
  b.content_type = "application/json";
  b.data = value.dump();
  return b;
}

// Encodes the pairs as an HTML form does: the name "a b" with the value "c&d" becomes a+b=c%26d.
Body Body::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  auto encode = [](std::string_view s, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        // The high four bits come first, then the low four: '&' is 0x26 and becomes %26.
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  Body b;
  b.content_type = "application/x-www-form-urlencoded";
  for (const auto& [k, v] : fields) {
    // Each pair adds at least its '=', so the data is non-empty after the first pair even when
    // name and value are empty.
    if (!b.data.empty()) b.data += '&';
    encode(k, b.data);
    b.data += '=';
    encode(v, b.data);
  }
  return b;
}

Body Body::bytes(std::string data, std::string content_type) {
  Body b;
  b.content_type = std::move(content_type);
  b.data = std::move(data);
  return b;
}

// Without a length the size is given to curl as unknown. The reader is consumed while sending, so
// send refuses a redirect that would need the body again.
Body Body::stream(BodyReader reader, std::optional<uint64_t> length, std::string content_type) {
  Body b;
  b.content_type = std::move(content_type);
  b.reader = std::move(reader);
  b.length = length;
  return b;
}

bool is_loopback_host(std::string_view host) {
  // URLs write IPv6 hosts in brackets, which inet_pton does not accept.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (iequals(host, "localhost")) return true;
  const std::string h(host);
  in_addr v4{};
  // Looks only at the first byte of the address, so the whole 127 block counts as loopback, not
  // just one address.
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

Status check_url(std::string_view url, bool allow_loopback_http) {
  global_init();
  auto checked = parse_checked(url, allow_loopback_http);
  if (!checked.ok()) return std::move(checked).error();
  return ok_status();
}

// Everything the Client works with. curl keeps a raw pointer to this object for the lock
// callbacks, so it must stay at one address while the share handle lives.
struct Client::State {
  ClientOptions options;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed by curl's enum, so a DNS lookup in the cache does
  // not wait for TLS session access.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  struct Idle {
    CURL* handle;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex pool_mutex;
  std::map<std::string, std::vector<Idle>> idle;  // origin -> handles, most recent last

  // Handles go first: they still refer to the share, and curl_share_cleanup refuses to free a
  // share that is in use.
  ~State() {
    for (auto& [origin, handles] : idle) {
      for (auto& h : handles) curl_easy_cleanup(h.handle);
    }
    if (share) curl_share_cleanup(share);
  }

  // curl calls this pair around its use of shared data, on whichever thread runs the transfer. The
  // access kind is ignored, so readers exclude each other too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<State*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<State*>(user)->locks[data].unlock(); }

  // A handle whose connection to `origin` is probably still open.
  CURL* acquire(const std::string& origin) {
    // Collected under the mutex but cleaned up after it is released, so closing connections does
    // not hold up other threads.
    std::vector<CURL*> expired;
    CURL* found = nullptr;
    {
      std::lock_guard lock(pool_mutex);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = idle.begin(); it != idle.end();) {
        auto& list = it->second;
        // The stable partition keeps the oldest-first order that the lookup relies on. With a
        // limit of 60 seconds, handles idle for 100, 20 and 5 seconds become 20 and 5.
        auto keep = std::stable_partition(list.begin(), list.end(), [&](const Idle& i) {
          return now - i.since < options.idle_timeout;
        });
        for (auto e = keep; e != list.end(); ++e) expired.push_back(e->handle);
        list.erase(keep, list.end());
        it = list.empty() ? idle.erase(it) : std::next(it);
      }
      if (auto it = idle.find(origin); it != idle.end()) {
        // The most recently used handle is the likeliest to have a live connection. back() is
        // valid because the sweep above has erased every empty list.
        found = it->second.back().handle;
        it->second.pop_back();
        if (it->second.empty()) idle.erase(it);
      }
    }
    for (CURL* h : expired) curl_easy_cleanup(h);
    return found ? found : curl_easy_init();
  }

  // Takes the handle back from exchange, after failures as well. It is parked with a fresh time
  // stamp, or closed when the origin already has max_idle_per_host idle handles; a limit of 0
  // therefore turns reuse off.
  void release(const std::string& origin, CURL* handle) {
    {
      std::lock_guard lock(pool_mutex);
      auto& list = idle[origin];
      if (list.size() < options.max_idle_per_host) {
        list.push_back({handle, std::chrono::steady_clock::now()});
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  // One exchange, without following redirects.
  Result<ResponseHead> exchange(const CheckedUrl& url, const std::string& method, const Headers& headers,
                                const Body* body, Transfer& t) {
    CURL* h = acquire(url.origin);
    if (!h) return LauncherError::network("could not create a curl handle");
    t.handle = h;
    char errbuf[CURL_ERROR_SIZE] = {};
    HeaderList list;
    // Clears the previous request's options but keeps the open connection. Every option must
    // therefore be set again below, and none may be set before this call.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_URL, url.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // hops are followed (and checked) here
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Aborts when the speed stays below 1 byte per second for stall_time. No limit on total time
    // is set, so a long download may go on as long as data flows.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);  // the handle is the pool's unit of one connection
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Otherwise a proxy's answer to CONNECT would reach header_callback and be taken for the head
    // of the real response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (options.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
    if (url.loopback) curl_easy_setopt(h, CURLOPT_PROXY, "");  // a proxy cannot reach our loopback
    // curl leaves progress calls off by default; they are switched on only when there is a flag to
    // poll.
    if (t.cancel) {
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress_callback);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    }

    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
      if (!is_token(name) || !is_header_value(value)) {
        // Nothing has been sent yet, so the handle returns to the pool instead of leaking.
        release(url.origin, h);
        return LauncherError::network(fmt::format("invalid request header {}", name));
      }
      has_content_type = has_content_type || iequals(name, "Content-Type");
      // curl reads "Name:" without a value as an order to remove that header; the form "Name;"
      // sends it with an empty value.
      list.add(value.empty() ? name + ";" : name + ": " + value);
    }
    // NOBODY also tells curl not to wait for a body, which a changed method name alone would not
    // do.
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (body || method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      if (body && body->reader) {
        // Streamed body: curl pulls the data through read_callback, and a size of -1 means the
        // length is not known in advance.
        t.body = body;
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_callback);
        curl_easy_setopt(h, CURLOPT_READDATA, &t);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         body->length ? static_cast<curl_off_t>(*body->length) : curl_off_t{-1});
      } else {
        static const char kEmpty[] = "";
        const char* data = body ? body->data.data() : kEmpty;
        const size_t size = body ? body->data.size() : 0;
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        // curl does not copy this data, so the body must stay alive and unchanged until
        // curl_easy_perform returns. The size is set separately, so the data may contain NUL
        // bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
      }
      // Any method with a body uses curl's POST handling; this only replaces the method name on
      // the wire, for example with PUT.
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (body && !has_content_type && !body->content_type.empty()) list.add("Content-Type: " + body->content_type);
      list.add("Expect:");  // no 100-continue round trip
    } else if (method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
    t.head.url = url.url;

    const CURLcode rc = curl_easy_perform(h);
    // The handle must not keep pointers into this frame.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    // The list is freed when this function returns, while the handle may live on in the pool.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

    if (t.redirect_to && rc == CURLE_OK) {
      // curl resolves the Location against the request's URL.
      char* next = nullptr;
      // The text belongs to the handle, so it is copied into redirect_to before release lets
      // another thread take the handle.
      if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) t.redirect_to = next;
    }
    release(url.origin, h);

    if (t.callback_error) return std::move(*t.callback_error);
    if (rc != CURLE_OK) {
      std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return LauncherError::network(std::move(text));
    }
    if (!t.head_done) return LauncherError::network(fmt::format("{} sent no response", url.url));
    return t.head;
  }
};

// Sets up the share handle step by step, each step running only if the one before succeeded. On
// failure the State destructor frees what exists. Only DNS entries and TLS sessions are shared;
// connections stay with their pooled handles.
Result<Client> Client::create(ClientOptions options) {
  global_init();
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->share = curl_share_init();
  if (!state->share) return LauncherError::network("could not create the curl share handle");
  CURLSHcode rc = CURLSHE_OK;
  if (rc == CURLSHE_OK) rc = curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, &State::lock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, &State::unlock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(state->share, CURLSHOPT_USERDATA, state.get());
  if (rc == CURLSHE_OK) rc = curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (rc != CURLSHE_OK) return LauncherError::network(curl_share_strerror(rc));
  return Client(std::move(state));
}

const ClientOptions& Client::options() const { return state_->options; }

Status Client::check_url(std::string_view url) const {
  return http::check_url(url, state_->options.allow_loopback_http);
}

// Runs one exchange per hop until a response is not a followed redirect. Only that last response
// reaches on_head and on_chunk.
Result<ResponseHead> Client::send(const Request& request, const HeadHandler& on_head,
                                  const ChunkHandler& on_chunk) const {
  if (!is_token(request.method)) return LauncherError::network(fmt::format("invalid request method {}", request.method));
  std::string method = request.method;
  // Method names are compared as upper-case text below, so "post" must become "POST" first.
  std::transform(method.begin(), method.end(), method.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  // Working copies: a redirect may change the method, headers, body and URL, while the caller's
  // request stays as it is.
  Headers headers = request.headers;
  const Body* body = request.body ? &*request.body : nullptr;
  std::string url = request.url;

  for (int hop = 0;; ++hop) {
    ZL_TRY(const CheckedUrl checked, parse_checked(url, state_->options.allow_loopback_http));
    // Fresh for each hop, so no head, redirect target or error carries over from the previous one.
    Transfer t;
    t.on_head = &on_head;
    t.on_chunk = &on_chunk;
    t.cancel = request.cancel;
    // With max_redirects at 0 a redirect response is handed to the caller as it is, rather than
    // being an error.
    t.follow_redirects = request.max_redirects > 0;
    ZL_TRY(ResponseHead head, state_->exchange(checked, method, headers, body, t));
    if (!t.redirect_to) return head;

    // hop counts the redirects already followed. With a limit of 2, the answers at hops 0 and 1
    // may redirect, and a redirect at hop 2 fails.
    if (hop >= request.max_redirects) {
      return LauncherError::network(fmt::format("Maximum ({}) redirects followed", request.max_redirects));
    }
    const std::string next = *t.redirect_to;
    // The target is checked before on_redirect sees it, and the callback gets the normalised URL
    // that the next hop will request.
    ZL_TRY(const CheckedUrl next_checked, parse_checked(next, state_->options.allow_loopback_http));
    if (request.on_redirect) ZL_CHECK(request.on_redirect(next_checked.url));

    // 303, and 301/302 after a POST, continue as a GET without the body, as browsers do.
    const bool to_get = (head.status == 303 && method != "HEAD") ||
                        ((head.status == 301 || head.status == 302) && method == "POST");
    // Other cases, such as 307 and 308, keep the method and body. A body held in memory can be
    // sent again; a reader has already been consumed.
    if (to_get) {
      method = "GET";
      body = nullptr;
      std::erase_if(headers, [](const Header& h) { return iequals(h.first, "Content-Type"); });
    } else if (body && body->reader) {
      return LauncherError::network(
          fmt::format("{} redirects to {}, but a streamed request body cannot be sent twice", checked.url, next));
    }
    // Credentials go only to the origin they were meant for.
    if (next_checked.origin != checked.origin) {
      // The origin includes scheme and port, so a change of port alone also drops these headers.
      // They are erased from the working copy, so a later hop back to the first origin does not
      // restore them.
      std::erase_if(headers, [](const Header& h) {
        return iequals(h.first, "Authorization") || iequals(h.first, "Cookie") ||
               iequals(h.first, "Proxy-Authorization");
      });
    }
    url = next_checked.url;
  }
}

// Collects the whole body in memory under a limit. An announced length above the limit is refused
// before any body is read, and on_chunk enforces the limit on the bytes that really arrive.
Result<Response> Client::fetch(const Request& request, size_t max_body_bytes) const {
  Response out;
  auto too_large = [&](const std::string& url) {
    return LauncherError::network(fmt::format("the response from {} is larger than {} bytes", url, max_body_bytes));
  };
  auto on_head = [&](const ResponseHead& head) -> Status {
    out.head = head;
    if (auto length = head.header("Content-Length")) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
      // The end check ignores a length with trailing text; such a response is limited by on_chunk
      // alone.
      if (end && *end == '\0' && n > max_body_bytes) return too_large(head.url);
      if (end && *end == '\0') out.body.reserve(static_cast<size_t>(n));
    }
    return ok_status();
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    // Tested before appending, so the stored body never exceeds the limit, even when the server
    // announced no length.
    if (out.body.size() + chunk.size() > max_body_bytes) return too_large(out.head.url);
    out.body.append(chunk);
    return ok_status();
  };
  ZL_TRY(out.head, send(request, on_head, on_chunk));
  return out;
}

}  // namespace zl::http
