// An administrator walks through every section of the stand-in launcher in the
// real window: the screens cross-fade without a flash, no screen breaks the page's security policy, the window moves
// by its own title bar and maximises on a double press there, and a skin
// picked in the native file dialog by keyboard reaches the back end whole.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/repaints.hpp"
#include "harness/road_test.hpp"
#include "harness/screen.hpp"
#include "shell/base64.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A real 64×64 skin: a PNG whose pixels differ, so its bytes are not trivial.
std::string skin_png() {
  std::vector<unsigned char> rgba;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 4),
                               static_cast<unsigned char>((x ^ y) * 4), 255});
    }
  }
  return encode_png(rgba.data(), 64, 64, true);
}

json violations(LauncherSession& s) { return s.driver().execute("return window.__zlTest.violations;"); }

// Records each screen layer's opacity at every frame the page draws.
void watch_fades(LauncherSession& s) {
  s.driver().execute(R"(
    const frames = [];
    window.__zlFades = frames;
    const tick = () => {
      if (window.__zlFades !== frames) return;
      const frame = {};
      for (const layer of document.querySelectorAll('.screen-layer')) {
        frame[layer.dataset.screen] = Number(getComputedStyle(layer).opacity);
      }
      frames.push(frame);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);)");
}

// The frames where a fade went back: the screen coming in must only gain
// opacity, every other one only lose it.
std::vector<std::string> fades_going_back(LauncherSession& s, const std::string& entering) {
  const json frames = s.driver().execute("const f = window.__zlFades; window.__zlFades = null; return f;");
  std::map<std::string, double> last;
  std::vector<std::string> faults;
  for (size_t i = 0; i < frames.size(); ++i) {
    for (const auto& [screen, value] : frames[i].items()) {
      const double opacity = value.get<double>();
      if (auto it = last.find(screen); it != last.end()) {
        const double change = screen == entering ? opacity - it->second : it->second - opacity;
        if (change < -0.02) faults.push_back(fmt::format("frame {}: {} {:.2f} -> {:.2f}", i, screen, it->second, opacity));
      }
      last[screen] = opacity;
    }
  }
  return faults;
}

// The rail's sections with the screen each opens.
struct Section {
  const char* label;
  const char* screen;
};
constexpr Section kSections[] = {
    {"Магазин", "shop"}, {"Скины", "skins"},   {"Новости", "news"},        {"Друзья", "friends"},
    {"Сборки", "builds"}, {"Настройки", "settings"}, {"Главная", "home"},
};

class ScreensTest : public RoadTest {
 protected:
  ScreensTest() {
    backend_.seed({{"users",
                    {{{"nickname", "ZarvoAdmin"}, {"password", "admin123"}, {"role", "admin"}},
                     {{"nickname", "Steve"}, {"password", "zarvo123"}}}},
                   {"news",
                    {{{"id", "n1"},
                      {"title", "Сервер открыт"},
                      {"body", "Заходите."},
                      {"imageUrl", nullptr},
                      {"pinned", true},
                      {"createdAt", "2026-12-01T10:00:00Z"},
                      {"updatedAt", "2026-12-01T10:00:00Z"},
                      {"author", "ZarvoAdmin"}}}},
                   {"coins", {{"ZarvoAdmin", 500}}}});
  }
};

TEST_F(ScreensTest, EverySectionKeepsThePolicyAndTheTitleBarMovesAndMaximisesTheWindow) {
  LauncherSession session(road_options(backend_, vendor_));
  Player player(session);
  session.wait_for_page();
  player.sign_in("ZarvoAdmin", "admin123");
  EXPECT_EQ(violations(session), json::array());
  // Home's own fade-in ends before the first section's fade is watched.
  player.await_screen("home");

  for (const Section& section : kSections) {
    watch_fades(session);
    player.open_section(section.label);
    ASSERT_TRUE(LauncherSession::wait_until([&] { return player.shown_screen() == section.screen; }, 15s))
        << section.label << " opened " << player.shown_screen();
    // The screen has come in and shows what its requests brought before it is drawn.
    player.await_screen(section.screen);
    // The screens cross-fade one way: neither flashes back at the end.
    EXPECT_EQ(fades_going_back(session, section.screen), std::vector<std::string>()) << "opening " << section.screen;
    expect_drawn(session.save_screenshot(std::string("screen-") + section.screen), section.screen);
    EXPECT_EQ(violations(session), json::array()) << "on " << section.screen;
    // Every service the screen asked answered: no error toast.
    EXPECT_EQ(player.error_toasts(), json::array()) << "on " << section.screen;
  }

  // The title bar: a press and a move drag the window.
  auto& wd = session.driver();
  const Rect start = wd.window_rect();
  // The bar, between the brand and the buttons.
  const bool moved = session.pointer().drag(start.x + start.width / 2, start.y + 14, -8, 6, 10,
                                            [&] { return wd.window_rect().y > start.y; });
  ASSERT_TRUE(moved) << "the window did not follow its title bar";
  const Rect dragged = wd.window_rect();
  EXPECT_LT(dragged.x, start.x);
  EXPECT_EQ(dragged.width, start.width);
  EXPECT_EQ(dragged.height, start.height);

  // A double press on the bar maximises the window; another one restores it.
  auto double_press = [&](const Rect& on) {
    // Each press is held a moment, as the shell starts a window drag only
    // while the button is down.
    session.pointer().double_press(on.x + on.width / 2, on.y + 14, 60ms, 90ms);
  };
  double_press(dragged);
  ASSERT_TRUE(LauncherSession::wait_until([&] { return wd.window_rect().width >= kScreenWidth - 2; }, 10s))
      << wd.window_rect().width;
  EXPECT_GE(wd.window_rect().height, kScreenHeight - 40);
  expect_drawn(session.save_screenshot("screen-maximised"), "maximised");
  double_press(wd.window_rect());
  EXPECT_TRUE(LauncherSession::wait_until([&] { return wd.window_rect().width == start.width; }, 10s))
      << wd.window_rect().width;
  EXPECT_EQ(violations(session), json::array());
}

TEST_F(ScreensTest, ASkinPickedInTheNativeDialogReachesTheBackEndWhole) {
  zl::testing::TempDir files;
  const auto skin_path = files / "my-skin.png";
  const std::string skin = skin_png();
  zl::testing::write_file(skin_path, skin);

  LauncherSession session(road_options(backend_, vendor_));
  Player player(session);
  session.wait_for_page();
  player.sign_in("Steve", "zarvo123");
  player.open_section("Скины");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Загрузка скина"); }, 15s));

  player.click_button("Выбрать PNG…");
  // The dialog is the desktop's own window: the path goes in by keyboard.
  Keyboard keys(session.desktop().display());
  ASSERT_TRUE(LauncherSession::wait_until([&] { return keys.focus_window("Выберите PNG со скином"); }, 30s));
  std::this_thread::sleep_for(500ms);  // keys pressed before the dialog settles can be lost
  keys.tap_with("Control_L", "l");
  std::this_thread::sleep_for(500ms);  // the location field appears
  keys.type_text(skin_path.string());
  std::this_thread::sleep_for(300ms);
  std::ofstream(std::filesystem::path(ZL_BINARY_DIR) / "e2e-artifacts" / "skins-dialog-screen.png", std::ios::binary)
      << session.capture_screen();
  keys.tap("Return");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.text_shown("Новый скин (предпросмотр)"); }, 20s))
      << session.driver().execute("return document.body.innerText;").dump();
  expect_drawn(session.save_screenshot("skins-picked"), "skin picked");

  player.click_button("Загрузить скин");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        return player.text_shown(
            "Скин загружен и добавлен в «Мои скины». В игре — при следующем входе на сервер.");
      },
      20s))
      << session.driver().execute("return document.body.innerText;").dump();
  expect_drawn(session.save_screenshot("skins-uploaded"), "skin uploaded");

  json upload;
  for (const auto& r : backend_.requests()) {
    if (r["method"] == "POST" && r["path"] == "/api/skin/upload") upload = r;
  }
  ASSERT_TRUE(upload.is_object()) << "no upload reached the back end";
  const std::string content_type = upload["contentType"];
  EXPECT_EQ(content_type.rfind("multipart/form-data; boundary=", 0), 0u) << content_type;
  const auto raw = shell::decode_base64(upload["raw"].get<std::string>());
  ASSERT_TRUE(raw.has_value());
  const std::string body(raw->begin(), raw->end());
  // The form's part "skin" carries the file's bytes as they are on disk.
  const auto part = body.find("name=\"skin\"");
  ASSERT_NE(part, std::string::npos) << body.substr(0, 300);
  const auto bytes_at = body.find("\r\n\r\n", part);
  ASSERT_NE(bytes_at, std::string::npos);
  EXPECT_EQ(body.compare(bytes_at + 4, skin.size(), skin), 0) << "the skin's bytes changed on the way";
  EXPECT_EQ(body.compare(bytes_at + 4 + skin.size(), 4, "\r\n--"), 0) << "the part holds more than the skin";
  EXPECT_EQ(violations(session), json::array());
}

TEST_F(ScreensTest, AScreenThatFailsToDrawIsInTheLaunchersLogFile) {
  LauncherSession session(road_options(backend_, vendor_));
  Player player(session);
  session.wait_for_page();
  player.sign_in("Steve", "zarvo123");
  // Only the news list formats its dates through this method: the news screen throws, nothing else.
  session.driver().execute(R"(
    Object.defineProperty(Intl.DateTimeFormat.prototype, 'format', {
      configurable: true,
      get() { throw new Error('formatter broken'); },
    });)");
  player.open_section("Новости");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.text_shown("Этот раздел не удалось показать."); }, 20s))
      << player.page_text();

  // One record of the log file for the failure: the screen's line, with the error's message.
  const std::filesystem::path file = session.data_root() / "logs" / "launcher.log";
  const std::string ours = R"([ERROR][zarvo_launcher_lib::shell::page] screen "news" failed to draw: Error: formatter broken\n)";
  auto records = [&] {
    std::vector<std::string> found;
    std::istringstream lines(std::filesystem::exists(file) ? zl::testing::read_file(file) : "");
    for (std::string line; std::getline(lines, line);) {
      if (line.find("formatter broken") != std::string::npos) found.push_back(line);
    }
    return found;
  };
  auto has_ours = [&] {
    for (const auto& line : records()) {
      if (line.find(ours) != std::string::npos) return true;
    }
    return false;
  };
  // Any other record of the same failure is written before the screen's line, by the same logger.
  ASSERT_TRUE(LauncherSession::wait_until(has_ours, 20s))
      << (std::filesystem::exists(file) ? zl::testing::read_file(file) : "no log file");
  const auto found = records();
  ASSERT_EQ(found.size(), 1u) << "logged once per failure:\n" << zl::testing::read_file(file);
  EXPECT_NE(found[0].find(ours), std::string::npos) << found[0];
}

// The sign-in's column scrolls beside the page's own bars, and the status
// pill's wave loops in it below the form: each frame of the wave repaints the
// wave alone, never the form's text fields (whose repaint, with the look
// beneath them, cost the window at rest more than the wave itself).
TEST_F(ScreensTest, TheLoopInTheSignInsColumnRepaintsNoTextFieldBesideIt) {
  auto options = road_options(backend_, vendor_);
  // Nothing else loops: the Halloween decor is off.
  options.settings_json = json{{"halloween", false}}.dump();
  LauncherSession session(options);
  Player player(session);
  auto& wd = session.driver();
  session.wait_for_page();
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Вход по нику"); }, 30s));
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return wd.execute("return document.querySelector('.server-pill__ring') !== null;") == true; }, 30s))
      << player.page_text();
  // No caret blinks in a field meanwhile, and what leaving it and the screen's
  // entrance change has ended: only the endless loops move.
  wd.execute("document.activeElement?.blur(); return true;");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        return wd.execute("return document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity);") ==
               true;
      },
      30s));

  const Rect window = wd.window_rect();
  const auto on_screen = [&](const json& r) {
    const int x = window.x + r[0].get<int>(), y = window.y + r[1].get<int>();
    return ScreenBox{x, y, x + r[2].get<int>(), y + r[3].get<int>()};
  };
  const json boxes = wd.execute(R"JS(
    const box = (el) => { const r = el.getBoundingClientRect(); return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.width), Math.ceil(r.height)]; };
    return { fields: [...document.querySelectorAll('input')].map(box), wave: box(document.querySelector('.server-pill__ring').parentElement) };)JS");
  ASSERT_GE(boxes["fields"].size(), 2u) << boxes.dump();
  const ScreenBox dot = on_screen(boxes["wave"]);

  // The wave moves in steps: a few of them, seen by its animation's own clock.
  const auto wave_time = [&] {
    return wd.execute(R"JS(return Number(document.getAnimations().find((a) => a.animationName === 'pill-ring')?.currentTime ?? -1);)JS")
        .get<double>();
  };
  const auto wave_moves = [&] {
    const double start = wave_time();
    return start >= 0 && LauncherSession::wait_until([&] { return wave_time() > start + 1500; }, 30s);
  };
  // What the screen's first answers change (the pill taking in the status, the
  // panels' shadows drawn once) is over while the wave first moves.
  ASSERT_TRUE(wave_moves());
  RepaintWatch repaints(session.desktop().display());
  repaints.restart();
  ASSERT_TRUE(wave_moves());

  const auto& seen = repaints.repaints();
  const bool wave_repainted = std::any_of(seen.begin(), seen.end(), [&](const ScreenBox& b) {
    return b.meets({dot.left - 10, dot.top - 10, dot.right + 10, dot.bottom + 10});
  });
  EXPECT_TRUE(wave_repainted) << seen.size() << " repaints, none of the wave's";
  std::vector<std::string> over_fields;
  for (const json& field : boxes["fields"]) {
    const ScreenBox box = on_screen(field);
    for (const ScreenBox& b : seen) {
      if (b.meets(box)) over_fields.push_back(fmt::format("{}x{} at {},{}", b.width(), b.height(), b.left, b.top));
    }
  }
  EXPECT_TRUE(over_fields.empty()) << over_fields.size() << " repaints met a text field, the first "
                                   << over_fields.front() << "; the fields: " << boxes["fields"].dump();
}

}  // namespace
}  // namespace zl::e2e
