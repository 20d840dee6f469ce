// What the launcher's window costs while the player only looks at it (or
// not): the stand-in launcher on a private desktop of the window tests'
// harness (Xvfb, openbox, a session bus with an unlocked keyring, the fake
// back end with the demo seed, zl-standin), brought through WebDriver to each
// situation and then left alone. In each, the CPU time (utime + stime, from
// /proc) of the launcher's own process, its web process and its network
// process over ZL_BENCH_SECONDS (30), as % of one core. Each round takes a
// fresh desktop and HOME; ZL_BENCH_ROUNDS sets the rounds (3). ZL_BENCH_LAUNCHER
// names the build measured (this tree's stand-in launcher when unset) and
// ZL_BENCH_OTHER_LAUNCHER other builds (separated by colons) measured in the
// same rounds, each after it; all must take the window tests' "--automation".
// The table gives every build's medians side by side. ZL_BENCH_ONLY, when set,
// names the one situation measured (the others are still passed through), and
// ZL_BENCH_JS a script run in the page before it is measured (what one look
// or one change costs: hide a layer, repaint something each second).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "harness/x_display.hpp"
#include "support/temp_dir.hpp"
#include "window_bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using zl::bench::kLauncher;
using zl::bench::kNetwork;
using zl::bench::kParts;
using zl::bench::kWeb;
using zl::bench::env_int;
using zl::bench::need;
using namespace std::chrono_literals;
using nlohmann::json;
using zl::e2e::LauncherSession;
using zl::e2e::Player;

// The shown screen's scrolling column: its largest box that scrolls.
constexpr const char* kScreenColumn = R"JS(const el = [...document.querySelectorAll('.screen-layer *')]
  .filter((e) => ['auto', 'scroll'].includes(getComputedStyle(e).overflowY))
  .sort((a, b) => b.clientWidth * b.clientHeight - a.clientWidth * a.clientHeight)[0] ?? null;)JS";

// What the page may still be doing once a situation is reached (a screen's
// entrance, the last answers, the idle mark's transitions) ends well within this.
constexpr auto kWarmUp = 3s;
constexpr const char* kLauncherTitle = "ZL";
constexpr const char* kOtherTitle = "another program";

// A small window of another program in the desktop's top right corner, beside
// the launcher's centred one: focused, it leaves the launcher's window on
// screen and unfocused.
class OtherWindow {
 public:
  explicit OtherWindow(const std::string& display) : display_(zl::e2e::open_display(display)) {
    constexpr int kWidth = 120, kHeight = 80;
    const int x = zl::e2e::kScreenWidth - kWidth - 10;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, 0, kWidth, kHeight, 0, 0, 0x303030);
    XStoreName(display_, window_, kOtherTitle);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.width = kWidth;
    hints.height = kHeight;
    XSetWMNormalHints(display_, window_, &hints);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~OtherWindow() { XCloseDisplay(display_); }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

 private:
  Display* display_;
  Window window_ = 0;
};

// Each process's share of one core over `seconds`, in %.
std::array<double, kParts> cpu_over(pid_t launcher, int seconds) {
  const auto pids = zl::bench::window_processes(launcher);
  std::array<long long, kParts> before{};
  for (int p = 0; p < kParts; ++p) before[p] = zl::bench::cpu_ticks(pids[p]);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::array<double, kParts> share{};
  const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (int p = 0; p < kParts; ++p) {
    share[p] = 100.0 * static_cast<double>(zl::bench::cpu_ticks(pids[p]) - before[p]) / ticks_per_second / elapsed;
  }
  return share;
}

// The situations, in the table's order.
const std::vector<std::string> kSituations = {
    "sign-in screen",
    "skins screen, the pointer in its column",
    "settings screen, the pointer in its column",
    "builds screen, the pointer in its column",
    "news screen, the pointer in its column",
    "friends screen, the pointer in its column",
    "home, glass, Halloween on",
    "home, glass, Halloween off",
    "home, space, Halloween on",
    "home, space, Halloween off",
    "home, another window focused",
    "home, never focused since its start",
    "home, game running",
    "home, game running, another window focused",
    "password gate",
};

// Each situation's shares per process, one a round, and the machine's load at each reading.
struct Readings {
  std::map<std::string, std::array<std::vector<double>, kParts>> shares;
  std::vector<double> loads;
};

// One round for one build: a fresh desktop and HOME, every situation in turn.
class Round {
 public:
  Round(const std::string& launcher, zl::e2e::FakeBackEnd& backend, zl::e2e::VendorStandin& vendor, Readings& out)
      : out_(out), session_(options(launcher, backend, vendor)), player_(session_),
        keys_(session_.desktop().display()), other_(session_.desktop().display()) {}

  void run() {
    session_.wait_for_page();
    need(LauncherSession::wait_until([&] { return player_.heading_shown("Вход по нику"); }, 30s), "sign-in");
    measure("sign-in screen", true);

    player_.sign_in("Steve", "zarvo123");
    await_home();
    measure("home, glass, Halloween on", true);
    measure("home, another window focused", false);

    focus(true);
    player_.click_button("ИГРАТЬ");
    need(LauncherSession::wait_until(
             [&] { return player_.progress_text().rfind("Minecraft is running", 0) == 0; }, 180s),
         "the game running: " + player_.progress_text());
    measure("home, game running", true);
    measure("home, game running, another window focused", false);
    focus(true);
    player_.click_button("Стоп");
    need(LauncherSession::wait_until([&] { return session_.invoke("game_running").value == false; }, 30s),
         "the game stopped");

    // Alex has no password: signed in, the gate asks him for one.
    player_.open_section("Выйти");
    player_.sign_in("Alex", "alex-pass-1");
    need(LauncherSession::wait_until(
             [&] { return player_.page_text().find("Придумайте пароль для Alex") != std::string::npos; }, 20s),
         "the password gate");
    measure("password gate", true);
    player_.click_button("Это не мой аккаунт — выйти");
    player_.sign_in("Steve", "zarvo123");

    // The screens whose column scrolls, the pointer resting in the column as
    // after a click there: nothing of the column's own bar may move at rest.
    for (const auto& [label, screen] : {std::pair{"Скины", "skins"}, std::pair{"Настройки", "settings"},
                                        std::pair{"Сборки", "builds"}, std::pair{"Новости", "news"},
                                        std::pair{"Друзья", "friends"}}) {
      player_.open_section(label);
      player_.await_screen(screen);
      const auto [x, y] = zl::e2e::centre_on_screen(session_, kScreenColumn);
      session_.pointer().move_to(x, y);
      measure(std::string(screen) + " screen, the pointer in its column", true);
    }
    player_.open_section("Главная");
    await_home();

    for (const auto& [style, halloween, name] :
         {std::tuple{"glass", false, "home, glass, Halloween off"}, std::tuple{"space", true, "home, space, Halloween on"},
          std::tuple{"space", false, "home, space, Halloween off"}}) {
      restyle(style, halloween);
      session_.restart();
      session_.wait_for_page();
      await_home();
      measure(name, true);
    }

    // The first home again, started while the player works in another window:
    // the window manager gives the new window the focus as it maps, and the
    // other takes it back at once, before the page has loaded.
    restyle("glass", true);
    {
      const std::jthread keep_other_focused([display = session_.desktop().display()](std::stop_token stop) {
        zl::e2e::Keyboard keys(display);
        while (!stop.stop_requested()) {
          keys.focus_window(kOtherTitle);
          std::this_thread::sleep_for(2ms);
        }
      });
      session_.restart();
      session_.wait_for_page();
    }
    await_home();
    measure_as_left("home, never focused since its start");
  }

 private:
  static zl::e2e::SessionOptions options(const std::string& launcher, const zl::e2e::FakeBackEnd& backend,
                                         const zl::e2e::VendorStandin& vendor) {
    auto o = zl::e2e::road_options(backend, vendor);
    o.binary = launcher;
    // The window stays on screen while the game runs.
    o.settings_json = json{{"uiStyle", "glass"}, {"halloween", true}, {"minimizeOnLaunch", false}}.dump();
    return o;
  }

  void restyle(const char* style, bool halloween) {
    json settings = session_.invoke("get_settings").value;
    settings["uiStyle"] = style;
    settings["halloween"] = halloween;
    need(session_.invoke("save_settings", {{"settings", settings}}).ok, "settings saved");
  }

  void await_home() {
    player_.await_screen("home");
    // The friends list is the last of home's answers.
    need(LauncherSession::wait_until([&] { return player_.text_shown("Alex"); }, 30s), "home's friends");
  }

  // Focuses the launcher's window or the other one, and waits until the page
  // has marked itself idle or in use accordingly.
  void focus(bool launcher) {
    need(LauncherSession::wait_until([&] { return keys_.focus_window(launcher ? kLauncherTitle : kOtherTitle); }, 30s),
         "a window to focus");
    const std::string check = std::string("return ") + (launcher ? "!" : "") +
                              "document.documentElement.classList.contains('motion-idle');";
    need(LauncherSession::wait_until([&] { return session_.driver().execute(check) == true; }, 10s),
         launcher ? "the page in use" : "the page idle");
  }

  void measure(const std::string& situation, bool launcher_focused) {
    focus(launcher_focused);
    measure_as_left(situation);
  }

  // Measures the window as it stands, focused or not.
  void measure_as_left(const std::string& situation) {
    if (const char* only = std::getenv("ZL_BENCH_ONLY"); only && *only && situation != only) return;
    // A toast (the sign-in's, a build's) lives about 4 s and slides out: it is not what the window
    // costs at rest, so the span starts once none is on screen.
    need(LauncherSession::wait_until(
             [&] { return session_.driver().execute("return document.querySelector('.toast') === null;") == true; },
             30s),
         "the toasts gone");
    if (const char* js = std::getenv("ZL_BENCH_JS"); js && *js) session_.driver().execute(js);
    std::this_thread::sleep_for(kWarmUp);
    const auto pid = session_.launcher_pid();
    need(pid.has_value(), "the launcher's process");
    const double load_before = zl::bench::load_average();
    const auto share = cpu_over(*pid, env_int("ZL_BENCH_SECONDS", 30));
    const bool idle =
        session_.driver().execute("return document.documentElement.classList.contains('motion-idle');") == true;
    std::fprintf(stderr, "  %-44s launcher %5.1f %%  web %5.1f %%  network %4.1f %%  (load %.1f-%.1f, page %s)\n",
                 situation.c_str(), share[kLauncher], share[kWeb], share[kNetwork], load_before,
                 zl::bench::load_average(), idle ? "idle" : "in use");
    for (int p = 0; p < kParts; ++p) out_.shares[situation][p].push_back(share[p]);
    out_.loads.push_back(load_before);
  }

  Readings& out_;
  LauncherSession session_;
  Player player_;
  zl::e2e::Keyboard keys_;
  OtherWindow other_;
};

// Each build's medians side by side, from the same rounds.
void print_table(const std::vector<std::string>& launchers, const std::vector<Readings>& readings) {
  std::printf("\nMedians of %d rounds, %% of one core (load average %.1f):\n", env_int("ZL_BENCH_ROUNDS", 3),
              zl::bench::median(readings[0].loads));
  for (size_t l = 0; l < launchers.size(); ++l) std::printf("  %c: %s\n", static_cast<char>('A' + l), launchers[l].c_str());
  std::printf("\n| situation |");
  for (size_t l = 0; l < launchers.size(); ++l) {
    const char b = static_cast<char>('A' + l);
    std::printf(" %c: web process | %c: launcher | %c: network |", b, b, b);
  }
  std::printf("\n|---|");
  for (size_t l = 0; l < launchers.size(); ++l) std::printf("---|---|---|");
  std::printf("\n");
  for (const auto& situation : kSituations) {
    if (readings[0].shares.find(situation) == readings[0].shares.end()) continue;
    std::printf("| %s |", situation.c_str());
    for (const Readings& r : readings) {
      const auto it = r.shares.find(situation);
      if (it == r.shares.end()) {
        std::printf(" – | – | – |");
        continue;
      }
      std::printf(" %.1f %% | %.1f %% | %.1f %% |", zl::bench::median(it->second[kWeb]),
                  zl::bench::median(it->second[kLauncher]), zl::bench::median(it->second[kNetwork]));
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

void BM_WindowCpu(benchmark::State& state) {
  const int rounds = env_int("ZL_BENCH_ROUNDS", 3);
  const std::vector<std::string> launchers = zl::bench::launchers_measured(zl::e2e::kStandinLauncher);
  zl::testing::TempDir vendor_dir;
  zl::e2e::VendorStandin vendor(vendor_dir.path());
  zl::e2e::FakeBackEnd backend;
  backend.run_demo_seed();
  std::vector<Readings> readings(launchers.size());
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      for (size_t l = 0; l < launchers.size(); ++l) {
        std::fprintf(stderr, "round %d, %s:\n", round, launchers[l].c_str());
        Round(launchers[l], backend, vendor, readings[l]).run();
      }
    }
  }
  print_table(launchers, readings);
  for (size_t l = 0; l < launchers.size(); ++l) {
    const std::string prefix = l == 0 ? "" : "other" + std::to_string(l) + "_";
    for (const auto& [situation, key] : {std::pair{"home, glass, Halloween on", "home_focused"},
                                         std::pair{"home, another window focused", "home_unfocused"},
                                         std::pair{"home, never focused since its start", "home_never_focused"}}) {
      const auto& r = readings[l].shares[situation];
      state.counters[prefix + key + "_web_pct"] = zl::bench::median(r[kWeb]);
      state.counters[prefix + key + "_launcher_pct"] = zl::bench::median(r[kLauncher]);
    }
    state.counters[prefix + "load_average"] = zl::bench::median(readings[l].loads);
  }
}
BENCHMARK(BM_WindowCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
