// Presses with the real mouse and keyboard: an administrator double-presses
// the coin grant at a hand's pace and the back end is asked once, with the
// amount that was typed; a player without a password walks the password
// gate with Shift+Tab and every stop shows its focus ring; keys typed quickly
// into a form of several fields (the gate, the news editor) and a click into
// the next field right after them: every key lands in order in the field it
// was typed into.
#include <gtest/gtest.h>


#include "harness/finders.hpp"
#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/road_test.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kGrantButton = button_reading("Применить");
const std::string kNickField = field_with_placeholder("Ник");

// A script's first lines: the field labelled `first`, typed into, and the one
// labelled `next`, clicked right after, found by their labels.
std::string fields_labelled(const std::string& first, const std::string& next) {
  return R"JS(
    const field = (text) => {
      const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
      return label ? document.getElementById(label.htmlFor) : null;
    };
    const first = field(')JS" +
         first + "'), next = field('" + next + "');\n";
}

class DoublePressTest : public RoadTest {
 protected:
  DoublePressTest() {
    backend_.seed(form_players());
    // A list of news under the editor, as a community has.
    json news = json::array();
    for (int i = 1; i <= 12; ++i) {
      const std::string day = (i < 10 ? "2026-12-0" : "2026-12-") + std::to_string(i) + "T10:00:00Z";
      news.push_back({{"id", "n" + std::to_string(i)},
                      {"title", "Новость " + std::to_string(i)},
                      {"body", "Текст новости, несколько строк.\nЕщё строка."},
                      {"imageUrl", nullptr},
                      {"pinned", i == 1},
                      {"createdAt", day},
                      {"updatedAt", day},
                      {"author", "ZarvoAdmin"}});
    }
    backend_.seed({{"news", news}});
  }

  // Waits until the window has the input focus and the page's focus is in the
  // field labelled `label`.
  static void focus_in(LauncherSession& session, Keyboard& keys, const std::string& label) {
    ASSERT_TRUE(LauncherSession::wait_until([&] { return keys.focus_window("ZL"); }, 30s));
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] {
          return session.driver().execute("return document.activeElement.labels?.[0]?.textContent ?? '';") == label;
        },
        20s));
  }

  // Types `typed` at `pace` into the focused field, the first of `fields`, with
  // the page held busy, and clicks into the next one right after the last key:
  // the keys arrive in the order typed, all in the first field, however long
  // the page takes to take them.
  static void expect_keys_stay_where_typed(LauncherSession& session, Keyboard& keys, const std::string& fields,
                                           const std::string& typed, std::chrono::milliseconds pace) {
    auto& wd = session.driver();
    const auto [x, y] = centre_on_screen(session, fields + "const el = next;");
    hold_page_busy_at_next_key(session);
    keys.type_text(typed, pace);
    session.pointer().click(x, y);
    // Once the click has moved the focus and every key has landed in one of the fields.
    const std::string values = fields + "return [first.value, next.value];";
    const std::string settled = fields +
                                "return document.activeElement === next && "
                                "first.value.length + next.value.length === arguments[0];";
    const bool all_in = LauncherSession::wait_until(
        [&] { return wd.execute(settled, json::array({typed.size()})) == true; }, 30s);
    ASSERT_TRUE(all_in) << wd.execute(values).dump();
    EXPECT_EQ(wd.execute(values), json::array({typed, ""}));
    // Keys typed after the click belong to the field it moved the focus to.
    const std::string after = "ok";
    keys.type_text(after, pace);
    const std::string landed = fields + "return next.value === arguments[0];";
    const bool in_next = LauncherSession::wait_until(
        [&] { return wd.execute(landed, json::array({after})) == true; }, 30s);
    EXPECT_TRUE(in_next) << wd.execute(values).dump();
    EXPECT_EQ(wd.execute(values), json::array({typed, after}));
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
    focus_in(session, keys, "Пароль");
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
      [&] { return (nick = wd.find_element(kNickField + "return el;")).has_value(); }, 20s))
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
        [&] { return wd.execute(kNickField + "return document.activeElement === el;") == true; }, 20s));
    // No grant still on its way, and the amount field emptied by the one that was paid.
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] {
          return wd.execute(kGrantButton +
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

// Twenty keys a second into the gate's first field, and a click into the second.
TEST_F(DoublePressTest, KeysTypedFastIntoTheGateStayInOrderInTheFieldTheyWereTypedInto) {
  LauncherSession session(road_options(backend_, vendor_));
  Keyboard keys(session.desktop().display());
  ASSERT_NO_FATAL_FAILURE(reach_the_gate(session, keys));
  expect_keys_stay_where_typed(session, keys, fields_labelled("Пароль", "Повторите пароль"), "qwertyuiop1234567890",
                               50ms);
}

// Forty keys a second into a news item's title, above the list of news, and a
// click into its text at once.
TEST_F(DoublePressTest, KeysTypedFastIntoTheNewsTitleStayThereWhenTheTextIsClickedAtOnce) {
  LauncherSession session(road_options(backend_, vendor_));
  Keyboard keys(session.desktop().display());
  Player player(session);
  session.wait_for_page();
  player.sign_in("ZarvoAdmin", "admin123");
  player.open_section("Новости");
  player.await_screen("news");
  player.click_button("Написать новость");
  ASSERT_NO_FATAL_FAILURE(focus_in(session, keys, "Заголовок"));
  expect_keys_stay_where_typed(session, keys, fields_labelled("Заголовок", "Текст"),
                               "Server 1.2 is out: new biomes and fixes", 25ms);
}

}  // namespace
}  // namespace zl::e2e
