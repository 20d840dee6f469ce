// The launcher's real window under a private X display, driven through
// WebKitWebDriver. Each test is one launcher session with a group of checks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>

#include "commands/invocation.hpp"
#include "config/csp.hpp"
#include "harness/launcher_session.hpp"
#include "shell/base64.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A 1 × 1 PNG.
constexpr const char* kPixelBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// A plain-http server on a fixed port of one loopback address, counting requests.
class LoopbackSite {
 public:
  LoopbackSite(const std::string& host, int port) : host_(host), port_(port) {
    const auto pixel = *shell::decode_base64(kPixelBase64);
    server_.Get("/pixel.png", [this, png = std::string(pixel.begin(), pixel.end())](const httplib::Request&,
                                                                                    httplib::Response& res) {
      ++requests_;
      res.set_content(png, "image/png");
    });
    server_.Get("/foreign.js", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("window.__zlForeignRan = true;", "text/javascript");
    });
    server_.Get("/elsewhere.html", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("<!doctype html><title>elsewhere</title>", "text/html");
    });
    // SO_REUSEADDR on the listener, which its connections inherit: their
    // TIME_WAIT then does not keep the fake back end, which asks for the same
    // option, off the port after this test.
    server_.set_socket_options([](socket_t sock) {
      const int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    bound_ = server_.bind_to_port(host_.c_str(), port_);
    if (bound_) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackSite() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool bound() const { return bound_; }
  int requests() const { return requests_; }
  std::string url(const std::string& path) const { return "http://" + host_ + ":" + std::to_string(port_) + path; }

 private:
  std::string host_;
  int port_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<int> requests_{0};
  bool bound_ = false;
};

// The policy lets images come from this computer's ports 8080 and 9000 only;
// whichever is free here serves as the allowed one.
struct ImageSites {
  std::unique_ptr<LoopbackSite> allowed;  // 127.0.0.1
  std::unique_ptr<LoopbackSite> other;    // 127.0.0.2, another http host
};

ImageSites start_image_sites() {
  for (int port : {8080, 9000}) {
    auto allowed = std::make_unique<LoopbackSite>("127.0.0.1", port);
    if (!allowed->bound()) continue;
    auto other = std::make_unique<LoopbackSite>("127.0.0.2", port);
    if (other->bound()) return {std::move(allowed), std::move(other)};
  }
  return {};
}

json fetch_facts(WebDriver& driver, const std::string& path) {
  return driver.execute_async(R"JS(
    const [path, done] = arguments;
    fetch(path).then(
      (r) => done({ status: r.status, type: r.headers.get('content-type'),
                    policy: r.headers.get('content-security-policy'),
                    nosniff: r.headers.get('x-content-type-options') }),
      (e) => done({ error: String(e) }));
  )JS",
                              json::array({path}));
}

json load_image(WebDriver& driver, const std::string& url) {
  return driver.execute_async(R"JS(
    const [src, done] = arguments;
    const img = new Image();
    img.onload = () => done({ loaded: true, width: img.naturalWidth });
    img.onerror = () => done({ loaded: false });
    img.src = src;
    document.body.append(img);
  )JS",
                              json::array({url}));
}

json violations(WebDriver& driver) { return driver.execute("return window.__zlTest.violations;"); }

bool has_violation(WebDriver& driver, const std::string& directive_prefix) {
  for (const auto& v : violations(driver)) {
    if (v.value("directive", std::string()).rfind(directive_prefix, 0) == 0) return true;
  }
  return false;
}

// Only an automation build lets the driver attach to the window.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZL_ENABLE_AUTOMATION) GTEST_SKIP() << "the launcher was built without ZL_ENABLE_AUTOMATION";
  }
};

TEST_F(WindowTest, OpensCentredAndServesThePageUnderItsPolicy) {
  LauncherSession s;
  auto& wd = s.driver();
  s.wait_for_page();

  // Window: centred at its size, undecorated, titled.
  const Rect rect = wd.window_rect();
  EXPECT_EQ(rect.width, 1120);
  EXPECT_EQ(rect.height, 720);
  EXPECT_EQ(rect.x, (kScreenWidth - 1120) / 2);
  EXPECT_EQ(rect.y, (kScreenHeight - 720) / 2);
  EXPECT_EQ(s.invoke("plugin:window|title").value, "ZL");
  EXPECT_EQ(s.invoke("plugin:window|is_decorated").value, false);
  EXPECT_EQ(wd.current_url(), "zl://localhost/index.html");

  // The page and its module script loaded without one violation.
  EXPECT_EQ(violations(wd), json::array());

  // The page's motion is the desktop's own choice, with a GPU or without one
  // (this display, under Xvfb, has none): the test desktop asks for no reduced motion.
  EXPECT_EQ(wd.execute("return matchMedia('(prefers-reduced-motion: reduce)').matches;"), false);

  // Headers: the policy, nosniff, types by extension; exact paths only.
  auto page = fetch_facts(wd, "/index.html");
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["type"], "text/html");
  EXPECT_EQ(page["policy"], std::string(config::kContentSecurityPolicy));
  EXPECT_EQ(page["nosniff"], "nosniff");
  // The page's own script and stylesheet, by the names the build gave them.
  const std::string script_path =
      wd.execute("return document.querySelector('script[type=\"module\"]').getAttribute('src');").get<std::string>();
  const std::string style_path =
      wd.execute("return document.querySelector('link[rel=\"stylesheet\"]').getAttribute('href');").get<std::string>();
  auto script = fetch_facts(wd, script_path);
  EXPECT_EQ(script["status"], 200);
  EXPECT_EQ(script["type"], "text/javascript");
  EXPECT_EQ(fetch_facts(wd, style_path)["type"], "text/css");
  for (const char* missing : {"/INDEX.HTML", "/index.htm", "/assets/", "/no-such-file.js"}) {
    EXPECT_EQ(fetch_facts(wd, missing)["status"], 404) << missing;
  }

  // Scripts: an inline one and one from another origin do not run.
  auto sites = start_image_sites();
  ASSERT_TRUE(sites.allowed) << "neither port 8080 nor 9000 is free on 127.0.0.1 and 127.0.0.2";
  wd.execute(R"JS(
    const s = document.createElement('script');
    s.textContent = 'window.__zlInlineRan = true;';
    document.head.append(s);
  )JS");
  EXPECT_TRUE(LauncherSession::wait_until([&] { return has_violation(wd, "script-src"); }, 10s));
  EXPECT_EQ(wd.execute("return window.__zlInlineRan === true;"), false);
  auto foreign = wd.execute_async(R"JS(
    const [src, done] = arguments;
    const s = document.createElement('script');
    s.onload = () => done('loaded');
    s.onerror = () => done('blocked');
    s.src = src;
    document.head.append(s);
  )JS",
                                  json::array({sites.allowed->url("/foreign.js")}));
  EXPECT_EQ(foreign, "blocked");
  EXPECT_EQ(wd.execute("return window.__zlForeignRan === true;"), false);
  EXPECT_EQ(sites.allowed->requests(), 0) << "a blocked script must not even be requested";

  // Images: this computer's allowed port shows, another http host does not.
  auto allowed = load_image(wd, sites.allowed->url("/pixel.png"));
  EXPECT_EQ(allowed["loaded"], true);
  EXPECT_EQ(allowed["width"], 1);
  EXPECT_EQ(load_image(wd, sites.other->url("/pixel.png"))["loaded"], false);
  EXPECT_EQ(sites.other->requests(), 0);
  EXPECT_EQ(load_image(wd, "data:image/png;base64," + std::string(kPixelBase64))["loaded"], true);

  // Navigation lock: the view stays on its own origin, and opens no windows.
  EXPECT_EQ(wd.execute("return window.open('zl://localhost/index.html') === null;"), true);
  const int before = sites.allowed->requests();
  // Deferred, so the script's answer is out before any navigation could begin.
  wd.execute("setTimeout(() => { location.href = arguments[0]; }, 0); return true;",
             json::array({sites.allowed->url("/elsewhere.html")}));
  EXPECT_FALSE(LauncherSession::wait_until(
      [&] { return sites.allowed->requests() > before || wd.current_url() != "zl://localhost/index.html"; }, 1500ms));
  EXPECT_EQ(wd.current_url(), "zl://localhost/index.html");

  // A page's listed script hash lets exactly that inline script run.
  wd.navigate("zl://localhost/zl-test/hashed.html");
  ASSERT_EQ(wd.current_url(), "zl://localhost/zl-test/hashed.html");
  EXPECT_EQ(wd.execute("return window.__zlHashedRan === true;"), true);
  EXPECT_EQ(wd.execute("return window.__zlUnhashedRan === true;"), false);
  auto hashed = fetch_facts(wd, "/zl-test/hashed.html");
  EXPECT_NE(hashed["policy"].get<std::string>().find("script-src 'self' 'sha256-"), std::string::npos);

  // The window cannot be made smaller than its minimum.
  // The driver may answer before the window manager has resized the window.
  wd.set_window_rect(std::nullopt, std::nullopt, 800, 600);
  Rect shrunk;
  EXPECT_TRUE(LauncherSession::wait_until(
      [&] {
        shrunk = wd.window_rect();
        return shrunk.width != 1120 || shrunk.height != 720;
      },
      10s));
  EXPECT_EQ(shrunk.width, 1000);
  EXPECT_EQ(shrunk.height, 660);

  wd.navigate("zl://localhost/zl-test/frame.html");
  s.wait_for_page();
  const ImageFacts shot = read_png(s.save_screenshot("window-page"));
  EXPECT_EQ(shot.width, 1000);
  EXPECT_EQ(shot.height, 660);
  EXPECT_GT(shot.distinct_colours, 2u) << "the screenshot shows a blank view";
}

TEST_F(WindowTest, BridgeAnswersCallsAndDeliversEventsInOrder) {
  LauncherSession s;
  auto& wd = s.driver();
  s.wait_for_page();

  // Round trips, answered at once and from a worker thread.
  const json args = {{"a", 1}, {"b", "x"}, {"c", json::array({true, nullptr, 2.5})}, {"d", "\u00e9\u2028"}};
  EXPECT_EQ(s.invoke("test_echo", args).value, args);
  EXPECT_EQ(s.invoke("test_echo_later", args).value, args);
  auto no_args = wd.execute_async(
      "const done = arguments[0]; window.__ZL__.invoke('test_echo').then(done, (e) => done({ error: e }));");
  EXPECT_EQ(no_args, json::object());
  auto bytes = wd.execute_async(
      "const done = arguments[0];"
      "window.__ZL__.invoke('test_echo', new Uint8Array([0, 1, 254, 255])).then(done, (e) => done({ error: e }));");
  EXPECT_EQ(bytes, json({{"bytes", "AAH+/w=="}}));

  // The shell's own answers, as plain strings.
  struct Refusal {
    std::string name;
    std::string text;
  };
  const std::vector<Refusal> refusals = {
      {"no_such_command", "Command no_such_command not found"},
      {"Test_echo", "Command Test_echo not found"},
      {"test_echo ", "Command test_echo  not found"},
      {"test_drop", std::string(kDroppedAnswerText)},
      {"plugin:window|set_size", "Command plugin:window|set_size is not allowed for window main"},
      {"plugin:window|set_title", "Command plugin:window|set_title is not allowed for window main"},
      {"plugin:dialog|message", "Command plugin:dialog|message is not allowed for window main"},
      {"plugin:log|log", "Command plugin:log|log is not allowed for window main"},
      {"plugin:updater|check", "Command plugin:updater|check is not allowed for window main"},
      {"plugin:tray|new", "Command plugin:tray|new is not supported by this launcher"},
  };
  for (const auto& r : refusals) {
    const Answer a = s.invoke(r.name);
    EXPECT_FALSE(a.ok) << r.name;
    EXPECT_EQ(a.value, r.text) << r.name;
  }
  const Answer bad_channel = s.invoke("plugin:event|listen", {{"event", "bad channel!"}, {"handler", 1}});
  EXPECT_FALSE(bad_channel.ok);
  EXPECT_EQ(bad_channel.value, "Event name \"bad channel!\" may contain only letters, digits and the characters -/:_");
  const Answer missing = s.invoke("plugin:event|listen", {{"handler", 1}});
  EXPECT_EQ(missing.value,
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
            "event");

  // Events from a worker thread arrive in the order they were sent.
  wd.execute_async(R"JS(
    const done = arguments[0];
    window.__got = [];
    window.__ZL__.listen('test://sequence', (p) => window.__got.push(p.index)).then((unlisten) => {
      window.__unlistenSequence = unlisten;
      done(true);
    });
  )JS");
  constexpr int kEvents = 300;
  // The answer leaves through the queue behind the events, so the page has
  // them all by the time the promise resolves.
  auto at_answer = wd.execute_async(R"JS(
    const [count, done] = arguments;
    window.__ZL__.invoke('test_emit_sequence', { channel: 'test://sequence', count }).then(
      (n) => done({ answer: n, delivered: window.__got.length }), (e) => done({ error: e }));
  )JS",
                                    json::array({kEvents}));
  EXPECT_EQ(at_answer, json({{"answer", kEvents}, {"delivered", kEvents}}));
  json expected = json::array();
  for (int i = 0; i < kEvents; ++i) expected.push_back(i);
  EXPECT_EQ(wd.execute("return window.__got;"), expected);

  // After unlisten the handler hears nothing more.
  wd.execute("window.__unlistenSequence(); return true;");
  EXPECT_EQ(s.invoke("test_emit_sequence", {{"channel", "test://sequence"}, {"count", 3}}).value, 3);

  // Events the page emits come back through the same queue: one for another
  // window is dropped, the one after it arrives, so the first would have too.
  wd.execute_async(R"JS(
    const done = arguments[0];
    window.__page = [];
    window.__ZL__.listen('test://page', (p) => window.__page.push(p)).then(() => done(true));
  )JS");
  EXPECT_TRUE(s.invoke("plugin:event|emit", {{"event", "test://page"}, {"payload", {{"n", 1}}}}).ok);
  EXPECT_TRUE(s.invoke("plugin:event|emit_to", {{"target", "other"}, {"event", "test://page"}, {"payload", 2}}).ok);
  EXPECT_TRUE(s.invoke("plugin:event|emit_to", {{"target", "main"}, {"event", "test://page"}, {"payload", 3}}).ok);
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return wd.execute("return window.__page.length;").get<int>() >= 2; }, 10s));
  EXPECT_EQ(wd.execute("return window.__page;"), json::array({{{"n", 1}}, 3}));
  EXPECT_EQ(wd.execute("return window.__got.length;"), kEvents);
}

TEST_F(WindowTest, TitleBarAndEdgesMoveResizeMinimiseAndClose) {
  LauncherSession s;
  auto& wd = s.driver();
  s.wait_for_page();
  auto is = [&](const char* query) { return s.invoke(std::string("plugin:window|") + query).value == true; };
  // A title bar at the top, whatever front end the build embeds.
  wd.navigate("zl://localhost/zl-test/frame.html");
  s.wait_for_page();

  // Minimise and back.
  EXPECT_TRUE(s.invoke("plugin:window|minimize").ok);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return is("is_minimized"); }, 10s));
  EXPECT_TRUE(s.invoke("plugin:window|unminimize").ok);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return !is("is_minimized"); }, 10s));
  EXPECT_TRUE(s.invoke("plugin:window|set_focus").ok);

  // Dragging the page's title bar moves the window.
  const Rect start = wd.window_rect();
  // On the bar, away from its buttons.
  const bool moved = s.pointer().drag(start.x + 400, start.y + 20, 10, 5, 12,
                                      [&] { return wd.window_rect().x > start.x; });
  EXPECT_TRUE(moved) << "the window did not follow the title bar";
  const Rect dragged = wd.window_rect();
  EXPECT_GT(dragged.x, start.x);
  EXPECT_GT(dragged.y, start.y);
  EXPECT_EQ(dragged.width, start.width);

  // The right edge resizes the window although it has no frame.
  const bool resized = s.pointer().drag(dragged.x + dragged.width - 2, dragged.y + dragged.height / 2, 10, 0, 8,
                                        [&] { return wd.window_rect().width > dragged.width; });
  EXPECT_TRUE(resized) << "the right edge did not resize the window";

  // The title bar's double press maximises; the command toggles back.
  EXPECT_TRUE(s.invoke("plugin:window|internal_toggle_maximize").ok);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return is("is_maximized"); }, 10s));
  EXPECT_TRUE(s.invoke("plugin:window|internal_toggle_maximize").ok);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return !is("is_maximized"); }, 10s));

  s.save_screenshot("window-operations");
  // The resize zones above the view paint nothing: an edge shows the page.
  const ImageFacts screen = read_png(s.capture_screen());
  const Rect now = wd.window_rect();
  const int mid = now.y + now.height / 2;
  EXPECT_EQ(screen.at(now.x + now.width - 2, mid), screen.at(now.x + now.width - 40, mid));
  EXPECT_EQ(screen.at(now.x + 1, mid), screen.at(now.x + 40, mid));

  // Closing the window ends the launcher with status 0.
  try {
    wd.execute("window.__ZL__.invoke('plugin:window|close', {}); return true;");
  } catch (const std::exception&) {
    // The window may go before the driver's answer is out.
  }
  EXPECT_EQ(s.wait_launcher_exit(20s), 0);
}

}  // namespace
}  // namespace zl::e2e
