/*
 * Drives a browser window over the W3C WebDriver protocol through a WebKitWebDriver process of its
 * own. The constructor starts that process on a free port and waits for it to answer;
 * start_session() then opens the window and stores session_, so it must come before the calls that
 * work on a window. Those calls pass through command(), which turns a failure into an exception
 * and otherwise returns the parsed reply, whose "value" holds the result. click() also waits for
 * its element to come to rest.
 */
#include "harness/webdriver.hpp"

#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/base64.hpp"

namespace zl::e2e {

using namespace std::chrono_literals;

namespace {

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname() then tells which, and the socket is
  // closed so that the driver can bind it.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

WebDriver::WebDriver(const Environment& env) : port_(free_port()) {
  driver_ = std::make_unique<Process>(
      std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port_)}, env);
  http_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  http_->set_connection_timeout(5s);
  http_->set_read_timeout(120s);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    // While the process is still starting, the connection fails and res is empty, so the loop
    // tries again every 50 ms.
    if (auto res = http_->Get("/status"); res && res->status == 200) break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("WebKitWebDriver did not answer");
    std::this_thread::sleep_for(50ms);
  }
}

WebDriver::~WebDriver() {
  // The session must end first, as that needs both the client and the running driver.
  end_session();
  http_.reset();
  driver_.reset();
}

nlohmann::json WebDriver::command(const std::string& method, const std::string& path,
                                  const std::optional<nlohmann::json>& body) {
  // The protocol wants a JSON object in a POST even when there is nothing to say; GET and DELETE
  // ignore it.
  const std::string text = body ? body->dump() : "{}";
  httplib::Result res = method == "GET"      ? http_->Get(path)
                        : method == "DELETE" ? http_->Delete(path)
                                             : http_->Post(path, text, "application/json");
  if (!res) throw std::runtime_error(method + " " + path + ": no answer from WebKitWebDriver");
  // With exceptions off, a bad body gives a discarded value, so the error can name the command.
  auto reply = nlohmann::json::parse(res->body, nullptr, false);
  if (reply.is_discarded()) throw std::runtime_error(method + " " + path + ": unreadable answer " + res->body);
  if (res->status != 200) {
    // Failures carry their code and message inside "value", giving a text such as "POST /session:
    // session not created: ...".
    const auto& v = reply.value("value", nlohmann::json::object());
    throw std::runtime_error(method + " " + path + ": " + v.value("error", std::string("error")) + ": " +
                             v.value("message", std::string()));
  }
  return reply;
}

nlohmann::json WebDriver::start_session(const std::string& binary, const std::vector<std::string>& args) {
  nlohmann::json caps = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  auto reply = command("POST", "/session", caps);
  session_ = reply["value"]["sessionId"].get<std::string>();
  return reply["value"]["capabilities"];
}

void WebDriver::end_session() {
  if (session_.empty()) return;
  try {
    command("DELETE", session_path(""));
  } catch (const std::exception&) {
    // The window may already be gone (a test closed it).
  }
  // Cleared even when the DELETE failed, so a later call, such as the destructor's, does not try
  // again.
  session_.clear();
}

// The script is a function body: it reads args as arguments[0] onwards and must use return to hand
// back a value.
nlohmann::json WebDriver::execute(const std::string& script, nlohmann::json args) {
  return command("POST", session_path("/execute/sync"), nlohmann::json{{"script", script}, {"args", args}})["value"];
}

// Here the result is what the script passes to the callback, its last argument; until that is
// called the command stays open, up to the script timeout.
nlohmann::json WebDriver::execute_async(const std::string& script, nlohmann::json args) {
  return command("POST", session_path("/execute/async"), nlohmann::json{{"script", script}, {"args", args}})["value"];
}

void WebDriver::navigate(const std::string& url) { command("POST", session_path("/url"), nlohmann::json{{"url", url}}); }

std::string WebDriver::current_url() { return command("GET", session_path("/url"))["value"].get<std::string>(); }

namespace {
Rect to_rect(const nlohmann::json& v) {
  return Rect{v["x"].get<int>(), v["y"].get<int>(), v["width"].get<int>(), v["height"].get<int>()};
}
}  // namespace

Rect WebDriver::window_rect() { return to_rect(command("GET", session_path("/window/rect"))["value"]); }

Rect WebDriver::set_window_rect(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                                std::optional<int> height) {
  // Only what the caller named is sent, so a call with x 10 and y 20 leaves width and height out.
  // The result is the box the driver reports afterwards, which a window manager may have altered.
  nlohmann::json body = nlohmann::json::object();
  if (x) body["x"] = *x;
  if (y) body["y"] = *y;
  if (width) body["width"] = *width;
  if (height) body["height"] = *height;
  return to_rect(command("POST", session_path("/window/rect"), body)["value"]);
}

std::string WebDriver::screenshot_png() {
  auto text = command("GET", session_path("/screenshot"))["value"].get<std::string>();
  auto bytes = shell::decode_base64(text);
  if (!bytes) throw std::runtime_error("the screenshot is not base64");
  return std::string(bytes->begin(), bytes->end());
}

// The W3C key under which scripts hand back element references.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

namespace {

// Resolves once the element stands still: its own and its parents' finite
// animations (a screen's entrance) have ended and its box is the same over two
// frames the page draws (a dialog's spring), however slowly they come. A hidden
// page draws no frames and moves nothing.
constexpr const char* kAtRest = R"JS(
  const el = arguments[0];
  const done = arguments[arguments.length - 1];
  if (document.hidden) return done(true);
  const ending = [];
  for (let e = el; e; e = e.parentElement) {
    for (const a of e.getAnimations()) {
      if (a.effect && a.effect.getComputedTiming().iterations !== Infinity) ending.push(a.finished.catch(() => {}));
    }
  }
  Promise.all(ending).then(() => {
    let last = null;
    const look = () => {
      const r = el.getBoundingClientRect();
      const box = [r.x, r.y, r.width, r.height].join();
      if (box === last) done(true);
      else {
        last = box;
        requestAnimationFrame(look);
      }
    };
    requestAnimationFrame(look);
  });
)JS";

}  // namespace

std::optional<std::string> WebDriver::find_element(const std::string& script, nlohmann::json args) {
  const nlohmann::json found = execute(script, std::move(args));
  // A script that returns a DOM element yields an object with this key; null, a number or a list
  // counts as not found.
  if (!found.is_object() || !found.contains(kElementKey)) return std::nullopt;
  return found[kElementKey].get<std::string>();
}

void WebDriver::click(const std::string& element) {
  // The driver works out the click point from the element's box, so an element still sliding could
  // be gone from there when the press lands.
  execute_async(kAtRest, nlohmann::json::array({nlohmann::json{{kElementKey, element}}}));
  command("POST", session_path("/element/" + element + "/click"), nlohmann::json::object());
}

void WebDriver::send_keys(const std::string& element, const std::string& text) {
  // Typing adds to text already in the field; nothing is cleared first.
  command("POST", session_path("/element/" + element + "/value"), nlohmann::json{{"text", text}});
}

}  // namespace zl::e2e
