// Keys typed fast with the real keyboard while the page is held busy, and a
// press with the real mouse right after the last key: the window hands the
// press over only once the page has taken every key before it, so each field
// holds exactly what was typed into it and every form acts on the whole text
// (read back from what the back end received, or from the settings file).
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "harness/finders.hpp"
#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/road_test.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Forty keys a second.
constexpr auto kPace = 25ms;

// The shown screen's heading: a place outside every field.
constexpr const char* kHeading = "const el = [...document.querySelectorAll('h1, h2')].find((h) => h.offsetParent) ?? null;";

class FastTypingTest : public RoadTest {
 protected:
  void start(const std::string& nickname, const std::string& password) {
    session_ = std::make_unique<LauncherSession>(road_options(backend_, vendor_));
    keys_ = std::make_unique<Keyboard>(session_->desktop().display());
    player_ = std::make_unique<Player>(*session_);
    session_->wait_for_page();
    player_->sign_in(nickname, password);
  }

  // What the window said of the presses it held, when something failed.
  void TearDown() override {
    if (!HasFailure() || !session_) return;
    std::istringstream out(session_->launcher_stdout());
    for (std::string line; std::getline(out, line);) {
      if (line.find("zarvo_launcher_lib::shell]") != std::string::npos) {
        std::cerr << "launcher: " << line << "\n";
      }
    }
  }

  WebDriver& wd() { return session_->driver(); }

  // Clicks the control a script finds and waits until the page's focus is in it.
  void focus(const std::string& finder) { click_to_focus(*session_, *keys_, finder); }

  // Whether the page's focus came to the control a script finds.
  bool await_focus(const std::string& finder, std::chrono::seconds limit = 20s) {
    return LauncherSession::wait_until(
        [&] { return wd().execute(finder + "return document.activeElement === el;") == true; }, limit);
  }

  // Types `text` fast into the focused field while the page is held busy.
  void type_busy(const std::string& text) {
    hold_page_busy_at_next_key(*session_);
    keys_->type_text(text, kPace);
  }

  // Where the control a script finds is on screen, found before the keys are
  // typed (the page is busy then): the player aims while typing.
  std::pair<int, int> aim(const std::string& finder) { return centre_on_screen(*session_, finder); }
  void click(std::pair<int, int> at) { session_->pointer().click(at.first, at.second); }

  std::string value_of(const std::string& finder) { return wd().execute(finder + "return el ? el.value : null;"); }

  // Holds the page busy for `how_long` at the next key it takes.
  void hold_busy_at_next_key(std::chrono::milliseconds how_long) {
    wd().execute(R"JS(
      const hold = arguments[0];
      window.addEventListener('keydown', () => {
        const end = performance.now() + hold;
        while (performance.now() < end) {}
      }, { capture: true, once: true });
      return true;)JS",
                 json::array({how_long.count()}));
  }

  // Waits until the control a script finds holds `text`; false after 30 s.
  bool await_value(const std::string& finder, const std::string& text) {
    return LauncherSession::wait_until([&] { return value_of(finder) == text; }, 30s);
  }

  bool maximised() { return session_->invoke("plugin:window|is_maximized").value == true; }

  // The bodies the back end received for `method` on `path` (or, with a
  // trailing '*', on any path that begins with the rest), in order.
  json received(const std::string& method, const std::string& path) {
    const bool prefix = !path.empty() && path.back() == '*';
    const std::string wanted = prefix ? path.substr(0, path.size() - 1) : path;
    json bodies = json::array();
    for (const json& r : backend_.requests()) {
      const std::string at = r.value("path", "");
      if (r.value("method", "") == method && (prefix ? at.rfind(wanted, 0) == 0 : at == wanted)) {
        bodies.push_back(r["body"]);
      }
    }
    return bodies;
  }
  // Waits until the back end has received a first such request.
  json await_received(const std::string& method, const std::string& path) {
    json bodies;
    LauncherSession::wait_until([&] { return !(bodies = received(method, path)).empty(); }, 30s);
    return bodies;
  }

  std::unique_ptr<LauncherSession> session_;
  std::unique_ptr<Keyboard> keys_;
  std::unique_ptr<Player> player_;
};

class KeysBeforePressTest : public FastTypingTest {
 protected:
  KeysBeforePressTest() { backend_.seed(form_players()); }
};

TEST_F(KeysBeforePressTest, TheGateKeepsEachFieldsKeysByClickAndDoubleClickAndSavesTheWholePassword) {
  start("NoPass", "any-pass-1");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        return wd().execute("return document.getElementById('password-gate-title')?.textContent ?? '';") ==
               "Придумайте пароль для NoPass";
      },
      20s))
      << player_->page_text();
  const std::string first = field_labelled("Пароль"), second = field_labelled("Повторите пароль");
  // The gate puts the focus in its first field itself.
  ASSERT_TRUE(LauncherSession::wait_until([&] { return keys_->focus_window("ZL"); }, 30s));
  ASSERT_TRUE(await_focus(first));
  const auto [x, y] = aim(second);
  const auto save = aim(button_reading("Сохранить пароль"));
  type_busy("alexpass2");
  // A double press into the second field: both presses wait for the keys.
  session_->pointer().double_press(x, y, 40ms, 60ms);
  type_busy("alexpass2");
  click(save);
  const json saved = await_received("POST", "/api/auth/password");
  ASSERT_EQ(saved.size(), 1u) << player_->page_text() << session_->save_screenshot("gate-unsaved") << value_of(first)
                              << "|" << value_of(second);
  EXPECT_EQ(saved[0]["newPassword"], "alexpass2") << saved.dump();
  EXPECT_FALSE(player_->text_shown("Пароли не совпадают."));
}

TEST_F(KeysBeforePressTest, KeysStayInTheFieldTheyWereTypedIntoWhenTwoFieldsAreClickedOneAfterTheOther) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  const std::string title = field_labelled("Заголовок"), body = field_labelled("Текст"), picture = field_labelled("Картинка (необязательно)");
  ASSERT_NO_FATAL_FAILURE(focus(title));
  const auto body_at = aim(body), picture_at = aim(picture);
  type_busy("Server 1.2 is out");
  click(body_at);
  click(picture_at);
  ASSERT_TRUE(await_focus(picture, 30s))
      << wd().execute("return [document.activeElement.outerHTML.slice(0, 120), document.activeElement.value ?? null];");
  EXPECT_EQ(value_of(title), "Server 1.2 is out");
  EXPECT_EQ(value_of(body), "");
  EXPECT_EQ(value_of(picture), "");
}

// The secondary button also moves the focus: the keys typed before its press
// stay in the field they were typed into.
TEST_F(KeysBeforePressTest, KeysStayInTheirFieldWhenTheSecondaryButtonPressesTheNextOne) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  const std::string title = field_labelled("Заголовок"), body = field_labelled("Текст");
  ASSERT_NO_FATAL_FAILURE(focus(title));
  const auto body_at = aim(body);
  type_busy("Typed before a right click");
  session_->pointer().click(body_at.first, body_at.second, 3);
  ASSERT_TRUE(await_focus(body, 30s));
  EXPECT_EQ(value_of(title), "Typed before a right click");
  EXPECT_EQ(value_of(body), "");
  keys_->tap("Escape");  // closes the view's menu the press opened
}

// A press another program ended: the window manager takes the release of a
// title bar drag or of a double press that maximises, the view's menu takes
// the release of the press that opened it, and WebKit hands the page the
// next press as a pointer move. Keys typed after it reach the field as they
// do anywhere else, not once the window's wait runs out.
enum class PressEndedElsewhere { Drag, Maximise, Menu };

void PrintTo(PressEndedElsewhere kind, std::ostream* out) {
  *out << (kind == PressEndedElsewhere::Drag ? "Drag" : kind == PressEndedElsewhere::Maximise ? "Maximise" : "Menu");
}

class KeysAfterAPressEndedElsewhereTest : public KeysBeforePressTest,
                                          public ::testing::WithParamInterface<PressEndedElsewhere> {};

TEST_P(KeysAfterAPressEndedElsewhereTest, KeysReachTheFieldAtOnce) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  const std::string title = field_labelled("Заголовок");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return keys_->focus_window("ZL"); }, 30s));
  const auto [bar_x, bar_y] = aim(title_bar_drag_point());
  switch (GetParam()) {
    case PressEndedElsewhere::Drag: {
      const Rect before = wd().window_rect();
      ASSERT_TRUE(session_->pointer().drag(bar_x, bar_y, 10, 5, 12, [&] { return wd().window_rect().x > before.x; }))
          << "the window did not follow the title bar";
      break;
    }
    case PressEndedElsewhere::Maximise:
      session_->pointer().double_press(bar_x, bar_y, 40ms, 60ms);
      ASSERT_TRUE(LauncherSession::wait_until([&] { return maximised(); }, 10s)) << "the double press did not maximise";
      break;
    case PressEndedElsewhere::Menu: {
      const auto [x, y] = aim(field_labelled("Текст"));
      wd().execute("window.zlMenu = false; addEventListener('contextmenu', () => { window.zlMenu = true; }, true);"
                   "return true;");
      session_->pointer().click(x, y, 3);
      ASSERT_TRUE(LauncherSession::wait_until([&] { return wd().execute("return window.zlMenu;") == true; }, 10s));
      // The view shows its menu after the page has had the press.
      std::this_thread::sleep_for(500ms);
      keys_->tap("Escape");
      break;
    }
  }
  ASSERT_NO_FATAL_FAILURE(focus(title));
  wd().execute(R"JS(
    window.zlFirstKey = null;
    window.addEventListener('keydown', () => { window.zlFirstKey = performance.timeOrigin + performance.now(); },
                            { capture: true, once: true });
    return true;)JS");
  const auto typed_at = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
  keys_->type_text("Quick keys", kPace);
  ASSERT_TRUE(await_value(title, "Quick keys")) << value_of(title);
  const double lag = wd().execute("return window.zlFirstKey;").get<double>() - typed_at.count();
  // Held for the wait's bound, the first key came about 3 s late; taken at
  // once it comes within a few frames, even on a busy machine.
  EXPECT_LT(lag, 1500.0) << "the first key reached the page " << lag << " ms after it was typed";
}

INSTANTIATE_TEST_SUITE_P(Edges, KeysAfterAPressEndedElsewhereTest,
                         ::testing::Values(PressEndedElsewhere::Drag, PressEndedElsewhere::Maximise,
                                           PressEndedElsewhere::Menu),
                         [](const ::testing::TestParamInfo<PressEndedElsewhere>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// The page counts each press and release of the primary button it gets once,
// however WebKit hands it on: the press of a drag (whose release the window
// manager takes), the press after it (which WebKit hands on as a pointer
// move), and the four of a double-click.
TEST_F(KeysBeforePressTest, ThePageCountsEachPressItGetsOnceHoweverWebKitHandsItOn) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  const std::string title = field_labelled("Заголовок");
  ASSERT_TRUE(wd().execute(R"JS(
    const port = window.webkit.messageHandlers.zlPresses;
    const post = port.postMessage.bind(port);
    window.zlPressCount = null;
    port.postMessage = (n) => { window.zlPressCount = n; post(n); };
    return true;)JS") == true);
  const auto count = [&] { return wd().execute("return window.zlPressCount;"); };
  ASSERT_NO_FATAL_FAILURE(focus(title));
  ASSERT_TRUE(LauncherSession::wait_until([&] { return count().is_number(); }, 10s));
  const auto settled = [&](int wanted) {
    LauncherSession::wait_until([&] { return count().get<int>() >= wanted; }, 30s);
    std::this_thread::sleep_for(500ms);  // and nothing counted twice after it
    return count().get<int>();
  };
  const int before = settled(count().get<int>());
  const auto [bar_x, bar_y] = aim(title_bar_drag_point());
  const Rect start_rect = wd().window_rect();
  ASSERT_TRUE(session_->pointer().drag(bar_x, bar_y, 10, 5, 12, [&] { return wd().window_rect().x > start_rect.x; }));
  EXPECT_EQ(settled(before + 1), before + 1) << "the drag's press";
  ASSERT_NO_FATAL_FAILURE(focus(title));
  EXPECT_EQ(settled(before + 3), before + 3) << "the click after the drag";
  const auto [x, y] = aim(title);
  session_->pointer().double_press(x, y, 40ms, 60ms);
  EXPECT_EQ(settled(before + 7), before + 7) << "the double-click";
}

// A double press that waited for a key stays a double press: the page selects
// the word under it, and the keys typed next replace that word alone.
TEST_F(KeysBeforePressTest, ADoubleClickRightAfterAKeySelectsTheWordUnderIt) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  const std::string title = field_labelled("Заголовок");
  ASSERT_NO_FATAL_FAILURE(focus(title));
  keys_->type_text("alpha beta gamma", kPace);
  ASSERT_TRUE(await_value(title, "alpha beta gamma")) << value_of(title);
  // The middle of "gamma", measured in the field's own font.
  const json at = wd().execute(title + R"JS(
    const cs = getComputedStyle(el), r = el.getBoundingClientRect();
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = cs.font;
    const left = r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft) - el.scrollLeft;
    const x = left + ctx.measureText('alpha beta ').width + ctx.measureText('gamma').width / 2;
    return [Math.round(x), Math.round(r.top + r.height / 2)];)JS");
  const Rect window = wd().window_rect();
  const int x = window.x + at[0].get<int>(), y = window.y + at[1].get<int>();
  hold_page_busy_at_next_key(*session_);
  keys_->tap("End");
  session_->pointer().double_press(x, y, 40ms, 60ms);
  keys_->type_text("delta", kPace);
  ASSERT_TRUE(LauncherSession::wait_until([&] { return value_of(title).find("delta") != std::string::npos; }, 30s))
      << value_of(title);
  EXPECT_EQ(value_of(title), "alpha beta delta");
}

// On the title bar a held double press stays one: the page gets a press and a
// double press (not a third that would drag the window again), and the window
// is maximised.
TEST_F(KeysBeforePressTest, ATitleBarDoublePressRightAfterAKeyMaximisesTheWindow) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  ASSERT_NO_FATAL_FAILURE(focus(field_labelled("Заголовок")));
  const auto [x, y] = aim(title_bar_drag_point());
  wd().execute("window.zlBarPresses = []; addEventListener('mousedown', (e) => {"
               "if (e.target.closest('[data-zl-drag-region]')) window.zlBarPresses.push(e.detail); }, true); return true;");
  hold_page_busy_at_next_key(*session_);
  keys_->tap("End");
  session_->pointer().double_press(x, y, 40ms, 60ms);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return maximised(); }, 20s));
  json presses;
  LauncherSession::wait_until([&] { return (presses = wd().execute("return window.zlBarPresses;")).size() >= 2; }, 20s);
  std::this_thread::sleep_for(500ms);  // and no third after them
  EXPECT_EQ(wd().execute("return window.zlBarPresses;"), json::array({1, 2}));
}

// A long busy spell lets a press go at the wait's bound; what was let go then
// never loosens a later, short spell: each of its keys stays in its field.
TEST_F(KeysBeforePressTest, AfterALongBusySpellAShortOneKeepsEveryKeyInItsField) {
  start("ZarvoAdmin", "admin123");
  player_->open_section("Новости");
  player_->await_screen("news");
  player_->click_button("Написать новость");
  const std::string title = field_labelled("Заголовок"), body = field_labelled("Текст"),
                    picture = field_labelled("Картинка (необязательно)");
  ASSERT_NO_FATAL_FAILURE(focus(title));
  const auto body_at = aim(body);
  hold_busy_at_next_key(5s);
  keys_->type_text("Long spell", kPace);
  click(body_at);
  // Once the page has taken all of it, wherever the bound let the press land.
  const auto all_taken = [&] {
    return value_of(title).size() + value_of(body).size() == std::string("Long spell").size() && await_focus(body, 1s);
  };
  ASSERT_TRUE(LauncherSession::wait_until(all_taken, 30s))
      << value_of(title) << "|" << value_of(body);
  const std::string title_before = value_of(title), body_before = value_of(body);

  ASSERT_NO_FATAL_FAILURE(focus(picture));
  const auto back_at = aim(body);
  type_busy("https://x.io/a.png");
  click(back_at);
  ASSERT_TRUE(await_focus(body, 30s)) << value_of(title) << "|" << value_of(body) << "|" << value_of(picture);
  EXPECT_EQ(value_of(picture), "https://x.io/a.png");
  EXPECT_EQ(value_of(title), title_before);
  EXPECT_EQ(value_of(body), body_before);
}

// A form typed into field by field, and its button pressed right after the
// last key: the back end receives the whole of each text.
struct FormPress {
  const char* name;  // the test's name
  const char* nickname;
  const char* password;
  const char* section;
  const char* screen;
  const char* opener;                                          // a button that shows the form, if any
  std::vector<std::pair<std::string, std::string>> entries;  // a field's finder and what is typed into it
  const char* button;
  const char* method;
  const char* path;
  json sent;  // what the request's body holds
};

void PrintTo(const FormPress& form, std::ostream* out) { *out << form.name; }

class FormPressTest : public KeysBeforePressTest, public ::testing::WithParamInterface<FormPress> {};

TEST_P(FormPressTest, TheBackEndReceivesTheWholeText) {
  const FormPress& form = GetParam();
  start(form.nickname, form.password);
  player_->open_section(form.section);
  player_->await_screen(form.screen);
  if (form.opener) player_->click_button(form.opener);
  for (size_t i = 0; i < form.entries.size(); ++i) {
    const auto& [field, text] = form.entries[i];
    ASSERT_NO_FATAL_FAILURE(focus(field));
    if (i + 1 < form.entries.size()) {
      type_busy(text);
      continue;
    }
    const auto press = aim(button_reading(form.button));
    type_busy(text);
    click(press);
  }
  const json bodies = await_received(form.method, form.path);
  ASSERT_EQ(bodies.size(), 1u) << player_->page_text();
  for (const auto& [key, value] : form.sent.items()) EXPECT_EQ(bodies[0][key], value) << bodies.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormPressTest,
    ::testing::Values(
        FormPress{"TheNewsEditorPublishesTheWholeText", "ZarvoAdmin", "admin123", "Новости", "news",
                  "Написать новость",
                  {{field_labelled("Заголовок"), "Patch notes"}, {field_labelled("Текст"), "Quick body text typed fast"}},
                  "Опубликовать", "POST", "/api/news",
                  json{{"title", "Patch notes"}, {"body", "Quick body text typed fast"}}},
        FormPress{"AFriendRequestGoesToTheWholeNickname", "Alex", "alex1234", "Друзья", "friends", nullptr,
                  {{field_with_placeholder("Ник игрока"), "Notch_fan"}}, "Добавить", "POST",
                  "/api/friends/requests", json{{"nickname", "Notch_fan"}}},
        FormPress{"TheCoinGrantPaysTheWholeAmount", "ZarvoAdmin", "admin123", "Магазин", "shop", nullptr,
                  {{field_with_placeholder("Ник"), "Alex"}, {field_with_placeholder("100 или -50"), "1250"}},
                  "Применить", "POST", "/api/admin/coins", json{{"nickname", "Alex"}, {"amount", 1250}}}),
    [](const ::testing::TestParamInfo<FormPress>& info) { return std::string(info.param.name); });

TEST_F(KeysBeforePressTest, ASettingsFieldLeftByAClickSavesItsWholeText) {
  start("Alex", "alex1234");
  player_->open_section("Настройки");
  player_->await_screen("settings");
  const std::string args = field_labelled("Аргументы JVM");
  ASSERT_NO_FATAL_FAILURE(focus(args));
  keys_->tap_with("Control_L", "a");
  // Anywhere outside the field: the screen's heading.
  const auto outside = aim(kHeading);
  type_busy("-XX:+UseZGC -Dtyped=whole");
  click(outside);
  const auto settings_file = session_->data_root() / "settings.json";
  json stored;
  const bool saved = LauncherSession::wait_until(
      [&] {
        std::ifstream in(settings_file);
        stored = json::parse(in, nullptr, false);
        return stored.is_object() && stored.value("jvmArgs", "") == "-XX:+UseZGC -Dtyped=whole";
      },
      30s);
  EXPECT_TRUE(saved) << stored.dump();
  EXPECT_EQ(value_of(args), "-XX:+UseZGC -Dtyped=whole");
}

// Steve of the demo keeps two skins.
class SkinRenameTest : public FastTypingTest {
 protected:
  SkinRenameTest() { backend_.run_demo_seed(); }
};

TEST_F(SkinRenameTest, ASkinRenamedByAClickOutsideKeepsEveryKey) {
  start("Steve", "zarvo123");
  player_->open_section("Скины");
  player_->await_screen("skins");
  const std::string rename = "const el = document.querySelector('button[aria-label=\"Переименовать\"]');";
  ASSERT_TRUE(LauncherSession::wait_until([&] { return wd().find_element(rename + "return el;").has_value(); }, 20s))
      << player_->page_text();
  click(aim(rename));
  const std::string field = "const el = document.querySelector('input[aria-label=\"Переименовать\"]');";
  ASSERT_TRUE(await_focus(field));
  keys_->tap_with("Control_L", "a");
  const auto outside = aim(kHeading);
  type_busy("Summer1abc");
  click(outside);
  const json renamed = await_received("PATCH", "/api/skin/library/*");
  ASSERT_EQ(renamed.size(), 1u) << player_->page_text();
  EXPECT_EQ(renamed[0]["name"], "Summer1abc");
}

}  // namespace
}  // namespace zl::e2e
