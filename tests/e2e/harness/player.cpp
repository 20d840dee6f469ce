#include "harness/player.hpp"

#include "harness/keyboard.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <stdexcept>

namespace zl::e2e {

using namespace std::chrono_literals;

namespace {

// A control in a screen still fading out (inert until it is gone, or until it
// comes back) is not there for the player yet.
constexpr const char* kButtonNamed = R"JS(
  const name = arguments[0];
  return [...document.querySelectorAll('button')].find(
    (b) => (b.getAttribute('aria-label') || b.innerText || '').trim() === name && !b.closest('[inert]')) ?? null;
)JS";
constexpr const char* kFieldLabelled = R"JS(
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
  const field = label && label.htmlFor ? document.getElementById(label.htmlFor) : null;
  return field && !field.closest('[inert]') ? field : null;
)JS";

// The screen on top is the only one, its entrance has ended and nothing in it
// still shows a loading spinner.
constexpr const char* kScreenSettled = R"JS(
  const want = arguments[0];
  const layers = [...document.querySelectorAll('.screen-layer')];
  const shown = layers.length === 1 && layers[0].dataset.screen === want ? layers[0] : null;
  return !!shown && shown.getAnimations().every((a) => a.playState === 'finished') &&
         Number(getComputedStyle(shown).opacity) === 1 && !shown.querySelector('.spinner');
)JS";

}  // namespace

std::string Player::await_element(const char* finder, const std::string& name, std::chrono::milliseconds timeout) {
  std::optional<std::string> found;
  const bool shown = LauncherSession::wait_until(
      [&] { return (found = s_.driver().find_element(finder, nlohmann::json::array({name}))).has_value(); }, timeout);
  if (!shown) throw std::runtime_error("not on screen: " + name);
  return *found;
}

std::string Player::await_button(const std::string& name, std::chrono::milliseconds timeout) {
  return await_element(kButtonNamed, name, timeout);
}

void Player::click_button(const std::string& name) { s_.driver().click(await_button(name)); }

void Player::await_screen(const std::string& screen) {
  const bool settled = LauncherSession::wait_until(
      [&] { return s_.driver().execute(kScreenSettled, nlohmann::json::array({screen})) == true; }, 15s);
  if (!settled) throw std::runtime_error("the screen did not settle: " + screen + "; shown: " + shown_screen());
}

void Player::type_into(const std::string& label, const std::string& text) {
  s_.driver().send_keys(await_element(kFieldLabelled, label, 30s), text);
}

bool Player::heading_shown(const std::string& text) {
  return s_.driver()
      .execute("return [...document.querySelectorAll('h1,h2,h3')].some((h) => h.textContent.trim() === arguments[0]);",
               nlohmann::json::array({text}))
      .get<bool>();
}

bool Player::text_shown(const std::string& text) {
  return s_.driver()
      .execute(R"JS(
        const want = arguments[0];
        return [...document.querySelectorAll('body *')].some((e) =>
          [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() === want) &&
          e.getClientRects().length > 0);
      )JS",
               nlohmann::json::array({text}))
      .get<bool>();
}

std::string Player::page_text() {
  const auto v = s_.driver().execute("return document.body.innerText;");
  return v.is_string() ? v.get<std::string>() : "";
}

std::string Player::progress_text() {
  const auto v = s_.driver().execute(R"JS(
    const bar = document.querySelector('[role="progressbar"]');
    const box = bar ? bar.closest('.home-play__slot') : null;
    return box ? box.innerText : '';
  )JS");
  return v.is_string() ? v.get<std::string>() : "";
}

nlohmann::json Player::error_toasts() {
  return s_.driver().execute(
      "return [...document.querySelectorAll('.toast--error .toast__msg')].map((m) => m.textContent);");
}

std::string Player::shown_screen() {
  const auto v = s_.driver().execute(
      "const layers = document.querySelectorAll('.screen-layer');"
      "return layers.length ? layers[layers.length - 1].getAttribute('data-screen') : null;");
  return v.is_string() ? v.get<std::string>() : "";
}

bool Player::home_shown() {
  return shown_screen() == "home" &&
         s_.driver().execute("return !!document.querySelector('nav[aria-label=\"Разделы лаунчера\"]');").get<bool>();
}

void Player::sign_in(const std::string& nickname, const std::string& password) {
  if (!LauncherSession::wait_until([&] { return heading_shown("Вход по нику"); }, 30s)) {
    throw std::runtime_error("the sign-in screen did not show");
  }
  type_into("Никнейм", nickname);
  type_into("Пароль", password);
  click_button("Войти и играть");
  if (!LauncherSession::wait_until([&] { return home_shown(); }, 30s)) {
    throw std::runtime_error("home did not show after signing in; screen: " + shown_screen());
  }
}

void Player::open_section(const std::string& label) {
  const auto link = s_.driver().find_element(
      R"JS(
        const nav = document.querySelector('nav[aria-label="Разделы лаунчера"]');
        return nav ? [...nav.querySelectorAll('button')].find(
          (b) => b.querySelector('.rail__label')?.textContent.trim() === arguments[0]) ?? null : null;
      )JS",
      nlohmann::json::array({label}));
  if (!link) throw std::runtime_error("no section in the navigation: " + label);
  s_.driver().click(*link);
}

SessionOptions road_options(const FakeBackEnd& backend, const VendorStandin& vendor) {
  SessionOptions options;
  options.binary = kStandinLauncher;
  options.keyring = true;
  options.endpoints_json = vendor.endpoints_json(backend.origin());
  return options;
}

// A script's lines after a finder's: the control `el` out of view is scrolled
// just into it, and `r` is its box then (none found returns null).
constexpr const char* kIntoView = R"JS(
    if (!el) return null;
    const inView = (r) => r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
    if (!inView(el.getBoundingClientRect())) el.scrollIntoView({ block: 'nearest', behavior: 'instant' });
    const r = el.getBoundingClientRect();)JS";

// The on-screen centre of the control a script finds. A control out of view is
// scrolled just into it; one in view stays where it is, so that controls aimed
// at one after the other keep their places. The window is undecorated, so the
// page starts at the window's corner.
std::pair<int, int> centre_on_screen(LauncherSession& s, const std::string& finder) {
  const nlohmann::json box = s.driver().execute(finder + kIntoView + R"JS(
    return inView(r) ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;
  )JS");
  if (!box.is_array()) throw std::runtime_error("not on screen: " + finder);
  const Rect window = s.driver().window_rect();
  return {window.x + box[0].get<int>(), window.y + box[1].get<int>()};
}

std::pair<int, int> click_to_focus(LauncherSession& s, Keyboard& keys, const std::string& finder) {
  if (!LauncherSession::wait_until([&] { return keys.focus_window("ZL"); }, 30s)) {
    throw std::runtime_error("the launcher's window never took the input focus");
  }
  auto& wd = s.driver();
  // The control is aimed at only once it is what a press at its centre would
  // hit: a screen on its way out can still hold a control the finder takes
  // (the sign-in's "Пароль" under the password gate that replaced it).
  const std::string hit_at_centre = finder + kIntoView + R"JS(
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!at && (at === el || el.contains(at));)JS";
  if (!LauncherSession::wait_until([&] { return wd.execute(hit_at_centre) == true; }, 20s)) {
    throw std::runtime_error("not on screen: " + finder);
  }
  // A control that took the focus on its own (a dialog's first field) proves
  // nothing of the click: what counts is the page's focus in it after the
  // page saw this click's press land in it.
  const auto focused_by_click = [&](std::chrono::seconds limit) {
    return LauncherSession::wait_until(
        [&] {
          return wd.execute(finder + "return window.zlAimedPress === 'in' && document.activeElement === el;") == true;
        },
        limit);
  };
  for (int tries = 1; tries <= 2; ++tries) {
    const auto [x, y] = centre_on_screen(s, finder);
    wd.execute(finder + R"JS(
      window.zlAimedPress = null;
      const target = el;
      const aim = (window.zlAim = {});
      // A press after one whose release another program took (a drag of the
      // window) reaches the page as a mouse event alone.
      const pressed = (event) => {
        if (window.zlAim === aim && window.zlAimedPress === null) {
          window.zlAimedPress = target.contains(event.target) ? 'in' : 'out';
        }
      };
      for (const type of ['pointerdown', 'mousedown']) {
        window.addEventListener(type, pressed, { capture: true, once: true });
      }
      return true;)JS");
    s.pointer().click(x, y);
    if (focused_by_click(tries == 1 ? 10s : 20s)) return {x, y};
    const Rect window = wd.window_rect();
    const nlohmann::json hit = wd.execute(
        finder + "const at = document.elementFromPoint(arguments[0], arguments[1]);"
                 "return [window.zlAimedPress, at ? at.outerHTML.slice(0, 120) : null,"
                 " el ? el.getBoundingClientRect().toJSON() : null];",
        nlohmann::json::array({x - window.x, y - window.y}));
    std::cerr << "a click into a control found no focus (try " << tries
              << "); the press, what is under it now, and the control: " << hit.dump() << "\n";
  }
  throw std::runtime_error("the control never took the focus: " + finder);
}

void hold_page_busy_at_next_key(LauncherSession& s) {
  s.driver().execute(R"JS(
    window.addEventListener('keydown', () => {
      const end = performance.now() + 1000;
      while (performance.now() < end) {}
    }, { capture: true, once: true });
    return true;)JS");
}

void expect_drawn(const std::string& png, const std::string& name) {
  const ImageFacts facts = read_png(png);
  EXPECT_GT(facts.width, 400) << name;
  EXPECT_GT(facts.distinct_colours, 20u) << name << " looks blank";
}

size_t count_requests(const nlohmann::json& requests, const std::string& method, const std::string& path) {
  size_t n = 0;
  for (const auto& r : requests) n += r["method"] == method && r["path"] == path;
  return n;
}

}  // namespace zl::e2e
