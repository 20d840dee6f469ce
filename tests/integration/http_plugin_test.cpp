// The page's fetch through the HTTP plug-in, against loopback stand-ins: the
// commands are called as the shell calls them, and their answers are caught
// from the responder.
#include "shell/http_plugin.hpp"

#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/base64.hpp"
#include "standin/server.hpp"
#include "support/closed_port.hpp"

namespace zl::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// What the page would get for one command. The raw text is kept beside the parsed value because
// nlohmann::json sorts object keys, so the order of keys can be checked on the text alone. ok
// starts as false, so a missing answer counts as a failure.
struct Answer {
  bool ok = false;
  json value;
  std::string text;  // as it would reach the page
};

// All byte values from 0 to 255, four times over: 1024 bytes. They include NUL and sequences that
// are not valid UTF-8, so a step that treats the body as text would change it.
std::string binary_bytes() {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  }
  return bytes;
}

std::string base64_of(const std::string& bytes) {
  return encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Text that does not decode fails the test and yields an empty string, so the caller's comparison
// still runs. A value that is not a string makes get throw.
std::string bytes_of_base64(const json& text) {
  auto bytes = decode_base64(text.get<std::string>());
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

standin::Fault fault_of(standin::Fault::Kind kind) {
  standin::Fault fault;
  fault.kind = kind;
  return fault;
}

class HttpPluginTest : public ::testing::Test {
 protected:
  // server_ and table_ are declared further down but already built when this body runs, so install
  // can read the server's origin. The empty function means no adjustment.
  HttpPluginTest() { install({}); }

  // Installs the commands with the stand-in's origin as the scope.
  void install(std::function<void(HttpPluginOptions&)> adjust) {
    http::ClientOptions client_options;
    client_options.allow_loopback_http = true;
    // Shorter than the 30 seconds that wait allows, so a stuck transfer ends with its own error
    // before the test gives up on the answer.
    client_options.stall_time = std::chrono::seconds(5);
    auto client = http::Client::create(client_options);
    ASSERT_TRUE(client.ok());
    // The origin includes the port, so another server on the same host lies outside the scope.
    auto scope = compile_url_scope({server_.origin() + "/*"});
    ASSERT_TRUE(scope.ok());
    HttpPluginOptions options{*client, *scope, kMaxFetchBodyBytes, {}};
    // Runs after the defaults are in place and before the commands are added, so a test overrides
    // just the option it is about.
    if (adjust) adjust(options);
    // Some tests install a second time. Emptying the table first means that the commands found in
    // it use the newest options.
    table_.clear();
    add_http_commands(table_, std::move(options));
  }

  // Starts a command and returns without waiting for its answer, so a test can cancel one call
  // while another is pending. The promise is shared because the responder can be used after this
  // function has returned, and because std::promise cannot be copied along with a lambda.
  std::future<Answer> call(const std::string& command, const json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Invocation invocation;
    invocation.name = "plugin:http|" + command;
    invocation.payload = InvokePayload::from_json(args.dump());
    invocation.responder = Responder([promise](bool ok, std::string text) {
      // A promise takes one value: a second answer to the same invocation would make set_value
      // throw.
      promise->set_value(Answer{ok, json::parse(text), text});
    });
    // The name is read before the invocation is moved from, as C++17 evaluates the called
    // expression before its arguments. at() throws for a command that was not registered.
    table_.at(invocation.name)(std::move(invocation));
    return future;
  }

  // Waits for an answer; a command that never answers fails the test instead of hanging it.
  static Answer wait(std::future<Answer>& answer) {
    // 30 seconds is an upper limit, not a delay. On a timeout the caller gets a default Answer
    // with ok false and a null value.
    if (answer.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    // get() uses up the future, so each answer can be waited for once.
    return answer.get();
  }
  Answer run(const std::string& command, const json& args) {
    auto answer = call(command, args);
    return wait(answer);
  }

  // fetch, answering the request id.
  std::int64_t open(const json& args) {
    // fetch answers with an id alone; status, headers and body come from later commands that name
    // this id. If it was refused, -1 is returned and the test goes on, because ASSERT cannot be
    // used in a function that returns a value.
    const Answer rid = run("fetch", args);
    EXPECT_TRUE(rid.ok) << rid.value;
    EXPECT_TRUE(rid.value.is_number_integer()) << rid.value;
    return rid.ok && rid.value.is_number_integer() ? rid.value.get<std::int64_t>() : -1;
  }

  standin::Server server_;
  PluginTable table_;
};

TEST_F(HttpPluginTest, FetchSendAndReadBodyCarryHeadersAndBinaryBodies) {
  const std::string reply = binary_bytes();
  server_.route("POST", "/api/skin/upload", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content(reply, "image/png");
  });
  // 700 bytes that start at value 3, so the upload differs from the reply and a mix-up of the two
  // directions would be noticed. 700 = 3 * 233 + 1, so its base64 form ends in padding, which must
  // be decoded correctly too.
  const std::string upload = binary_bytes().substr(3, 700);

  // json::array is written out for the headers because nlohmann::json reads a braced list of
  // two-element lists that begin with a string as an object, and the command expects a list of
  // pairs.
  const auto rid = open({{"method", "POST"},
                         {"url", server_.url("/api/skin/upload?model=slim")},
                         {"headers", json::array({json::array({"authorization", "Bearer token-1"}),
                                                  json::array({"content-type", "image/png"}),
                                                  // owned by the transport: dropped
                                                  json::array({"host", "other.example"}),
                                                  json::array({"content-length", "3"})})},
                         {"data", base64_of(upload)}});

  const Answer head = run("fetch_send", {{"rid", rid}});
  ASSERT_TRUE(head.ok) << head.value;
  EXPECT_EQ(head.value["status"], 201);
  EXPECT_EQ(head.value["statusText"], "Created");
  EXPECT_EQ(head.value["url"], server_.url("/api/skin/upload?model=slim"));
  EXPECT_EQ(head.value["rid"], rid);
  // Searched for and not compared as a whole list, since the server adds headers of its own.
  EXPECT_NE(std::find(head.value["headers"].begin(), head.value["headers"].end(), json({"X-Reply", "yes"})),
            head.value["headers"].end())
      << head.value["headers"];
  // The keys come in the order the front end's contract names them.
  EXPECT_EQ(head.text.rfind(R"({"status":201,"statusText":"Created","url":)", 0), 0u) << head.text;
  // The bracket closes the header list, so this places rid directly after headers. The parsed
  // value could not show that.
  EXPECT_NE(head.text.find(R"(],"rid":)"), std::string::npos) << head.text;

  const Answer body = run("fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(body.ok) << body.value;
  EXPECT_EQ(bytes_of_base64(body.value), reply);

  const auto sent = server_.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "model=slim");
  EXPECT_EQ(sent.body, upload);
  EXPECT_EQ(sent.headers.find("Authorization")->second, "Bearer token-1");
  EXPECT_EQ(sent.headers.find("Content-Type")->second, "image/png");
  // The page asked for host other.example and a length of 3. The server must see its real address
  // and the true 700 bytes, or the request would be misrouted or its body cut short.
  EXPECT_EQ(sent.headers.find("Host")->second, "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(sent.headers.find("Content-Length")->second, std::to_string(upload.size()));

  // The body has been handed over: the id is gone.
  const Answer again = run("fetch_read_body", {{"rid", rid}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, unknown_request_text(rid));
}

TEST_F(HttpPluginTest, ReadsTheRequestInsideClientConfigAndEndsBodilessAnswers) {
  server_.route("DELETE", "/api/friends/7", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  // The same fields as in the other tests, one level down under clientConfig. A null data means no
  // body, just like a missing one.
  const auto rid = open({{"clientConfig",
                          {{"method", "DELETE"},
                           {"url", server_.url("/api/friends/7")},
                           {"headers", json::array()},
                           {"data", nullptr}}}});
  const Answer head = run("fetch_send", {{"rid", rid}});
  ASSERT_TRUE(head.ok) << head.value;
  EXPECT_EQ(head.value["status"], 204);
  EXPECT_EQ(head.value["statusText"], "No Content");
  // Giving up the body is a success and answers null. It also ends the request, so the next line
  // finds the id unknown.
  EXPECT_EQ(run("fetch_cancel_body", {{"rid", rid}}).value, nullptr);
  EXPECT_EQ(run("fetch_send", {{"rid", rid}}).value, unknown_request_text(rid));
  EXPECT_EQ(server_.requests().at(0).method, "DELETE");

  // A GET without a method or body; the body is empty.
  server_.serve("/health", "");
  const auto plain = open({{"url", server_.url("/health")}});
  EXPECT_EQ(run("fetch_send", {{"rid", plain}}).value["status"], 200);
  // An empty body is answered as the base64 of zero bytes, an empty string, and not as null.
  EXPECT_EQ(run("fetch_read_body", {{"rid", plain}}).value, "");
  EXPECT_EQ(server_.requests().at(1).method, "GET");
}

TEST_F(HttpPluginTest, RefusesAddressesOutsideTheScopeOnTheFirstRequestAndOnEveryHop) {
  standin::Server elsewhere;  // another port of the same host: outside the scope
  elsewhere.serve("/x", "elsewhere");
  server_.serve("/target", "here");
  server_.route("GET", "/hop-in", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server_.url("/target"), 302);
  });
  server_.route("GET", "/hop-out", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/x"), 302);
  });

  for (const std::string& url : {elsewhere.url("/x"), "http://localhost:" + std::to_string(server_.port()) + "/x",
                                 "http://user@127.0.0.1:" + std::to_string(server_.port()) + "/x",
                                 "https://127.0.0.1:" + std::to_string(server_.port()) + "/x"}) {
    const Answer refused = run("fetch", {{"url", url}});
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.value, outside_scope_text(url));
  }

  const auto in = open({{"url", server_.url("/hop-in")}});
  const Answer followed = run("fetch_send", {{"rid", in}});
  ASSERT_TRUE(followed.ok) << followed.value;
  // The head reports the address the answer came from, after the redirect, and not the one that
  // was asked for.
  EXPECT_EQ(followed.value["url"], server_.url("/target"));
  EXPECT_EQ(bytes_of_base64(run("fetch_read_body", {{"rid", in}}).value), "here");

  const auto out = open({{"url", server_.url("/hop-out")}});
  const Answer stopped = run("fetch_send", {{"rid", out}});
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.value, outside_scope_text(elsewhere.url("/x")));
  // The hop is checked before it is followed: the error names the other server's address, yet that
  // server received no request.
  EXPECT_EQ(elsewhere.request_count(), 0u);
  // The failure was the request's last answer.
  EXPECT_EQ(run("fetch_read_body", {{"rid", out}}).value, unknown_request_text(out));
}

TEST_F(HttpPluginTest, CancelBeforeTheRequestStartsSendsNothing) {
  std::mutex held_mutex;
  std::vector<std::function<void()>> held;
  install([&](HttpPluginOptions& options) {
    // Stores the work and does not run it, so the request is open but certain not to have started.
    // With the normal runner the cancel would race against the first bytes sent.
    options.run_task = [&](std::function<void()> work) {
      std::lock_guard lock(held_mutex);
      held.push_back(std::move(work));
    };
  });
  server_.serve("/api/news", "[]");
  const auto rid = open({{"url", server_.url("/api/news")}});
  EXPECT_EQ(run("fetch_cancel", {{"rid", rid}}).value, nullptr);
  // The work runs after the cancel was answered, so it has to notice by itself that its request is
  // gone and send nothing.
  for (auto& work : held) work();
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(run("fetch_send", {{"rid", rid}}).value, unknown_request_text(rid));
}

TEST_F(HttpPluginTest, CancelWhileWaitingForTheHeadOrTheBodyRejectsTheWaitingCall) {
  // The head: the server holds the answer until the test lets it go.
  std::promise<void> arrived, release;
  // A shared_future can be copied into the handler, which must itself be copyable; a plain future
  // can only be moved.
  auto released = release.get_future().share();
  server_.route("GET", "/api/slow", [&, released](const httplib::Request&, httplib::Response& res) {
    // A promise can be set once, so this route can serve a single request.
    arrived.set_value();
    released.wait();
    res.set_content("late", "text/plain");
  });
  const auto slow = open({{"url", server_.url("/api/slow")}});
  // call and not run: the answer cannot come while the server holds the reply, so waiting here
  // would just use up the 30 seconds.
  auto head = call("fetch_send", {{"rid", slow}});
  // Blocks until the server is inside its handler. From then on the request is certain to be sent
  // and waiting for its head when the cancel arrives.
  arrived.get_future().wait();
  EXPECT_EQ(run("fetch_cancel", {{"rid", slow}}).value, nullptr);
  const Answer cancelled_head = wait(head);
  EXPECT_FALSE(cancelled_head.ok);
  EXPECT_EQ(cancelled_head.value, kRequestCancelledText);
  // The server is let go after the rejection has been checked, so the waiting call was answered by
  // the cancel and not by the late reply.
  release.set_value();

  // The body: the head arrives, then the body stalls.
  server_.serve("/api/manifest", std::string(4096, 'm'));
  server_.fault("/api/manifest", fault_of(standin::Fault::Kind::Stall));
  const auto stalled = open({{"url", server_.url("/api/manifest")}});
  EXPECT_EQ(run("fetch_send", {{"rid", stalled}}).value["status"], 200);
  // Left pending on purpose, since the stalled body gives it nothing to answer with until the
  // cancel on the next line.
  auto body = call("fetch_read_body", {{"rid", stalled}});
  EXPECT_EQ(run("fetch_cancel", {{"rid", stalled}}).value, nullptr);
  const Answer cancelled_body = wait(body);
  EXPECT_FALSE(cancelled_body.ok);
  EXPECT_EQ(cancelled_body.value, kRequestCancelledText);
  // A cancel ends the request for good, so a second one is refused as an unknown id.
  EXPECT_EQ(run("fetch_cancel", {{"rid", stalled}}).value, unknown_request_text(stalled));
  // The handler for /api/slow refers to the local promise arrived, so the server is stopped while
  // the locals of this test still exist.
  server_.stop();
}

TEST_F(HttpPluginTest, BodiesOverTheCapFailTheirRead) {
  install([](HttpPluginOptions& options) { options.max_body_bytes = 1000; });
  server_.serve("/fits", std::string(1000, 'a'));
  server_.serve("/sized", std::string(1001, 'b'));  // refused from its Content-Length
  server_.route("GET", "/chunked", [](const httplib::Request&, httplib::Response& res) {
    // Offers eight chunks of 500 bytes without a Content-Length. Two of them fill the cap of 1000
    // exactly and the third makes 1500, so the excess shows only while the body is being received.
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 4000) {
        sink.done();
        return true;
      }
      const std::string chunk(500, 'c');
      sink.write(chunk.data(), chunk.size());
      return true;
    });
  });

  // Exactly 1000 bytes are still allowed. This case also reads the body without calling fetch_send
  // first, so asking for the head is not a precondition for the read.
  const auto fits = open({{"url", server_.url("/fits")}});
  EXPECT_EQ(bytes_of_base64(run("fetch_read_body", {{"rid", fits}}).value), std::string(1000, 'a'));

  for (const char* path : {"/sized", "/chunked"}) {
    const auto rid = open({{"url", server_.url(path)}});
    const Answer head = run("fetch_send", {{"rid", rid}});
    // Too large a body does not spoil the head: fetch_send still answers 200, even for /sized,
    // whose length is known by then. The error is kept for the read.
    ASSERT_TRUE(head.ok) << path << " " << head.value;
    EXPECT_EQ(head.value["status"], 200);
    const Answer body = run("fetch_read_body", {{"rid", rid}});
    EXPECT_FALSE(body.ok) << path;
    EXPECT_EQ(body.value, "Network error: the response from " + server_.url(path) + " is larger than 1000 bytes");
  }
}

TEST_F(HttpPluginTest, TransportFailuresRejectTheCallThatWaitsForThem) {
  // Before the head: nothing listens at the address.
  const testing::ClosedPort closed;
  const std::string closed_origin = closed.origin();
  // The scope has to move to the closed address as well. Otherwise fetch would refuse it as out of
  // scope and no connection would be tried.
  install([&](HttpPluginOptions& options) { options.scope = *compile_url_scope({closed_origin + "/*"}); });
  const auto refused = open({{"url", closed_origin + "/api/profile"}});
  const Answer head = run("fetch_send", {{"rid", refused}});
  EXPECT_FALSE(head.ok);
  // rfind with position 0 can match at the very start alone, so this tests for a prefix. The rest
  // of the text is left open.
  EXPECT_EQ(head.value.get<std::string>().rfind("Network error: ", 0), 0u) << head.value;

  // After the head: the connection drops before the body.
  install({});
  server_.serve("/api/profile", "{}");
  server_.fault("/api/profile", fault_of(standin::Fault::Kind::Drop));
  const auto dropped = open({{"url", server_.url("/api/profile")}});
  // The answer is not checked here, but a failed head would have ended the request, and the read
  // would then report an unknown id. The network error expected below therefore also shows that
  // the head came through.
  run("fetch_send", {{"rid", dropped}});
  const Answer body = run("fetch_read_body", {{"rid", dropped}});
  EXPECT_FALSE(body.ok);
  EXPECT_EQ(body.value.get<std::string>().rfind("Network error: ", 0), 0u) << body.value;
}

TEST_F(HttpPluginTest, UnknownIdsAndBadArgumentsAreRefusedWithClearTexts) {
  for (const char* command : {"fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}) {
    // No fetch in this test has given out an id yet, so 4242 cannot belong to a request.
    const Answer unknown = run(command, {{"rid", 4242}});
    EXPECT_FALSE(unknown.ok) << command;
    EXPECT_EQ(unknown.value, unknown_request_text(4242)) << command;
    const Answer missing = run(command, json::object());
    EXPECT_EQ(missing.value, std::string("invalid args `rid` for command `plugin:http|") + command +
                                 "`: command plugin:http|" + command + " missing required key rid");
  }

  struct Case {
    json args;
    std::string text;
  };
  const std::string url = server_.url("/x");
  // Each row breaks one argument, and the expected text names that argument: a missing url, data
  // that is not base64, a header with a name and no value, a number as the method, and a string
  // where clientConfig must be an object.
  const Case cases[] = {
      {json::object(), "invalid args `url` for command `plugin:http|fetch`: command plugin:http|fetch missing "
                       "required key url"},
      {{{"url", url}, {"data", "not base64!"}},
       "invalid args `data` for command `plugin:http|fetch`: the body is not valid base64"},
      {{{"url", url}, {"headers", {{"only-a-name"}}}},
       "invalid args `headers` for command `plugin:http|fetch`: invalid type: sequence, expected a list of "
       "[name, value] pairs"},
      {{{"url", url}, {"method", 3}},
       "invalid args `method` for command `plugin:http|fetch`: invalid type: integer `3`, expected a string"},
      {{{"clientConfig", "x"}},
       "invalid args `clientConfig` for command `plugin:http|fetch`: invalid type: string \"x\", expected a map"},
  };
  for (const auto& c : cases) {
    const Answer refused = run("fetch", c.args);
    EXPECT_FALSE(refused.ok) << c.args;
    EXPECT_EQ(refused.value, c.text) << c.args;
  }
  // All of these were refused by fetch itself, so nothing went out.
  EXPECT_EQ(server_.request_count(), 0u);

  // A header the client cannot send fails the request, not the process.
  const auto rid = open({{"url", url}, {"headers", json::array({json::array({"X-Bad", "a\r\nInjected: 1"})})}});
  // Unlike the bad arguments above, this header passes fetch and is refused by fetch_send. The
  // line break in its value would end the header early and turn the rest into a header of its own.
  // The error names the header but does not repeat its value.
  const Answer bad = run("fetch_send", {{"rid", rid}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "Network error: invalid request header X-Bad");
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace zl::shell
