// How far the window's page falls behind the typing and what a key costs: on a
// private desktop of the window tests' harness (Xvfb without a GPU, openbox,
// the fake back end with the demo seed, zl-standin) the stand-in launcher is
// brought to each form's field, ZL_BENCH_KEYS (40) keys are typed into it with
// the real keyboard at forty a second, and the mouse presses the field itself
// at once. For each key: when it was made and when the page took it; how long
// the press waited in the window (0 when no key waited, from the launcher's
// log) and until the page had it; the web process's CPU a key, beyond what it
// takes while nobody types; and what the display repainted a key (the X
// server's damage). In each round the floor follows: zl-window-floor with one
// field, typed into the same way. ZL_BENCH_ROUNDS (3) rounds, each on a fresh
// desktop and HOME; ZL_BENCH_LAUNCHER names the build measured and
// ZL_BENCH_OTHER_LAUNCHER other builds (separated by colons) measured in the
// same rounds, each with its own floor; ZL_BENCH_ONLY
// measures only the forms whose name holds its text; ZL_BENCH_JS runs a script
// in the page before each form is measured (what a layer costs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "harness/finders.hpp"
#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/process.hpp"
#include "harness/repaints.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"
#include "window_bench_support.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zl::e2e::LauncherSession;
using zl::e2e::Player;
using zl::bench::env_int;
using zl::bench::need;

constexpr auto kPace = 25ms;  // forty keys a second
const std::string kFloor = "floor: one field";

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const std::vector<std::string> kForms = {kFloor,
                                         "sign-in's nickname",
                                         "news editor's title",
                                         "news editor's text",
                                         "password gate",
                                         "friend request",
                                         "settings: JVM arguments",
                                         "settings: client folder",
                                         "build editor's name",
                                         "skin rename"};

struct Reading {
  std::vector<double> lag_median, lag_max, lag_last, press_held, press_to_page, cpu_per_key, repaint_px, repaint_box;
  bool pressed = true;
};

// The keys typed into a field that holds `length` characters and takes at most
// `max` (none when not positive): letters and digits, and where the next
// letter would fill the field, a BackSpace instead, so that every key changes
// the text as a player's typing and mending does.
std::vector<std::string> keys_for(int n, int length, int max) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    if (max > 0 && length >= max - 1) {
      keys.push_back("BackSpace");
      --length;
    } else {
      keys.push_back(std::string(1, alphabet[static_cast<size_t>(i) % alphabet.size()]));
      ++length;
    }
  }
  return keys;
}

class Round {
 public:
  Round(const std::string& launcher, zl::e2e::FakeBackEnd& backend, zl::e2e::VendorStandin& vendor,
        std::map<std::string, Reading>& out)
      : out_(out), session_(options(launcher, backend, vendor)), player_(session_),
        keys_(session_.desktop().display()), repaints_(session_.desktop().display()) {}

  void run() {
    using zl::e2e::field_labelled;
    session_.wait_for_page();
    need(LauncherSession::wait_until([&] { return player_.heading_shown("Вход по нику"); }, 30s), "the sign-in");
    measure("sign-in's nickname", field_labelled("Никнейм"));
    // The sign-in types its own nickname into an empty field.
    keys_.tap_with("Control_L", "a");
    keys_.tap("BackSpace");
    need(LauncherSession::wait_until(
             [&] { return session_.driver().execute(field_labelled("Никнейм") + "return el.value === '';") == true; },
             20s),
         "the nickname emptied");

    player_.sign_in("ZarvoAdmin", "admin123");
    player_.open_section("Новости");
    player_.await_screen("news");
    player_.click_button("Написать новость");
    measure("news editor's title", field_labelled("Заголовок"));
    measure("news editor's text", field_labelled("Текст"));

    player_.open_section("Выйти");
    player_.sign_in("Alex", "alex-pass-1");
    need(LauncherSession::wait_until(
             [&] { return player_.page_text().find("Придумайте пароль для Alex") != std::string::npos; }, 20s),
         "the password gate");
    measure("password gate", field_labelled("Пароль"));
    player_.click_button("Это не мой аккаунт — выйти");

    player_.sign_in("Steve", "zarvo123");
    player_.open_section("Друзья");
    player_.await_screen("friends");
    measure("friend request", zl::e2e::field_with_placeholder("Ник игрока"));
    player_.open_section("Настройки");
    player_.await_screen("settings");
    measure("settings: JVM arguments", field_labelled("Аргументы JVM"));
    measure("settings: client folder", field_labelled("Папка клиента"));
    player_.open_section("Сборки");
    player_.await_screen("builds");
    player_.click_button("Новая сборка");
    measure("build editor's name", field_labelled("Название"));
    player_.open_section("Скины");
    player_.await_screen("skins");
    const std::string rename = "const el = document.querySelector('button[aria-label=\"Переименовать\"]');";
    need(LauncherSession::wait_until([&] { return session_.driver().find_element(rename + "return el;").has_value(); },
                                     20s),
         "a skin to rename");
    const auto [rx, ry] = zl::e2e::centre_on_screen(session_, rename);
    session_.pointer().click(rx, ry);
    measure("skin rename", "const el = document.querySelector('input[aria-label=\"Переименовать\"]');");

    measure_floor();
  }

 private:
  static zl::e2e::SessionOptions options(const std::string& launcher, const zl::e2e::FakeBackEnd& backend,
                                         const zl::e2e::VendorStandin& vendor) {
    auto o = zl::e2e::road_options(backend, vendor);
    o.binary = launcher;
    return o;
  }

  // The presses the window held so far, from its log, in ms.
  std::vector<double> holds() const {
    std::vector<double> found;
    const std::string out = session_.launcher_stdout();
    static const std::regex line("a press waited ([0-9]+) ms");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
      found.push_back(std::stod((*it)[1]));
    }
    return found;
  }

  // What the web process `web` takes and the display repaints a ms while nobody types.
  struct Idle {
    double ticks_per_ms = 0, pixels_per_ms = 0;
  };
  Idle idle(pid_t web) {
    repaints_.restart();
    const long long before = zl::bench::cpu_ticks(web);
    const double start = now_ms();
    std::this_thread::sleep_for(1s);
    const double span = now_ms() - start;
    return {static_cast<double>(zl::bench::cpu_ticks(web) - before) / span, repaints_.area() / span};
  }

  // Types the keys at forty a second; when each was made.
  std::vector<double> type(const std::vector<std::string>& keys) {
    std::vector<double> made;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < keys.size(); ++i) {
      std::this_thread::sleep_until(start + kPace * static_cast<long>(i));
      made.push_back(now_ms());
      if (keys[i].size() == 1) {
        keys_.type_text(keys[i], 0ms);
      } else {
        keys_.tap(keys[i]);
      }
    }
    return made;
  }

  // The readings of one form from when its keys were made and taken.
  void record(const std::string& form, const std::vector<double>& made, const std::vector<double>& taken,
              double ticks, double idle_pixels, std::optional<double> held, std::optional<double> press_to_page) {
    std::vector<double> lags;
    // The page reads its clock in whole ms: a key it took at once may read a fraction early.
    for (size_t i = 0; i < made.size(); ++i) lags.push_back(std::max(0.0, taken[i] - made[i]));
    const double n = static_cast<double>(made.size());
    auto& r = out_[form];
    r.lag_median.push_back(zl::bench::median(lags));
    r.lag_max.push_back(*std::max_element(lags.begin(), lags.end()));
    r.lag_last.push_back(lags.back());
    r.pressed = held.has_value();
    r.press_held.push_back(held.value_or(0));
    r.press_to_page.push_back(press_to_page.value_or(0));
    r.cpu_per_key.push_back(1000.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / n);
    r.repaint_px.push_back(std::max(0.0, repaints_.area() - idle_pixels) / n);
    r.repaint_box.push_back(repaints_.box_area());
    std::fprintf(stderr,
                 "  %-24s key lag median %5.0f ms, max %5.0f, last %5.0f; press held %4.0f ms, reached the page "
                 "after %4.0f ms; web %.1f ms CPU a key; %.0f px repainted a key (load %.1f)\n",
                 form.c_str(), r.lag_median.back(), r.lag_max.back(), r.lag_last.back(), r.press_held.back(),
                 r.press_to_page.back(), r.cpu_per_key.back(), r.repaint_px.back(), zl::bench::load_average());
  }

  // Whether ZL_BENCH_ONLY, when set, names part of this form's name.
  static bool chosen(const std::string& form) {
    const char* only = std::getenv("ZL_BENCH_ONLY");
    return !only || !*only || form.find(only) != std::string::npos;
  }

  void measure(const std::string& form, const std::string& finder) {
    if (!chosen(form)) return;
    auto& wd = session_.driver();
    const auto [x, y] = zl::e2e::click_to_focus(session_, keys_, finder);
    // One document serves every form: its listeners are added once.
    wd.execute(R"JS(
      window.zlTaken = [];
      window.zlPressed = null;
      if (!window.zlTiming) {
        window.zlTiming = true;
        window.addEventListener('keydown', () => window.zlTaken.push(Date.now()), true);
        window.addEventListener('pointerdown', () => { window.zlPressed ??= Date.now(); }, true);
      }
      return true;)JS");
    if (const char* js = std::getenv("ZL_BENCH_JS")) wd.execute(js);
    // What the click moved settles (a hover, the focus ring), and a toast (the
    // sign-in's, a setting saved as the click left the field before) slides
    // out on its own: neither is what a key costs, nor a screen at rest.
    std::this_thread::sleep_for(4s);
    need(LauncherSession::wait_until([&] { return wd.execute("return document.querySelector('.toast') === null;") == true; },
                                     30s),
         "the toasts gone");
    const json field = wd.execute(finder + "return [el.value.length, el.maxLength];");
    const auto keys = keys_for(env_int("ZL_BENCH_KEYS", 40), field[0].get<int>(), field[1].get<int>());

    const pid_t web = zl::bench::window_processes(*session_.launcher_pid())[zl::bench::kWeb];
    const Idle still = idle(web);
    std::fprintf(stderr, "  (at rest: %.0f px and %.1f ms of web CPU a second)\n", 1000 * still.pixels_per_ms,
                 1000 * 1000 * still.ticks_per_ms / static_cast<double>(sysconf(_SC_CLK_TCK)));
    const size_t holds_before = holds().size();
    repaints_.restart();
    const long long ticks_before = zl::bench::cpu_ticks(web);
    const double typing_start = now_ms();
    const auto made = type(keys);
    const double pressed = now_ms();
    session_.pointer().click(x, y);
    json seen;
    need(LauncherSession::wait_until(
             [&] {
               seen = wd.execute("return [window.zlTaken, window.zlPressed];");
               return seen[0].size() >= made.size() && !seen[1].is_null();
             },
             60s),
         form + ": every key and the press taken");
    const double span = now_ms() - typing_start;
    const double ticks = static_cast<double>(zl::bench::cpu_ticks(web) - ticks_before) - still.ticks_per_ms * span;
    // Keys that reached the page but not the field would measure nothing.
    const auto letters = std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.size() == 1; });
    const long expected = field[0].get<long>() + letters - (static_cast<long>(keys.size()) - letters);
    need(wd.execute(finder + "return el.value.length;") == expected, form + ": every key changed the field");
    const auto all_holds = holds();
    const double held = all_holds.size() > holds_before ? all_holds.back() : 0;
    record(form, made, seen[0].get<std::vector<double>>(), ticks, still.pixels_per_ms * span, held,
           seen[1].get<double>() - pressed);
  }

  // The floor's field on the same desktop, its window above the launcher's.
  void measure_floor() {
    if (!chosen(kFloor)) return;
    const int n = env_int("ZL_BENCH_KEYS", 40);
    zl::e2e::Process floor({ZL_WINDOW_FLOOR, "--field", std::to_string(n)}, session_.desktop().environment(),
                           /*pipe_stdout=*/true);
    const auto line_starting = [&](const std::string& start, std::chrono::milliseconds limit) {
      const auto until = std::chrono::steady_clock::now() + limit;
      while (std::chrono::steady_clock::now() < until) {
        const auto line = floor.read_line(200ms);
        if (line && line->rfind(start, 0) == 0) return *line;
      }
      return std::string();
    };
    std::string focused;
    need(LauncherSession::wait_until(
             [&] { return keys_.focus_window("ZL keys floor") && !(focused = line_starting("focused", 1s)).empty(); },
             30s),
         "the floor's field focused");
    std::this_thread::sleep_for(1s);
    const pid_t web = zl::bench::window_processes(floor.pid())[zl::bench::kWeb];
    const Idle still = idle(web);
    repaints_.restart();
    const long long ticks_before = zl::bench::cpu_ticks(web);
    const double typing_start = now_ms();
    const auto made = type(keys_for(n, 0, 0));
    const std::string reported = line_starting("keys", 60s);
    need(!reported.empty(), "the floor took every key");
    const double span = now_ms() - typing_start;
    const double ticks = static_cast<double>(zl::bench::cpu_ticks(web) - ticks_before) - still.ticks_per_ms * span;
    std::istringstream in(reported.substr(4));
    std::vector<double> taken;
    for (double t; in >> t;) taken.push_back(t);
    need(taken.size() == made.size(), "the floor's key times");
    record(kFloor, made, taken, ticks, still.pixels_per_ms * span, std::nullopt, std::nullopt);
    floor.stop();
  }

  std::map<std::string, Reading>& out_;
  LauncherSession session_;
  Player player_;
  zl::e2e::Keyboard keys_;
  zl::e2e::RepaintWatch repaints_;
};

// What every round of a keys benchmark shares: the builds measured, the
// stand-in services with the demo's data, and how many rounds.
struct KeysRun {
  KeysRun() { backend.run_demo_seed(); }
  const int rounds = env_int("ZL_BENCH_ROUNDS", 3);
  const std::vector<std::string> launchers = zl::bench::launchers_measured(zl::e2e::kStandinLauncher);
  zl::testing::TempDir vendor_dir;
  zl::e2e::VendorStandin vendor{vendor_dir.path()};
  zl::e2e::FakeBackEnd backend;
};

// One build's medians, each form against the floor of its own rounds.
void print_keys_table(const std::string& launcher, std::map<std::string, Reading>& readings, int rounds) {
  using zl::bench::median;
  const double floor_cpu = readings[kFloor].cpu_per_key.empty() ? 0 : median(readings[kFloor].cpu_per_key);
  std::printf("\n%s, %d keys at 40 a second (medians of %d rounds; load average %.1f)\n\n"
              "| form | key lag, median | key lag, max | last key's lag | press held in the window | "
              "press reached the page | web process CPU a key, beyond idle | × floor | repainted a key | "
              "box of the repaints |\n|---|---|---|---|---|---|---|---|---|---|\n",
              launcher.c_str(), env_int("ZL_BENCH_KEYS", 40), rounds, zl::bench::load_average());
  for (const auto& form : kForms) {
    const auto& r = readings[form];
    if (r.cpu_per_key.empty()) continue;
    const auto press = [&](const std::vector<double>& v) {
      return r.pressed ? std::to_string(static_cast<int>(median(v) + 0.5)) + " ms" : std::string("–");
    };
    char times_floor[16] = "–";
    if (floor_cpu > 0) std::snprintf(times_floor, sizeof times_floor, "%.1f", median(r.cpu_per_key) / floor_cpu);
    std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %s | %s | %.1f ms | %s | %.0f px | %.0f px |\n", form.c_str(),
                median(r.lag_median), median(r.lag_max), median(r.lag_last), press(r.press_held).c_str(),
                press(r.press_to_page).c_str(), median(r.cpu_per_key), times_floor, median(r.repaint_px),
                median(r.repaint_box));
  }
  std::fflush(stdout);
}

void BM_WindowKeys(benchmark::State& state) {
  KeysRun run;
  std::vector<std::map<std::string, Reading>> readings(run.launchers.size());
  for (auto _ : state) {
    for (int round = 1; round <= run.rounds; ++round) {
      for (size_t l = 0; l < run.launchers.size(); ++l) {
        std::fprintf(stderr, "round %d, %s:\n", round, run.launchers[l].c_str());
        Round(run.launchers[l], run.backend, run.vendor, readings[l]).run();
      }
    }
  }
  for (size_t l = 0; l < run.launchers.size(); ++l) print_keys_table(run.launchers[l], readings[l], run.rounds);
}
BENCHMARK(BM_WindowKeys)->Iterations(1)->Unit(benchmark::kSecond);

// Keys typed after a press another program ended (the window manager's drag
// or maximise by the title bar, the view's menu) against keys typed after a
// plain click: for each, a click into the news editor's title, then
// ZL_BENCH_EDGE_KEYS (10) keys at forty a second; the first key's lag and the
// longest, medians of ZL_BENCH_ROUNDS rounds.
const std::vector<std::string> kEdges = {"a plain click", "a title bar drag", "a title bar maximise", "the view's menu"};

void type_after_each_edge(LauncherSession& session, Player& player, zl::e2e::Keyboard& keys,
                          std::map<std::string, std::pair<std::vector<double>, std::vector<double>>>& out) {
  auto& wd = session.driver();
  session.wait_for_page();
  player.sign_in("ZarvoAdmin", "admin123");
  player.open_section("Новости");
  player.await_screen("news");
  player.click_button("Написать новость");
  const std::string title = zl::e2e::field_labelled("Заголовок");
  const std::string bar = zl::e2e::title_bar_drag_point();
  const int n = env_int("ZL_BENCH_EDGE_KEYS", 10);
  for (const auto& edge : kEdges) {
    need(LauncherSession::wait_until([&] { return keys.focus_window("ZL"); }, 30s), "the window focused");
    const auto [bx, by] = zl::e2e::centre_on_screen(session, bar);
    if (edge == "a title bar drag") {
      const auto before = wd.window_rect();
      need(session.pointer().drag(bx, by, 10, 5, 12, [&] { return wd.window_rect().x != before.x; }), "the drag");
    } else if (edge == "a title bar maximise") {
      session.pointer().double_press(bx, by, 40ms, 60ms);
      need(LauncherSession::wait_until([&] { return session.invoke("plugin:window|is_maximized").value == true; }, 10s),
           "the maximise");
    } else if (edge == "the view's menu") {
      const auto [mx, my] = zl::e2e::centre_on_screen(session, zl::e2e::field_labelled("Текст"));
      session.pointer().click(mx, my, 3);
      std::this_thread::sleep_for(500ms);
      keys.tap("Escape");
    }
    std::this_thread::sleep_for(300ms);
    zl::e2e::click_to_focus(session, keys, title);
    wd.execute(title + "el.value = ''; window.zlEdgeKeys = []; if (!window.zlEdgeTiming) { window.zlEdgeTiming = true;"
                       "addEventListener('keydown', () => window.zlEdgeKeys.push(Date.now()), true); } return true;");
    std::vector<double> made;
    for (const auto& key : keys_for(n, 0, 0)) {
      made.push_back(now_ms());
      keys.type_text(key, 25ms);
    }
    json seen;
    need(LauncherSession::wait_until(
             [&] { return (seen = wd.execute("return window.zlEdgeKeys;")).size() >= made.size(); }, 30s),
         edge + ": every key taken");
    double longest = 0;
    for (size_t i = 0; i < made.size(); ++i) longest = std::max(longest, seen[i].get<double>() - made[i]);
    out[edge].first.push_back(seen[0].get<double>() - made[0]);
    out[edge].second.push_back(longest);
    std::fprintf(stderr, "  after %-22s first key's lag %5.0f ms, longest %5.0f ms\n", edge.c_str(),
                 out[edge].first.back(), longest);
    if (session.invoke("plugin:window|is_maximized").value == true) session.invoke("plugin:window|internal_toggle_maximize");
  }
}

void BM_KeysAfterAPressEndedElsewhere(benchmark::State& state) {
  KeysRun run;
  const int rounds = run.rounds;
  // The first build alone.
  const std::string& launcher = run.launchers.front();
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> lags;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      std::fprintf(stderr, "round %d:\n", round);
      auto options = zl::e2e::road_options(run.backend, run.vendor);
      options.binary = launcher;
      LauncherSession session(options);
      Player player(session);
      zl::e2e::Keyboard keys(session.desktop().display());
      type_after_each_edge(session, player, keys, lags);
    }
  }
  std::printf("\n%s, %d keys at 40 a second into a field clicked after each (medians of %d rounds)\n\n"
              "| before the click | first key's lag | longest key lag |\n|---|---|---|\n",
              launcher.c_str(), env_int("ZL_BENCH_EDGE_KEYS", 10), rounds);
  for (const auto& edge : kEdges) {
    std::printf("| %s | %.0f ms | %.0f ms |\n", edge.c_str(), zl::bench::median(lags[edge].first),
                zl::bench::median(lags[edge].second));
  }
  std::fflush(stdout);
}
BENCHMARK(BM_KeysAfterAPressEndedElsewhere)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
