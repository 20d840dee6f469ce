// Keys typed fast with the real keyboard while the page is held busy, and a
// press with the real mouse right after the last key: the window hands the
// press over only once the page has taken every key before it, so each field
// holds exactly what was typed into it and every form acts on the whole text
// (read back from what the back end received, or from the settings file).
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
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
