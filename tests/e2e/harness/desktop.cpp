/*
 * Brings up a self-contained X session in dependency order: the display, the environment that
 * names it, the session bus, then the window manager. Each server must give a sign of readiness
 * within 30 seconds before construction goes on, and a missing sign throws. Programs started later
 * with environment() share this display, bus and set of folders.
 */
#include "harness/desktop.hpp"

#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace zl::e2e {

using namespace std::chrono_literals;

Desktop::Desktop() {
  namespace fs = std::filesystem;
  const fs::path runtime = home() / "runtime";
  fs::create_directories(runtime);
  // The XDG base directory rules want the runtime folder open to its owner alone, while
  // create_directories leaves the mode to the umask.
  chmod(runtime.c_str(), 0700);
  for (const char* d : {"config", "data", "cache"}) fs::create_directories(home() / d);

  // Xvfb picks a free display and names it on the pipe once it accepts clients.
  xvfb_ = std::make_unique<Process>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                               std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                               "-nolisten", "tcp", "-noreset"},
      current_environment(), true);
  auto number = xvfb_->read_line(30s);
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + *number;

  env_ = current_environment({
      {"DISPLAY", display_},
      {"HOME", home().string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"XDG_CONFIG_HOME", (home() / "config").string()},
      {"XDG_DATA_HOME", (home() / "data").string()},
      {"XDG_CACHE_HOME", (home() / "cache").string()},
      {"GDK_BACKEND", "x11"},
      {"NO_AT_BRIDGE", "1"},
  });
  // Both can be inherited from the session the tests run in; left in place, programs could reach
  // that compositor or bus instead of this one.
  env_.erase("WAYLAND_DISPLAY");
  env_.erase("DBUS_SESSION_BUS_ADDRESS");

  bus_ = std::make_unique<Process>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, env_, true);
  auto address = bus_->read_line(30s);
  if (!address || address->empty()) throw std::runtime_error("the session bus did not start");
  // Set once the bus has printed its address, so openbox and every program started from env_
  // afterwards find it.
  env_["DBUS_SESSION_BUS_ADDRESS"] = *address;

  // openbox runs its start-up command once it manages the screen.
  const fs::path ready = home() / "wm-ready";
  wm_ = std::make_unique<Process>(
      std::vector<std::string>{"openbox", "--startup", "touch " + ready.string()}, env_);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(ready)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("openbox did not start");
    std::this_thread::sleep_for(20ms);
  }
}

Desktop::~Desktop() {
  // Window manager and bus before the display they live on.
  wm_.reset();
  bus_.reset();
  xvfb_.reset();
}

}  // namespace zl::e2e
