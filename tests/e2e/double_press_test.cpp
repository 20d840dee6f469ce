// Presses with the real mouse and keyboard: an administrator double-presses
// the coin grant at a hand's pace and the back end is asked once, with the
// amount that was typed; a player without a password walks the password
// gate with Shift+Tab and every stop shows its focus ring, and types into it
// quickly: every key lands in order in the field it was typed into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/road_test.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kGrantButton =
    "const el = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Применить');";
constexpr const char* kNickField = "const el = document.querySelector('input[placeholder=\"Ник\"]');";
// The password gate's two fields, found by their labels.
constexpr const char* kGateFields = R"JS(
  const field = (text) => {
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
    return label ? document.getElementById(label.htmlFor) : null;
  };
  const first = field('Пароль'), repeat = field('Повторите пароль');
)JS";

class DoublePressTest : public RoadTest {
 protected:
  DoublePressTest() {
    backend_.seed({{"users",
                    {{{"nickname", "ZarvoAdmin"}, {"password", "admin123"}, {"role", "admin"}},
                     {{"nickname", "Alex"}, {"password", "alex1234"}},
                     {{"nickname", "NoPass"}, {"password", nullptr}}}},
                   {"coins", {{"Alex", 10}}}});
  }

  // Signs in the player without a password: the gate asks for one, its first
  // field focused, in the focused window.
  static void reach_the_gate(LauncherSession& session, Keyboard& keys) {
    Player player(session);
    session.wait_for_page();
    player.sign_in("NoPass", "any-pass-1");
    auto& wd = session.driver();
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] {
          return wd.execute("return document.getElementById('password-gate-title')?.textContent ?? '';") ==
                 "Придумайте пароль для NoPass";
        },
        20s))
        << player.page_text();
    ASSERT_TRUE(LauncherSession::wait_until([&] { return keys.focus_window("ZL"); }, 30s));
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] { return wd.execute("return document.activeElement.labels?.[0]?.textContent ?? '';") == "Пароль"; },
        20s));
  }
};

TEST_F(DoublePressTest, ADoublePressOnTheCoinGrantPaysOnce) {
  LauncherSession session(road_options(backend_, vendor_));
  Player player(session);
  session.wait_for_page();
  player.sign_in("ZarvoAdmin", "admin123");
  player.open_section("Магазин");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.shown_screen() == "shop"; }, 15s));

  auto& wd = session.driver();
  std::optional<std::string> nick;
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return (nick = wd.find_element(std::string(kNickField) + "return el;")).has_value(); }, 20s))
      << player.page_text();
  wd.send_keys(*nick, "Alex");

  // At a few hands' paces: the second press before the answer, just after it, and well after.
  const std::vector<std::pair<int, std::chrono::milliseconds>> rounds = {{100, 60ms}, {20, 150ms}, {3, 300ms}};
  for (const auto& [amount, gap] : rounds) {
    wd.send_keys(*wd.find_element("return document.querySelector('input[placeholder=\"100 или -50\"]');"),
                 std::to_string(amount));
    const auto [x, y] = centre_on_screen(session, kGrantButton);
    session.pointer().double_press(x, y, 40ms, gap);
    // A press after the two: once the page has taken it, it has taken both before it.
    const auto [nx, ny] = centre_on_screen(session, kNickField);
    session.pointer().click(nx, ny);
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] { return wd.execute(std::string(kNickField) + "return document.activeElement === el;") == true; }, 20s));
    // No grant still on its way, and the amount field emptied by the one that was paid.
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] {
          return wd.execute(std::string(kGrantButton) +
                            "return !!el && !el.disabled && "
                            "document.querySelector('input[placeholder=\"100 или -50\"]').value === '';") == true;
        },
        20s))
        << player.page_text();
    wd.execute("document.activeElement.blur(); return true;");
  }

  json paid = json::array();
  for (const json& r : backend_.requests()) {
    if (r.value("method", "") == "POST" && r.value("path", "") == "/api/admin/coins") paid.push_back(r["body"]["amount"]);
  }
  EXPECT_EQ(paid, json::array({100, 20, 3}));
}

TEST_F(DoublePressTest, EveryStopOfThePasswordGateShowsItsRingByKeyboard) {
  LauncherSession session(road_options(backend_, vendor_));
  Keyboard keys(session.desktop().display());
  ASSERT_NO_FATAL_FAILURE(reach_the_gate(session, keys));
  auto& wd = session.driver();
  // The focused stop, and whether it looks otherwise than unfocused: its outline or
  // shadow, or those of the field box around it; read once their transitions ran.
  const std::string look = R"JS(
    const done = arguments[arguments.length - 1];
    const el = document.activeElement;
    const style = (e) => { if (!e) return ''; const s = getComputedStyle(e);
      return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}|${s.boxShadow}|${s.borderColor}`; };
    const settled = () => Promise.all([el, el.parentElement].flatMap((e) => e.getAnimations()).map((a) => a.finished));
    (async () => {
      await settled();
      const focused = style(el) + style(el.parentElement);
      el.blur();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await settled();
      const unfocused = style(el) + style(el.parentElement);
      el.focus();
      done({ stop: (el.getAttribute('aria-label') || el.innerText || el.tagName).trim(), ring: focused !== unfocused });
    })();
  )JS";
  json without_ring = json::array();
  for (int i = 0; i < 6; ++i) {
    wd.execute("window.zlStop = document.activeElement; return true;");
    keys.tap_with("Shift_L", "Tab");
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] { return wd.execute("return document.activeElement !== window.zlStop;") == true; }, 10s));
    const json seen = wd.execute_async(look);
    if (seen["ring"] != true) without_ring.push_back(seen["stop"]);
  }
  EXPECT_EQ(without_ring, json::array());
}

// Twenty keys a second into the focused field, and a click into the next one
// right after the last: the keys arrive in the order typed, all in the first
// field, however long the page takes to take them.
// How fast the page takes keys is a speed target: on a machine with more work
// than cores the web process falls behind the typing, and WebKit then delivers
// the click ahead of keys still queued, whatever the page does.
TEST_F(DoublePressTest, KeysTypedFastIntoTheGateStayInOrderInTheFieldTheyWereTypedInto) {
  double load = 0;
  if (getloadavg(&load, 1) == 1 && load > std::thread::hardware_concurrency())
    GTEST_SKIP() << "load average " << load << " is above the " << std::thread::hardware_concurrency()
                 << " cores: the typing speed is not measured on an overloaded machine";
  LauncherSession session(road_options(backend_, vendor_));
  Keyboard keys(session.desktop().display());
  ASSERT_NO_FATAL_FAILURE(reach_the_gate(session, keys));
  auto& wd = session.driver();
  const auto [x, y] = centre_on_screen(session, std::string(kGateFields) + "const el = repeat;");

  const std::string typed = "qwertyuiop1234567890";
  keys.type_text(typed, 50ms);
  session.pointer().click(x, y);
  // Once the click has moved the focus and every key has landed in one of the fields.
  const std::string values = std::string(kGateFields) + "return [first.value, repeat.value];";
  const std::string settled = std::string(kGateFields) +
                              "return document.activeElement === repeat && "
                              "first.value.length + repeat.value.length === arguments[0];";
  const bool all_in = LauncherSession::wait_until(
      [&] { return wd.execute(settled, json::array({typed.size()})) == true; }, 30s);
  ASSERT_TRUE(all_in) << wd.execute(values).dump();
  EXPECT_EQ(wd.execute(values), json::array({typed, ""}));
}

}  // namespace
}  // namespace zl::e2e
