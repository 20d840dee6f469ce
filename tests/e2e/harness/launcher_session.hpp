// One launcher in the real window, driven through WebDriver on a private
// desktop. Tests group their checks per session: each session starts a
// display, a window manager, a bus, the driver and the launcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/desktop.hpp"
#include "harness/pointer.hpp"
#include "harness/webdriver.hpp"

namespace zl::e2e {

// A bridge call's outcome as the page saw it.
struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// What a PNG shows, enough to tell a drawn window from a blank one.
struct ImageFacts {
  int width = 0, height = 0;
  size_t distinct_colours = 0;  // among sampled pixels
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};
ImageFacts read_png(const std::string& png);

// What a session starts: the launcher itself, or another window program
// built for a test (it gets "--automation" before `args`), and what it finds.
struct SessionOptions {
  std::string binary;  // empty: the launcher
  std::vector<std::string> args;
  // Written as the launcher's settings.json before it starts; none: no file.
  std::optional<std::string> settings_json;
  // Written as its ZARVO_ENDPOINTS_FILE. The default sends the back end and
  // the update check to a closed loopback port, so no session reaches outside.
  std::string endpoints_json = R"({"backend": "http://127.0.0.1:9", "allowLoopbackHttp": true})";
  // A Secret Service (gnome-keyring, unlocked) on the desktop's bus before the launcher starts.
  bool keyring = false;
  // Added to the environment the launcher is started with (a player's own settings).
  Environment environment;
};

class LauncherSession {
 public:
  explicit LauncherSession(SessionOptions options = {});
  ~LauncherSession();

  // A restart starts a new driver: take it again afterwards, never keep it across.
  WebDriver& driver() { return *driver_; }
  Pointer& pointer() { return *pointer_; }
  const Desktop& desktop() const { return *desktop_; }

  // window.__ZL__.invoke(name, args) in the page.
  Answer invoke(const std::string& name, const nlohmann::json& args = nlohmann::json::object());
  // Polls `condition` until it holds or a few times `timeout` (what a quiet
  // machine needs) has passed; true when it held.
  static bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Waits until the page's module script has rendered the front end.
  void wait_for_page();
  // The launcher's exit status, once it has ended.
  std::optional<int> wait_launcher_exit(std::chrono::milliseconds timeout);
  // Ends the launcher when it still runs and starts it again on the same
  // desktop: the same HOME, bus and keyring, a new driver session.
  void restart();
  // The same, with `added` in the environment the launcher is started with from now on.
  void restart(const Environment& added);
  // Runs one launcher command through zl-invoke on this desktop (its HOME,
  // bus and keyring, the session's endpoints), no window: its JSON answer.
  // Throws when the command is rejected.
  nlohmann::json invoke_without_window(const std::string& name,
                                       const nlohmann::json& args = nlohmann::json::object());
  // Waits until the page has painted, then saves its screenshot as
  // <name>.png and the whole display as <name>-screen.png under the build's
  // e2e-artifacts folder. Returns the page's PNG.
  std::string save_screenshot(const std::string& name);
  // The whole display now, as PNG.
  std::string capture_screen();
  // The launcher's data root under the session's HOME.
  std::filesystem::path data_root() const;
  // What the launcher has written to standard output so far.
  std::string launcher_stdout() const;
  // The running launcher's process id (the driver starts it), once it is known.
  std::optional<pid_t> launcher_pid() const;

 private:
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<Pointer> pointer_;
  void start_launcher();
  void end_launcher();

  std::filesystem::path state_;
  Environment env_;
  std::vector<std::string> args_;
};

}  // namespace zl::e2e
