// How far the window's page falls behind the typing: on a private desktop of
// the window tests' harness (Xvfb without a GPU, openbox, the fake back end
// with the demo seed, zl-standin) the stand-in launcher is brought to a field,
// ZL_BENCH_KEYS (40) keys are typed into it with the real keyboard at forty a
// second, and the mouse presses the field itself at once. For each key: when
// it was made and when the page took it; how long the press waited in the
// window (0 when no key waited, from the launcher's log) and until the page
// had it; and the web process's CPU a key, beyond what it takes while nobody
// types. ZL_BENCH_ROUNDS (3) rounds, each on a fresh desktop and HOME;
// ZL_BENCH_LAUNCHER names the build measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "harness/finders.hpp"
#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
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

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const std::vector<std::string> kForms = {"news editor's text", "password gate", "friend request"};

struct Reading {
  std::vector<double> lag_median, lag_max, lag_last, press_held, press_to_page, cpu_per_key;
};

// A text of `n` keys that every form takes (letters and digits, no repeats that matter).
std::string typed_text(int n) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (int i = 0; i < n; ++i) text += alphabet[static_cast<size_t>(i) % alphabet.size()];
  return text;
}

class Round {
 public:
  Round(const std::string& launcher, zl::e2e::FakeBackEnd& backend, zl::e2e::VendorStandin& vendor,
        std::map<std::string, Reading>& out)
      : out_(out), session_(options(launcher, backend, vendor)), player_(session_),
        keys_(session_.desktop().display()) {}

  void run() {
    session_.wait_for_page();
    player_.sign_in("ZarvoAdmin", "admin123");
    player_.open_section("Новости");
    player_.await_screen("news");
    player_.click_button("Написать новость");
    measure("news editor's text", zl::e2e::field_labelled("Текст"));

    player_.open_section("Выйти");
    player_.sign_in("Alex", "alex-pass-1");
    need(LauncherSession::wait_until(
             [&] { return player_.page_text().find("Придумайте пароль для Alex") != std::string::npos; }, 20s),
         "the password gate");
    measure("password gate", zl::e2e::field_labelled("Пароль"));
    player_.click_button("Это не мой аккаунт — выйти");

    player_.sign_in("Steve", "zarvo123");
    player_.open_section("Друзья");
    player_.await_screen("friends");
    measure("friend request", zl::e2e::field_with_placeholder("Ник игрока"));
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

  void measure(const std::string& form, const std::string& finder) {
    need(LauncherSession::wait_until([&] { return keys_.focus_window("ZL"); }, 30s), "the window focused");
    need(LauncherSession::wait_until(
             [&] { return session_.driver().find_element(finder + "return el;").has_value(); }, 20s),
         form + ": " + player_.page_text());
    const auto [x, y] = zl::e2e::centre_on_screen(session_, finder);
    session_.pointer().click(x, y);
    need(LauncherSession::wait_until(
             [&] { return session_.driver().execute(finder + "return document.activeElement === el;") == true; }, 20s),
         form + " focused");
    // One document serves every form: its listeners are added once.
    session_.driver().execute(R"JS(
      window.zlTaken = [];
      window.zlPressed = null;
      if (!window.zlTiming) {
        window.zlTiming = true;
        window.addEventListener('keydown', () => window.zlTaken.push(Date.now()), true);
        window.addEventListener('pointerdown', () => { window.zlPressed ??= Date.now(); }, true);
      }
      return true;)JS");
    // A toast (the sign-in's) slides out on its own: not what a key costs.
    need(LauncherSession::wait_until(
             [&] { return session_.driver().execute("return document.querySelector('.toast') === null;") == true; },
             30s),
         "the toasts gone");
    std::this_thread::sleep_for(1s);  // what the focus moved settles

    // What the page costs while nobody types, to take from what the keys cost.
    const pid_t web = zl::bench::window_processes(*session_.launcher_pid())[zl::bench::kWeb];
    const long long idle_before = zl::bench::cpu_ticks(web);
    const double idle_start = now_ms();
    std::this_thread::sleep_for(1s);
    const double idle_per_ms =
        static_cast<double>(zl::bench::cpu_ticks(web) - idle_before) / (now_ms() - idle_start);

    const int n = env_int("ZL_BENCH_KEYS", 40);
    const std::string text = typed_text(n);
    const size_t holds_before = holds().size();
    const long long ticks_before = zl::bench::cpu_ticks(web);
    const double typing_start = now_ms();
    std::vector<double> made;
    for (const char c : text) {
      made.push_back(now_ms());
      keys_.type_text(std::string(1, c), 25ms);
    }
    const double pressed = now_ms();
    session_.pointer().click(x, y);
    json seen;
    need(LauncherSession::wait_until(
             [&] {
               seen = session_.driver().execute("return [window.zlTaken, window.zlPressed];");
               return seen[0].size() >= made.size() && !seen[1].is_null();
             },
             60s),
         form + ": every key and the press taken");
    const double ticks = static_cast<double>(zl::bench::cpu_ticks(web) - ticks_before) -
                         idle_per_ms * (now_ms() - typing_start);
    std::vector<double> lags;
    for (size_t i = 0; i < made.size(); ++i) lags.push_back(seen[0][i].get<double>() - made[i]);
    const auto sorted = [](std::vector<double> v) { std::sort(v.begin(), v.end()); return v; }(lags);
    const auto all_holds = holds();
    const double held = all_holds.size() > holds_before ? all_holds.back() : 0;
    auto& r = out_[form];
    r.lag_median.push_back(zl::bench::median(lags));
    r.lag_max.push_back(sorted.back());
    r.lag_last.push_back(lags.back());
    r.press_held.push_back(held);
    r.press_to_page.push_back(seen[1].get<double>() - pressed);
    r.cpu_per_key.push_back(1000.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / n);
    std::fprintf(stderr, "  %-20s key lag median %5.0f ms, max %5.0f, last %5.0f; press held %4.0f ms, "
                 "reached the page after %4.0f ms; web %.1f ms CPU a key (load %.1f)\n",
                 form.c_str(), r.lag_median.back(), r.lag_max.back(), r.lag_last.back(), held,
                 r.press_to_page.back(), r.cpu_per_key.back(), zl::bench::load_average());
  }

  std::map<std::string, Reading>& out_;
  LauncherSession session_;
  Player player_;
  zl::e2e::Keyboard keys_;
};

void BM_WindowKeys(benchmark::State& state) {
  const int rounds = env_int("ZL_BENCH_ROUNDS", 3);
  const std::string launcher =
      std::getenv("ZL_BENCH_LAUNCHER") ? std::getenv("ZL_BENCH_LAUNCHER") : zl::e2e::kStandinLauncher;
  zl::testing::TempDir vendor_dir;
  zl::e2e::VendorStandin vendor(vendor_dir.path());
  zl::e2e::FakeBackEnd backend;
  backend.run_demo_seed();
  std::map<std::string, Reading> readings;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      std::fprintf(stderr, "round %d:\n", round);
      Round(launcher, backend, vendor, readings).run();
    }
  }
  std::printf("\n%s, %d keys at 40 a second (medians of %d rounds; load average %.1f)\n\n"
              "| form | key lag, median | key lag, max | last key's lag | press held in the window | "
              "press reached the page | web process CPU a key, beyond idle |\n|---|---|---|---|---|---|---|\n",
              launcher.c_str(), env_int("ZL_BENCH_KEYS", 40), rounds, zl::bench::load_average());
  using zl::bench::median;
  for (const auto& form : kForms) {
    const auto& r = readings[form];
    std::printf("| %s | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.1f ms |\n", form.c_str(),
                median(r.lag_median), median(r.lag_max), median(r.lag_last), median(r.press_held),
                median(r.press_to_page), median(r.cpu_per_key));
  }
  std::fflush(stdout);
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
    const auto [x, y] = zl::e2e::centre_on_screen(session, title);
    session.pointer().click(x, y);
    need(LauncherSession::wait_until(
             [&] { return wd.execute(title + "return document.activeElement === el;") == true; }, 20s),
         edge + ": the title focused");
    wd.execute(title + "el.value = ''; window.zlEdgeKeys = []; if (!window.zlEdgeTiming) { window.zlEdgeTiming = true;"
                       "addEventListener('keydown', () => window.zlEdgeKeys.push(Date.now()), true); } return true;");
    std::vector<double> made;
    for (const char c : typed_text(n)) {
      made.push_back(now_ms());
      keys.type_text(std::string(1, c), 25ms);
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
  const int rounds = env_int("ZL_BENCH_ROUNDS", 3);
  const std::string launcher =
      std::getenv("ZL_BENCH_LAUNCHER") ? std::getenv("ZL_BENCH_LAUNCHER") : zl::e2e::kStandinLauncher;
  zl::testing::TempDir vendor_dir;
  zl::e2e::VendorStandin vendor(vendor_dir.path());
  zl::e2e::FakeBackEnd backend;
  backend.run_demo_seed();
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> lags;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      std::fprintf(stderr, "round %d:\n", round);
      auto options = zl::e2e::road_options(backend, vendor);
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
