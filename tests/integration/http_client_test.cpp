#include "platform/http.hpp"

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "standin/server.hpp"
#include "standin/tls.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

using http::Body;
using http::Request;

class HttpClientTest : public ::testing::Test {
 protected:
  // The default stall guard: a short one would fail a slow but healthy
  // transfer on a loaded machine.
  static http::Client make_client(bool allow_loopback_http = true,
                                  std::optional<std::chrono::seconds> stall_time = std::nullopt) {
    http::ClientOptions options;
    options.allow_loopback_http = allow_loopback_http;
    // An empty stall_time leaves the option at its default; it does not mean zero or no guard.
    if (stall_time) options.stall_time = *stall_time;
    auto client = http::Client::create(options);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a Client.
    EXPECT_TRUE(client.ok());
    return *client;
  }

  // The cap is 1 << 20 = 1,048,576 bytes. The largest body fetched through this helper has
  // 200,000, so tests that use it do not meet the limit; the cap has its own test, which calls
  // client_.fetch directly.
  Result<http::Response> fetch(Request request) { return client_.fetch(request, 1 << 20); }

  // Members are built in this order and destroyed in reverse, so the client and the connections it
  // keeps go away before the server does.
  standin::Server server_;
  http::Client client_ = make_client();
};

TEST_F(HttpClientTest, GetSendsTheUserAgentAndNoAcceptEncoding) {
  server_.serve("/doc.json", R"({"ok":true})", "application/json");
  Request request = Request::get(server_.url("/doc.json"));
  request.headers = {{"X-Trace", "1"}, {"Authorization", "Bearer t"}};
  auto res = fetch(request);
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->head.status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  // Asked for in lower case here and as "Location" in the redirect test: callers are not tied to
  // one spelling of a header name.
  EXPECT_EQ(res->head.header("content-type"), "application/json");
  EXPECT_EQ(res->head.url, server_.url("/doc.json"));

  // Copied out of the log. If the request had not arrived, at(0) would throw and gtest would
  // report a failure.
  const auto sent = server_.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.headers.find("User-Agent")->second, "ZarvoLauncher/1.0.0");
  // A server that sees no Accept-Encoding has no reason to compress, so the body arrives as the
  // plain bytes of the resource.
  EXPECT_EQ(sent.headers.count("Accept-Encoding"), 0u);
  EXPECT_EQ(sent.headers.find("X-Trace")->second, "1");
  EXPECT_EQ(sent.headers.find("Authorization")->second, "Bearer t");
}

TEST_F(HttpClientTest, RequestBodiesArriveAsSent) {
  std::string big(300'000, 'z');  // several reads of the streamed body
  // expected_body is what the server must log, not what the caller passed in. For the form case
  // the space in "1 2" becomes a plus and the ampersand becomes %26, since a bare one would read
  // as a separator between fields. The byte strings give their length, 3 + 1 + 5 = 9, because a
  // string built from the pointer alone would stop at the NUL.
  struct Case {
    const char* name;
    std::string method;
    Body body;
    std::string expected_body;
    std::string expected_type;
  } cases[] = {
      {"json", "POST", Body::json({{"nick", "Стив"}}), R"({"nick":"Стив"})", "application/json"},
      {"form", "POST", Body::form({{"a", "1 2"}, {"b", "&"}}), "a=1+2&b=%26", "application/x-www-form-urlencoded"},
      {"bytes with a NUL", "PUT", Body::bytes(std::string("raw\0bytes", 9), "image/png"), std::string("raw\0bytes", 9),
       "image/png"},
      {"stream with length", "POST", Body(), big, "application/octet-stream"},
      {"chunked stream", "PATCH", Body(), big, "application/octet-stream"},
  };
  // The two streamed rows get their body here, since each needs a reader with its own position. 3
  // and 4 are row numbers in the table above, so a row inserted before them means changing these
  // and the i == 3 below.
  for (int i : {3, 4}) {
    // Shared, because the Body is copied into the Request later and every copy of the reader must
    // advance the same position. The stream can therefore be read once: a second pass would start
    // at the end and deliver nothing.
    auto offset = std::make_shared<size_t>(0);
    cases[i].body = Body::stream(
        [big, offset](char* buf, size_t cap) -> Result<size_t> {
          // Fills at most cap bytes. At offset 300,000 this gives 0, which marks the end of the
          // body; the row without a declared length has no other sign of it.
          const size_t n = std::min(cap, big.size() - *offset);
          std::memcpy(buf, big.data() + *offset, n);
          *offset += n;
          return n;
        },
        i == 3 ? std::optional<uint64_t>(big.size()) : std::nullopt);
  }
  for (auto& c : cases) {
    // Keeps at(0) below pointing at this case's request and not at the first one of the loop.
    server_.clear_log();
    server_.route(c.method, "/echo", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("done", "text/plain");
    });
    Request request;
    request.method = c.method;
    request.url = server_.url("/echo");
    request.body = c.body;
    auto res = fetch(request);
    ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().display();
    EXPECT_EQ(res->body, "done") << c.name;
    const auto sent = server_.requests().at(0);
    EXPECT_EQ(sent.method, c.method) << c.name;
    EXPECT_EQ(sent.body, c.expected_body) << c.name;
    EXPECT_EQ(sent.headers.find("Content-Type")->second, c.expected_type) << c.name;
    // libcurl can announce a large upload with "Expect: 100-continue" and wait for the server's
    // go-ahead. The client must not do so, not even for the bodies of 300,000 bytes.
    EXPECT_EQ(sent.headers.count("Expect"), 0u) << c.name;
  }
}

// A status such as 403 is still a complete answer: ok() holds and the caller reads status and
// body. Errors are kept for exchanges that give no usable answer.
TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotFailures) {
  server_.route("GET", "/denied", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"error":"forbidden"})", "application/json");
  });
  auto res = fetch(Request::get(server_.url("/denied")));
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->head.status, 403);
  EXPECT_EQ(res->body, R"({"error":"forbidden"})");
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndEveryHopIsChecked) {
  standin::Server other;  // another origin (other port)
  server_.serve("/final", "final body");
  other.route("GET", "/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Authorization") ? "with auth" : "without auth", "text/plain");
  });
  // Registers the redirect for GET and POST, as the /see-other row posts to its path. The handlers
  // run after this lambda has returned, so they hold status and location by value. The GET answer
  // carries the body "moved", which must not show up in the final result.
  auto redirect = [this](const std::string& path, int status, std::string location) {
    server_.route("GET", path, [status, location](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", location);
      res.set_content("moved", "text/plain");
    });
    server_.route("POST", path, [status, location](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", location);
    });
  };
  redirect("/relative", 302, "/final");
  // This route and /to-self-auth both end at a handler that answers whether Authorization arrived,
  // because the client's result alone would not show it. The first target is on another port and
  // must not see the header; the second is on the same origin and must.
  redirect("/to-other", 301, other.url("/final"));
  redirect("/to-self-auth", 307, server_.url("/auth-check"));
  server_.route("GET", "/auth-check", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Authorization") ? "with auth" : "without auth", "text/plain");
  });
  redirect("/to-file", 302, "file:///etc/passwd");
  redirect("/to-plain-remote", 302, "http://example.invalid/x");
  redirect("/loop", 302, "/loop");
  redirect("/see-other", 303, "/final");
  // A 307 keeps method and body, so the client has to send "payload" a second time, to /posted,
  // which echoes what it received.
  server_.route("POST", "/keep-post", [](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/posted");
  });
  server_.route("POST", "/posted", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("posted " + req.body, "text/plain");
  });

  struct Case {
    const char* path;
    std::string method;
    std::string body_or_error;  // expected body, or a piece of the error text
    bool ok;
  } cases[] = {
      {"/relative", "GET", "final body", true},
      {"/to-other", "GET", "without auth", true},  // credentials stay with their origin
      {"/to-self-auth", "GET", "with auth", true},
      {"/see-other", "POST", "final body", true},  // 303 continues as GET
      {"/keep-post", "POST", "posted payload", true},
      {"/to-file", "GET", "file:///etc/passwd: only https URLs are allowed", false},
      {"/to-plain-remote", "GET", "http://example.invalid/x: plain http is refused", false},
      {"/loop", "GET", "Maximum (10) redirects followed", false},
  };
  for (const auto& c : cases) {
    Request request;
    request.method = c.method;
    request.url = server_.url(c.path);
    // Sent in every case, so each redirect starts with a credential that could leak to the next
    // hop.
    request.headers = {{"Authorization", "Bearer secret"}};
    if (c.method == "POST") request.body = Body::bytes("payload", "text/plain");
    auto res = fetch(request);
    if (c.ok) {
      ASSERT_TRUE(res.ok()) << c.path << ": " << res.error().display();
      EXPECT_EQ(res->body, c.body_or_error) << c.path;
      EXPECT_EQ(res->head.status, 200) << c.path;
    } else {
      ASSERT_FALSE(res.ok()) << c.path;
      EXPECT_EQ(res.error().kind(), LauncherError::Kind::Network) << c.path;
      // For the two refused hops the expected text starts with the target of the redirect, so the
      // error names the address that was refused and not the one the caller asked for.
      EXPECT_NE(res.error().display().find(c.body_or_error), std::string::npos) << res.error().display();
    }
  }
  EXPECT_EQ(server_.request_count("/loop"), 11u);  // the first request and ten hops

  // The caller's own check runs on every hop; a refusal stops there.
  Request scoped = Request::get(server_.url("/relative"));
  std::vector<std::string> hops;
  // The server answers with the relative "/final", yet the callback must see the full
  // server_.url("/final"): the location is resolved before the check, so a caller can compare
  // origins. One entry in hops means one call.
  scoped.on_redirect = [&](const std::string& next) -> Status {
    hops.push_back(next);
    return LauncherError::message("outside the scope");
  };
  auto refused = fetch(scoped);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "outside the scope");
  EXPECT_EQ(hops, std::vector<std::string>{server_.url("/final")});

  // With redirects off the 3xx itself comes back.
  Request manual = Request::get(server_.url("/relative"));
  manual.max_redirects = 0;
  auto head = fetch(manual);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->head.status, 302);
  // This is the server's own header text, still relative, unlike the resolved address that
  // on_redirect gets.
  EXPECT_EQ(head->head.header("Location"), "/final");
}

TEST_F(HttpClientTest, PlainHttpIsRefusedUnlessAllowedAndNothingIsSent) {
  server_.serve("/a", "a");
  const auto strict = make_client(false);
  // The first URL would work with the loopback permission; the other two use schemes that are
  // refused whatever the host.
  for (const std::string& url : {server_.url("/a"), std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/")}) {
    auto res = strict.fetch(Request::get(url), 1024);
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error().kind(), LauncherError::Kind::Network);
  }
  // Only the first URL could have reached this server, so zero shows that it was refused before a
  // request went out.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(HttpClientTest, TransportFailuresCarryCurlsDescription) {
  server_.serve("/cut", std::string(10'000, 'c'));
  // The body is cut after 100 of its 10,000 bytes, which gives the 9900 in the expected text. A
  // short body must be an error and not a shorter success.
  server_.fault("/cut", {.kind = standin::Fault::Kind::CutBody, .keep_bytes = 100, .times = {}});
  server_.serve("/drop", "x");
  server_.fault("/drop", {.kind = standin::Fault::Kind::Drop, .times = {}});
  const testing::ClosedPort closed;
  const int closed_port = closed.port();
  // text is a piece of the error's display text. The https row fails just like the http one,
  // because the TCP connection is refused before a TLS handshake can begin.
  struct Case {
    std::string url;
    std::string text;
  } cases[] = {
      {server_.url("/cut"), "transfer closed with 9900 bytes remaining to read"},
      {server_.url("/drop"), "Network error: "},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/x", "Couldn't connect to server"},
      {"https://127.0.0.1:" + std::to_string(closed_port) + "/x", "Couldn't connect to server"},
  };
  for (const auto& c : cases) {
    auto res = fetch(Request::get(c.url));
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_EQ(res.error().kind(), LauncherError::Kind::Network) << c.url;
    EXPECT_NE(res.error().display().find(c.text), std::string::npos) << res.error().display();
  }
}

TEST_F(HttpClientTest, AStalledTransferFailsWithinTheGuard) {
  server_.serve("/slow", "eventually");
  server_.fault("/slow", {.kind = standin::Fault::Kind::Stall, .stall = std::chrono::seconds(60), .times = {}});
  // The server stalls for 60 seconds and the guard is 1 second, so a result with libcurl's
  // "Operation too slow" comes from the guard and not from the server giving up.
  const http::Client guarded = make_client(true, std::chrono::seconds(1));
  auto res = guarded.fetch(Request::get(server_.url("/slow")), 1 << 20);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind(), LauncherError::Kind::Network);
  EXPECT_NE(res.error().display().find("Operation too slow"), std::string::npos) << res.error().display();
}

// A handler that throws ends the transfer with an error; nothing unwinds
// through libcurl.
TEST_F(HttpClientTest, HandlersThatThrowBecomeErrors) {
  server_.serve("/big", std::string(200'000, 'b'));
  // Here the head handler throws and there is no chunk handler. Running out of memory has a text
  // of its own, without the "Internal error: " prefix that the runtime_error below gets.
  auto head_throws = client_.send(
      Request::get(server_.url("/big")), [](const http::ResponseHead&) -> Status { throw std::bad_alloc(); },
      nullptr);
  ASSERT_FALSE(head_throws.ok());
  EXPECT_EQ(head_throws.error().display(), "The launcher ran out of memory.");

  // A system_error keeps its code: no_space_on_device comes back as kind Io with ENOSPC, so a
  // caller can tell a full disk from a broken connection.
  auto chunk_throws = client_.send(Request::get(server_.url("/big")), nullptr, [](std::string_view) -> Status {
    throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
  });
  ASSERT_FALSE(chunk_throws.ok());
  EXPECT_EQ(chunk_throws.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(chunk_throws.error().os_error(), ENOSPC);

  server_.route("POST", "/upload", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  Request upload = Request::get(server_.url("/upload"));
  upload.method = "POST";
  // The reader promises 10 bytes and throws on its first call. Its what() text is carried into the
  // error.
  upload.body = Body::stream([](char*, size_t) -> Result<size_t> { throw std::runtime_error("reader broke"); }, 10);
  auto body_throws = client_.send(upload, nullptr, nullptr);
  ASSERT_FALSE(body_throws.ok());
  EXPECT_EQ(body_throws.error().display(), "Internal error: reader broke");

  // The client is still whole afterwards.
  auto fine = fetch(Request::get(server_.url("/big")));
  // Three broken transfers went through this same client_. A leftover handler or error from one of
  // them would show up in this fetch.
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->body.size(), 200'000u);
}

TEST_F(HttpClientTest, HandlersCanAbortAndTheirErrorComesBack) {
  server_.serve("/big", std::string(2'000'000, 'b'));
  size_t seen = 0;
  auto by_chunk = client_.send(
      Request::get(server_.url("/big")), nullptr, [&](std::string_view chunk) -> Status {
        seen += chunk.size();
        if (seen > 100'000) return LauncherError::io("disk full");
        return ok_status();
      });
  ASSERT_FALSE(by_chunk.ok());
  EXPECT_EQ(by_chunk.error().display(), "Filesystem error: disk full");
  // The handler refuses the chunk that takes seen past 100,000. How large chunks are is up to the
  // transport, so the test only asks that the transfer ended before all 2,000,000 bytes were
  // delivered.
  EXPECT_LT(seen, 2'000'000u);

  size_t chunks_after_refusal = 0;
  auto by_head = client_.send(
      Request::get(server_.url("/big")),
      [](const http::ResponseHead& head) -> Status {
        return head.status == 200 ? LauncherError::message("not wanted") : ok_status();
      },
      [&](std::string_view) -> Status {
        ++chunks_after_refusal;
        return ok_status();
      });
  ASSERT_FALSE(by_head.ok());
  EXPECT_EQ(by_head.error().display(), "not wanted");
  // Zero also covers body bytes that arrived together with the head: once the head is refused,
  // none of them may reach the chunk handler.
  EXPECT_EQ(chunks_after_refusal, 0u);

  // A cancel flag set from elsewhere ends the transfer.
  std::atomic<bool> cancel{false};
  Request cancellable = Request::get(server_.url("/big"));
  // The request holds a pointer, so the flag must outlive the call to send.
  cancellable.cancel = &cancel;
  auto cancelled = client_.send(cancellable, [&](const http::ResponseHead&) -> Status {
    // Set from inside the transfer, when the head is in and no body has been handed over. This
    // makes the moment of the cancel certain without a second thread or a sleep.
    cancel = true;
    return ok_status();
  }, nullptr);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind(), LauncherError::Kind::Network);
}

TEST_F(HttpClientTest, CollectedBodiesAreCapped) {
  server_.serve("/sized", std::string(5000, 's'));
  // Sends five chunks of 1000 bytes and no Content-Length. The client cannot refuse this body from
  // its head and has to count while it receives; /sized covers the case where the length is
  // announced.
  server_.route("GET", "/unsized", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 5000) {
        sink.done();
        return true;
      }
      // The temporary string lives until the end of this statement, so data() stays valid during
      // the write.
      sink.write(std::string(1000, 'u').data(), 1000);
      return true;
    });
  });
  for (const char* path : {"/sized", "/unsized"}) {
    // Both bodies have 5000 bytes: a cap of 4999 fails and a cap of 5000 passes, so the limit
    // itself is still allowed. Over the cap the caller gets an error and not a truncated body.
    auto capped = client_.fetch(Request::get(server_.url(path)), 4999);
    ASSERT_FALSE(capped.ok()) << path;
    EXPECT_NE(capped.error().display().find("is larger than 4999 bytes"), std::string::npos);
    auto whole = client_.fetch(Request::get(server_.url(path)), 5000);
    ASSERT_TRUE(whole.ok()) << path;
    EXPECT_EQ(whole->body.size(), 5000u);
  }
}

TEST(HttpsClientTest, VerifiesCertificatesAndKeepsTlsConnections) {
  // Declared first and so destroyed last, which keeps the certificate files in place while the
  // server and both clients exist.
  testing::TempDir dir;
  const auto tls = standin::make_self_signed(dir.path());
  standin::Server server(tls);
  server.serve("/secure.json", R"({"tls":true})", "application/json");

  http::ClientOptions trusting;
  trusting.ca_file = tls.certificate;  // https needs no loopback permission
  auto client = *http::Client::create(trusting);
  for (int i = 0; i < 5; ++i) {
    auto res = client.fetch(Request::get(server.url("/secure.json")), 1024);
    ASSERT_TRUE(res.ok()) << res.error().display();
    EXPECT_EQ(res->body, R"({"tls":true})");
  }
  // Five fetches share one connection, so the TLS handshake is paid for once. This is checked
  // before the second client connects, as that attempt could raise the count.
  EXPECT_EQ(server.connection_count(), 1u);

  // The system trust store does not know the stand-in's certificate.
  auto system_store = *http::Client::create();
  auto refused = system_store.fetch(Request::get(server.url("/secure.json")), 1024);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), LauncherError::Kind::Network);
  EXPECT_NE(refused.error().display().find("SSL certificate problem"), std::string::npos) << refused.error().display();
  // Still the five requests from above: the handshake failed before the second client sent one.
  EXPECT_EQ(server.request_count(), 5u);
}

}  // namespace
}  // namespace zl
