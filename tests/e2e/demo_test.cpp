// The stand-in session's demo, as the README walks a new player through it,
// on the demo seed itself and the fake back end keeping its state in a file:
// Steve signs in and sees his friends, plays and stops, makes a build, finds
// and installs a mod from the stand-in Modrinth, keeps and applies a config;
// the session starts again with his stored session; then Alex, who has no
// password yet, signs in with one of his choosing and is asked to set one.
#include <gtest/gtest.h>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

bool page_holds(Player& player, const std::string& text) { return player.page_text().find(text) != std::string::npos; }

std::string console_text(LauncherSession& s) {
  const auto v = s.driver().execute("const c = document.querySelector('[data-console]'); return c ? c.innerText : '';");
  return v.is_string() ? v.get<std::string>() : "";
}

// Types into the field whose placeholder reads `placeholder` (fields without a label).
void type_into_placeholder(LauncherSession& s, const std::string& placeholder, const std::string& text) {
  std::optional<std::string> field;
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        field = s.driver().find_element("return document.querySelector(`input[placeholder=\"${arguments[0]}\"]`);",
                                        json::array({placeholder}));
        return field.has_value();
      },
      20s))
      << placeholder;
  s.driver().send_keys(*field, text);
}

// Presses the button named `name` in the panel headed `heading` (the same label stands elsewhere too).
void click_in_panel(LauncherSession& s, const std::string& heading, const std::string& name) {
  std::optional<std::string> button;
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        button = s.driver().find_element(R"JS(
          const [heading, name] = arguments;
          const h = [...document.querySelectorAll('h1,h2,h3')].find((e) => e.textContent.trim() === heading);
          for (let box = h ? h.parentElement : null; box; box = box.parentElement) {
            const b = [...box.querySelectorAll('button')].find((e) => (e.innerText || '').trim() === name);
            if (b) return b;
          }
          return null;
        )JS",
                                         json::array({heading, name}));
        return button.has_value();
      },
      20s))
      << heading << " / " << name;
  s.driver().click(*button);
}

// Chooses the option reading `option` in the select labelled `label`, as a player picks it.
void choose(LauncherSession& s, const std::string& label, const std::string& option) {
  const auto chosen = s.driver().execute(R"JS(
    const [label, option] = arguments;
    const select = [...document.querySelectorAll('select')].find((e) => e.getAttribute('aria-label') === label ||
      [...document.querySelectorAll('label')].some((l) => l.htmlFor === e.id && l.textContent.trim() === label));
    const wanted = select ? [...select.options].find((o) => o.textContent.trim() === option) : null;
    if (!wanted) return false;
    const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
    set.call(select, wanted.value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  )JS",
                                           json::array({label, option}));
  ASSERT_EQ(chosen, true) << label << " / " << option << "\n" << Player(s).page_text();
}

// A demo session left open holds the fake back end's port: the window tests
// say so in one line instead of failing at their first request.
TEST(DemoPortTest, AWindowTestSaysInOneLineThatPort8080IsTaken) {
  standin::Server demo(FakeBackEnd::kPort);
  try {
    FakeBackEnd backend;
    ADD_FAILURE() << "the fake back end started beside another program on its port";
  } catch (const std::runtime_error& e) {
    const std::string said = e.what();
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    EXPECT_NE(said.find("port 8080 is taken by another program"), std::string::npos) << said;
    EXPECT_NE(said.find("scripts/run.sh --standin"), std::string::npos) << said;
  }
}

class DemoTest : public ::testing::Test {
 protected:
  DemoTest() : vendor_(vendor_dir_.path()) { start_backend(); }

  // The session's back end: its state in the session folder, the demo seed on top.
  void start_backend() {
    backend_.reset();
    backend_ = std::make_unique<FakeBackEnd>(session_dir_.path() / "backend-state.json");
    backend_->run_demo_seed();
  }

  zl::testing::TempDir session_dir_;
  zl::testing::TempDir vendor_dir_;
  VendorStandin vendor_;
  std::unique_ptr<FakeBackEnd> backend_;
};

TEST_F(DemoTest, TheReadmesDemoWorksRoadByRoad) {
  LauncherSession session(road_options(*backend_, vendor_));
  Player player(session);
  session.wait_for_page();

  // Steve signs in; home shows his friends (Alex in the lobby, the admin).
  player.sign_in("Steve", "zarvo123");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.text_shown("Alex"); }, 20s)) << player.page_text();
  EXPECT_TRUE(player.text_shown("ZarvoAdmin")) << player.page_text();
  expect_drawn(session.save_screenshot("demo-home-steve"), "home");

  // PLAY: the demo game with its Fabric installs, runs and writes to the console.
  player.click_button("ИГРАТЬ");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return session.invoke("plugin:window|is_minimized").value == true ||
                   player.progress_text().rfind("Minecraft is running", 0) == 0; },
      180s))
      << player.progress_text() << "\n" << player.page_text();
  if (session.invoke("plugin:window|is_minimized").value == true) {
    ASSERT_TRUE(session.invoke("plugin:window|unminimize").ok);
  }
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return player.progress_text().rfind("Minecraft is running", 0) == 0; }, 30s))
      << player.progress_text();
  // The game's lines reach the console in batches: both are waited for.
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        const std::string console = console_text(session);
        return console.find("[main/INFO]: Setting user: Steve") != std::string::npos &&
               console.find("[main/INFO]: running until stopped") != std::string::npos;
      },
      30s))
      << console_text(session);
  expect_drawn(session.save_screenshot("demo-running"), "running");
  player.click_button("Стоп");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return session.invoke("game_running").value == false; }, 30s));
  ASSERT_TRUE(LauncherSession::wait_until([&] { return !player.text_shown("Стоп"); }, 20s));
  EXPECT_EQ(player.error_toasts(), json::array());

  // Builds: a new build, then "sodium" from the stand-in Modrinth into it.
  player.open_section("Сборки");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.shown_screen() == "builds"; }, 15s));
  player.click_button("Новая сборка");
  player.type_into("Название", "Моды Стива");
  click_in_panel(session, "Новая сборка", "Создать сборку");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return page_holds(player, "Сборка создана и подключена поверх Zarvo."); },
                                          20s))
      << player.page_text();
  type_into_placeholder(session, "Поиск модов, например Sodium", "sodium");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return page_holds(player, "Результаты по запросу «sodium»") && player.text_shown("Sodium (stand-in)") &&
                   !player.text_shown("Lithium (stand-in)"); },
      20s))
      << player.page_text();
  expect_drawn(session.save_screenshot("demo-modrinth-search"), "search");
  player.click_button("Установить");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return page_holds(player, "Установлено в «Моды Стива»: sodium-1.0.0-mc26.2.jar"); }, 30s))
      << player.page_text();
  // The mod check of the build lists the new mod, and it fits.
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return page_holds(player, "Все моды совместимы со сборкой Zarvo") && player.text_shown("1 мод поверх Zarvo"); },
      30s))
      << player.page_text();
  const auto builds = session.invoke("get_settings").value["builds"];
  ASSERT_EQ(builds.size(), 1u) << builds.dump();
  EXPECT_TRUE(fs::is_regular_file(fs::path(builds[0]["clientDir"].get<std::string>()) / "mods" /
                                  "sodium-1.0.0-mc26.2.jar"))
      << builds.dump();
  session.driver().execute("document.querySelector('.build-card').scrollIntoView({ block: 'center' }); return true;");
  expect_drawn(session.save_screenshot("demo-mod-installed"), "installed");

  // A config preset from the settings the game wrote, applied to the build.
  player.type_into("Название нового конфига", "Мой конфиг");
  player.click_button("Сохранить текущие настройки игры");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.text_shown("Мой конфиг"); }, 20s)) << player.page_text();
  choose(session, "Конфиг для сборки Моды Стива", "Мой конфиг");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return session.invoke("get_settings").value["builds"][0].value("configPreset", "") != ""; }, 20s))
      << session.invoke("get_settings").value.dump();
  EXPECT_EQ(player.error_toasts(), json::array());
  expect_drawn(session.save_screenshot("demo-config-applied"), "config");

  // The session starts again: the back end finds its state, so Steve's stored
  // session still holds and home shows without the sign-in screen.
  start_backend();
  session.restart();
  session.wait_for_page();
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.home_shown(); }, 30s)) << player.page_text();
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.text_shown("Alex"); }, 20s)) << player.page_text();

  // Sign out, and Alex signs in with a password of his choosing: the gate asks him to keep one.
  player.open_section("Выйти");
  player.sign_in("Alex", "alex-pass-1");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return page_holds(player, "Придумайте пароль для Alex"); }, 20s))
      << player.page_text();
  expect_drawn(session.save_screenshot("demo-alex-gate"), "gate");
  player.type_into("Пароль", "alex-pass-1");
  player.type_into("Повторите пароль", "alex-pass-1");
  player.click_button("Сохранить пароль");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return !page_holds(player, "Придумайте пароль для Alex"); }, 20s))
      << player.page_text();
  EXPECT_EQ(player.error_toasts(), json::array());
  expect_drawn(session.save_screenshot("demo-alex-home"), "alex home");
}

}  // namespace
}  // namespace zl::e2e
