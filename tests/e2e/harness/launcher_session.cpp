/*
 * Runs the launcher under WebDriver on its own desktop and gives tests ways to call into, watch,
 * restart and photograph it. The driver starts a shell wrapper instead of the launcher, and the
 * two sides meet in the state folder: the wrapper writes the pid, exit status and standard output
 * there, and the session polls those files. The desktop and pointer last for the whole session,
 * while each restart replaces the driver and reuses env_ and args_.
 */
#include "harness/launcher_session.hpp"

#include "harness/screen.hpp"
#include "harness/standins.hpp"

#include <csignal>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#ifndef ZL_LAUNCHER_PATH
#error "ZL_LAUNCHER_PATH names the launcher executable under test"
#endif

namespace zl::e2e {

using namespace std::chrono_literals;

namespace {

// Runs the launcher and keeps its pid and exit status where the test can read
// them: the driver starts this script in the launcher's place.
constexpr const char* kWrapper = R"(#!/bin/sh
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
"$ZL_E2E_LAUNCHER" "$@" > "$ZL_E2E_STATE/launcher.stdout" &
child=$!
echo "$child" > "$ZL_E2E_STATE/launcher.pid"
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$status" > "$ZL_E2E_STATE/launcher.status.tmp"
mv "$ZL_E2E_STATE/launcher.status.tmp" "$ZL_E2E_STATE/launcher.status"
exit "$status"
)";

std::optional<std::string> read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  // A file that cannot be opened gives nullopt, which callers tell apart from an empty one.
  if (!in) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return s;
}

}  // namespace

ImageFacts read_png(const std::string& png) {
  ImageFacts facts;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return facts;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // The loader is closed even after a failed write, as GdkPixbufLoader requires before its last
  // reference goes. Data that does not decode leaves the facts at zero size with no pixels.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image) {
    facts.width = gdk_pixbuf_get_width(image);
    facts.height = gdk_pixbuf_get_height(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    std::set<std::uint32_t> colours;
    facts.rgb.reserve(static_cast<size_t>(facts.width) * facts.height);
    for (int y = 0; y < facts.height; ++y) {
      for (int x = 0; x < facts.width; ++x) {
        // Rows are `stride` bytes apart, which can exceed width * channels because of padding.
        const guchar* p = pixels + y * stride + x * channels;
        // Bytes 0x12, 0x34, 0x56 pack to 0x123456; an alpha channel is skipped.
        facts.rgb.push_back((p[0] << 16) | (p[1] << 8) | p[2]);
        // Every seventh pixel of every seventh row is sampled, which keeps the set small: a
        // 1400x900 image gives 200 * 129 = 25800 samples.
        if (x % 7 == 0 && y % 7 == 0) colours.insert(facts.rgb.back());
      }
    }
    facts.distinct_colours = colours.size();
  }
  // The pixbuf belongs to the loader, so this comes after the pixels have been copied out.
  g_object_unref(loader);
  return facts;
}

LauncherSession::LauncherSession(SessionOptions options) {
  namespace fs = std::filesystem;
  if (!ZL_ENABLE_AUTOMATION) throw std::runtime_error("the launcher was built without ZL_ENABLE_AUTOMATION");
  desktop_ = std::make_unique<Desktop>();
  state_ = desktop_->home() / "e2e-state";
  fs::create_directories(state_);
  if (options.settings_json) {
    fs::create_directories(data_root());
    std::ofstream(data_root() / "settings.json", std::ios::binary) << *options.settings_json;
  }
  const fs::path endpoints = state_ / "endpoints.json";
  std::ofstream(endpoints, std::ios::binary) << options.endpoints_json;
  // The wrapper's `wait` also returns when a trapped signal arrives, so it loops until the child
  // is really gone. It then writes the status under a temporary name and renames it, so a reader
  // never finds it half written.
  const fs::path wrapper = state_ / "launcher.sh";
  {
    std::ofstream out(wrapper);
    out << kWrapper;
  }
  chmod(wrapper.c_str(), 0755);

  // The keyring needs the desktop's bus, which is already up, and must be there before the
  // launcher looks for it.
  if (options.keyring) start_unlocked_keyring(desktop_->environment());

  env_ = desktop_->environment();
  env_["ZL_E2E_LAUNCHER"] = options.binary.empty() ? std::string(ZL_LAUNCHER_PATH) : options.binary;
  env_["ZL_E2E_STATE"] = state_.string();
  env_["ZARVO_ENDPOINTS_FILE"] = endpoints.string();
  // Applied last, so a test's own values win over everything set above, including the paths.
  for (const auto& [name, value] : options.environment) env_[name] = value;
  args_ = {"--automation"};
  args_.insert(args_.end(), options.args.begin(), options.args.end());
  start_launcher();
  pointer_ = std::make_unique<Pointer>(desktop_->display());
}

void LauncherSession::start_launcher() {
  // A status left from the previous run would make wait_launcher_exit report an exit at once.
  std::filesystem::remove(state_ / "launcher.status");
  std::filesystem::remove(state_ / "launcher.pid");
  driver_ = std::make_unique<WebDriver>(env_);
  driver_->start_session((state_ / "launcher.sh").string(), args_);
}

void LauncherSession::end_launcher() {
  if (driver_) driver_->end_session();
  // A launcher the driver did not end is ended here, by its own pid.
  if (!wait_launcher_exit(10s)) {
    // kill() treats 0 and negative numbers as process groups or everything, and 1 is init, so only
    // a larger pid is signalled.
    if (const auto pid = launcher_pid(); pid && *pid > 1) kill(*pid, SIGKILL);
    wait_launcher_exit(10s);
  }
  driver_.reset();
}

void LauncherSession::restart() {
  end_launcher();
  start_launcher();
}

void LauncherSession::restart(const Environment& added) {
  end_launcher();
  // The additions stay in env_, so later restarts and invoke_without_window see them too.
  for (const auto& [name, value] : added) env_[name] = value;
  start_launcher();
}

nlohmann::json LauncherSession::invoke_without_window(const std::string& name, const nlohmann::json& args) {
  Process tool({ZL_E2E_INVOKE_PATH, name, args.dump()}, env_, true);
  std::string out;
  while (auto line = tool.read_line(30s)) out += *line + "\n";
  // The output is drained before the wait, so the tool cannot stall on a full pipe.
  const auto status = tool.wait_exit(30s);
  if (status != 0) throw std::runtime_error("zl-invoke " + name + " failed: " + out);
  return nlohmann::json::parse(out);
}

LauncherSession::~LauncherSession() {
  // The launcher and its driver use the display and bus, so they end before the desktop does.
  end_launcher();
  pointer_.reset();
  desktop_.reset();
}

Answer LauncherSession::invoke(const std::string& name, const nlohmann::json& args) {
  // JSON has no undefined and would drop the key, so the script sends null instead. A rejected
  // promise comes back as an Answer with ok false, not as an exception.
  auto v = driver_->execute_async(R"JS(
    const [name, args, done] = arguments;
    window.__ZL__.invoke(name, args).then(
      (value) => done({ ok: true, value: value === undefined ? null : value }),
      (error) => done({ ok: false, value: error === undefined ? null : error }));
  )JS",
                                  nlohmann::json::array({name, args}));
  return Answer{v.value("ok", false), v.value("value", nlohmann::json())};
}

bool LauncherSession::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // The figures the tests give are what a quiet machine needs; a busy one draws
  // the page without a GPU several times slower, so every wait has that room.
  constexpr int kBusyMachineSlack = 4;
  const auto deadline = std::chrono::steady_clock::now() + timeout * kBusyMachineSlack;
  for (;;) {
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout. A 30 s timeout gives up after about 120 s; a slow condition is not interrupted.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

void LauncherSession::wait_for_page() {
  const bool ready = wait_until(
      [&] {
        return driver_->execute("return document.readyState === 'complete' && "
                                "!!document.getElementById('root') && "
                                "document.getElementById('root').childElementCount > 0;")
            .get<bool>();
      },
      30s);
  if (!ready) throw std::runtime_error("the front end did not render");
}

std::optional<int> LauncherSession::wait_launcher_exit(std::chrono::milliseconds timeout) {
  std::optional<int> status;
  wait_until(
      [&] {
        // The wrapper creates this file only after the launcher has ended, so its presence alone
        // means an exit. On a timeout the result stays empty.
        if (auto text = read_text(state_ / "launcher.status")) status = std::stoi(*text);
        return status.has_value();
      },
      timeout);
  return status;
}

std::string LauncherSession::capture_screen() { return capture_screen_png(desktop_->display()); }

std::filesystem::path LauncherSession::data_root() const {
  return desktop_->home() / "Library" / "Application Support" / "Zarvo";
}

std::string LauncherSession::launcher_stdout() const { return read_text(state_ / "launcher.stdout").value_or(""); }

std::optional<pid_t> LauncherSession::launcher_pid() const {
  const auto text = read_text(state_ / "launcher.pid");
  // The shell creates the file before echo fills it, so an empty one means the pid is not known
  // yet.
  if (!text || text->empty()) return std::nullopt;
  return static_cast<pid_t>(std::stoi(*text));
}

std::string LauncherSession::save_screenshot(const std::string& name) {
  namespace fs = std::filesystem;
  // Two frames: the page has laid out and painted at the window's current size.
  // A view drawn without compositing takes its capture at its next paint,
  // which a still page never makes, so one faint pixel keeps changing for a while.
  driver_->execute_async(R"JS(
    const done = arguments[0];
    const dot = document.createElement('div');
    dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01;background:#fff';
    document.documentElement.append(dot);
    const until = performance.now() + 3000;
    const tick = () => {
      dot.style.opacity = dot.style.opacity === '0.01' ? '0.02' : '0.01';
      if (performance.now() < until) requestAnimationFrame(tick); else dot.remove();
    };
    requestAnimationFrame(() => requestAnimationFrame(() => { tick(); done(true); }));
  )JS");
  // The first capture right after a load can fail while the view settles.
  std::string png;
  for (int attempt = 0; png.empty(); ++attempt) {
    try {
      png = driver_->screenshot_png();
    } catch (const std::exception&) {
      // Attempts count from 0, so the fifth failure is passed on. The four pauses before it total
      // 800 ms, well within the 3 s the pixel keeps changing.
      if (attempt == 4) throw;
      std::this_thread::sleep_for(200ms);
    }
  }
  const fs::path dir = fs::path(ZL_BINARY_DIR) / "e2e-artifacts";
  fs::create_directories(dir);
  std::ofstream(dir / (name + ".png"), std::ios::binary) << png;
  std::ofstream(dir / (name + "-screen.png"), std::ios::binary) << capture_screen();
  return png;
}

}  // namespace zl::e2e
