// A small W3C WebDriver client for WebKitWebDriver, which it starts itself on
// a free loopback port. Protocol failures throw, and so fail the test.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/process.hpp"

namespace httplib {
class Client;
}

namespace zl::e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class WebDriver {
 public:
  explicit WebDriver(const Environment& env);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Starts `binary` with `args` and attaches to its window.
  nlohmann::json start_session(const std::string& binary, const std::vector<std::string>& args);
  // Ends the session (the driver closes the browser). Errors are ignored.
  void end_session();
  bool has_session() const { return !session_.empty(); }

  nlohmann::json execute(const std::string& script, nlohmann::json args = nlohmann::json::array());
  // The script's last argument is the callback that finishes it.
  nlohmann::json execute_async(const std::string& script, nlohmann::json args = nlohmann::json::array());
  void navigate(const std::string& url);
  std::string current_url();
  Rect window_rect();
  Rect set_window_rect(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                       std::optional<int> height);
  // The page as PNG bytes.
  std::string screenshot_png();

  // The element a script returns (its WebDriver id), or nothing when it returns null.
  std::optional<std::string> find_element(const std::string& script, nlohmann::json args = nlohmann::json::array());
  // Clicks the element as a pointer would (scrolled into view, at its centre),
  // once it stands still.
  void click(const std::string& element);
  // Types `text` into the element, key by key.
  void send_keys(const std::string& element, const std::string& text);

  // The raw command: {"value": …} on success; throws with the driver's error.
  nlohmann::json command(const std::string& method, const std::string& path,
                         const std::optional<nlohmann::json>& body = std::nullopt);

 private:
  std::string session_path(const std::string& rest) const { return "/session/" + session_ + rest; }
  int port_ = 0;
  std::unique_ptr<Process> driver_;
  std::unique_ptr<httplib::Client> http_;
  std::string session_;
};

}  // namespace zl::e2e
