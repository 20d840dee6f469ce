// Settings in the real window: the player moves the memory slider, picks a
// style, flips a switch and types a client folder key by key; each value
// reaches "settings.json", only the final folder is laid out, and the next
// start shows the same values in the same style.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// WebDriver's key codes.
constexpr const char* kArrowRight = "\xee\x80\x94";  // U+E014
constexpr const char* kEnter = "\xee\x80\x87";       // U+E007
constexpr const char* kControl = "\xee\x80\x89";     // U+E009
constexpr const char* kReleaseAll = "\xee\x80\x80";  // U+E000
constexpr const char* kBackspace = "\xee\x80\x83";   // U+E003

constexpr const char* kControlLabelled = R"JS(
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
  return label ? document.getElementById(label.htmlFor) : null;
)JS";
constexpr const char* kStyleCard = R"JS(
  return [...document.querySelectorAll('button[aria-pressed]')].find(
    (b) => b.innerText.trim().startsWith(arguments[0])) ?? null;
)JS";
constexpr const char* kSwitchLabelled = R"JS(
  return [...document.querySelectorAll('button[role="switch"]')].find((b) => {
    const label = document.getElementById(b.getAttribute('aria-labelledby'));
    return label && label.textContent.trim() === arguments[0];
  }) ?? null;
)JS";

// How wide the vertical scroll bar beside the content is in each box whose
// content overflows it.
constexpr const char* kScrollBarWidths = R"JS(
  return [...document.querySelectorAll('*')].flatMap((el) => {
    const css = getComputedStyle(el);
    if (!['auto', 'scroll'].includes(css.overflowY) || el.scrollHeight <= el.clientHeight) return [];
    return [el.offsetWidth - el.clientWidth - parseFloat(css.borderLeftWidth) - parseFloat(css.borderRightWidth)];
  });
)JS";

constexpr const char* kSlider = "Выделено ОЗУ";
constexpr const char* kStyle = "Пиксель";
constexpr const char* kSwitch = "Запускать в полноэкранном режиме";
constexpr const char* kFolderField = "Папка клиента";

nlohmann::json read_json(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

// What the settings screen shows for the four controls.
struct Shown {
  int ram = 0;
  bool style_pressed = false;
  std::string page_style;
  bool switch_on = false;
  std::string folder;
};

Shown shown(LauncherSession& s) {
  auto& wd = s.driver();
  const auto args = nlohmann::json::array({kSlider, kStyle, kSwitch, kFolderField});
  const auto v = wd.execute(std::string("const [slider, style, sw, folder] = arguments;") + R"JS(
    const byLabel = (t) => { const l = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === t);
                             return l ? document.getElementById(l.htmlFor) : null; };
    const card = [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.innerText.trim().startsWith(style));
    const toggle = [...document.querySelectorAll('button[role="switch"]')].find((b) =>
      document.getElementById(b.getAttribute('aria-labelledby'))?.textContent.trim() === sw);
    return { ram: Number(byLabel(slider)?.value ?? 0), pressed: card?.getAttribute('aria-pressed') === 'true',
             pageStyle: document.documentElement.getAttribute('data-style') ?? '',
             on: toggle?.getAttribute('aria-checked') === 'true', folder: byLabel(folder)?.value ?? '' };
  )JS",
                            args);
  return {v["ram"].get<int>(), v["pressed"].get<bool>(), v["pageStyle"].get<std::string>(), v["on"].get<bool>(),
          v["folder"].get<std::string>()};
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsTest, SliderStyleSwitchAndTypedFolderAreSavedLaidOutAndShownAgainAfterARestart) {
  FakeBackEnd backend;
  backend.seed({{"users", {{{"nickname", "Alex"}, {"password", "secret12"}}}}});
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path());
  SessionOptions options = road_options(backend, vendor);
  LauncherSession session(options);
  Player player(session);
  auto& wd = session.driver();
  const fs::path settings_file = session.data_root() / "settings.json";

  session.wait_for_page();
  player.sign_in("Alex", "secret12");
  player.open_section("Настройки");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Оформление"); }, 30s));
  // The long settings column scrolls beside the page's own 10-px bar. WebKit's
  // overlay bar instead takes no room and, each time the pointer comes in,
  // repaints its strip every frame for seconds.
  const auto bars = wd.execute(kScrollBarWidths);
  ASSERT_FALSE(bars.empty());
  for (const auto& width : bars) EXPECT_EQ(width.get<double>(), 10) << bars.dump();
  const Shown before = shown(session);
  ASSERT_FALSE(before.style_pressed);
  ASSERT_FALSE(before.switch_on);
  ASSERT_FALSE(before.folder.empty());

  // The slider, two steps to the right with the keyboard.
  const auto slider = wd.find_element(kControlLabelled, nlohmann::json::array({kSlider}));
  ASSERT_TRUE(slider);
  wd.send_keys(*slider, std::string(kArrowRight) + kArrowRight);
  ASSERT_TRUE(LauncherSession::wait_until([&] { return shown(session).ram > before.ram; }, 10s));
  const int ram = shown(session).ram;
  ASSERT_TRUE(LauncherSession::wait_until([&] { return read_json(settings_file).value("ramMb", 0) == ram; }, 10s))
      << read_json(settings_file).dump();

  // A style card and a switch, clicked.
  const auto card = wd.find_element(kStyleCard, nlohmann::json::array({kStyle}));
  ASSERT_TRUE(card);
  wd.click(*card);
  const auto toggle = wd.find_element(kSwitchLabelled, nlohmann::json::array({kSwitch}));
  ASSERT_TRUE(toggle);
  wd.click(*toggle);
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        const auto saved = read_json(settings_file);
        return saved.value("uiStyle", "") == "pixel" && saved.value("fullscreen", false);
      },
      10s))
      << read_json(settings_file).dump();

  // A new client folder: the old text cleared, the new one typed key by key, then Enter.
  const fs::path games = session.desktop().home() / "games";
  const fs::path folder = games / "zarvo-client";
  const auto field = wd.find_element(kControlLabelled, nlohmann::json::array({kFolderField}));
  ASSERT_TRUE(field);
  wd.send_keys(*field, std::string(kControl) + "a" + kReleaseAll + kBackspace);
  for (const char c : folder.string()) wd.send_keys(*field, std::string(1, c));
  EXPECT_FALSE(fs::exists(games)) << "a folder was made while typing";
  wd.send_keys(*field, kEnter);
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return read_json(settings_file).value("clientDir", "") == folder.string(); }, 10s))
      << read_json(settings_file).dump();
  // Only the final folder is laid out: nothing for the prefixes typed on the way.
  EXPECT_EQ(entries(games), std::vector<std::string>{"zarvo-client"});
  for (const char* sub : {"mods", "config", "resourcepacks", "shaderpacks"}) {
    EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
  }
  const auto saved = read_json(settings_file);
  EXPECT_EQ(saved.value("ramMb", 0), ram);
  EXPECT_EQ(saved.value("uiStyle", ""), "pixel");
  EXPECT_TRUE(saved.value("fullscreen", false));
  expect_drawn(session.save_screenshot("settings-changed"), "settings changed");

  session.restart();
  session.wait_for_page();
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.home_shown(); }, 30s)) << player.shown_screen();
  // The style is there from the first screen on.
  EXPECT_EQ(session.driver().execute("return document.documentElement.getAttribute('data-style');"), "pixel");
  expect_drawn(session.save_screenshot("settings-home-after-restart"), "home after restart");
  player.open_section("Настройки");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Оформление"); }, 30s));
  ASSERT_TRUE(LauncherSession::wait_until([&] { return shown(session).folder == folder.string(); }, 10s))
      << shown(session).folder;
  const Shown after = shown(session);
  EXPECT_EQ(after.ram, ram);
  EXPECT_TRUE(after.style_pressed);
  EXPECT_EQ(after.page_style, "pixel");
  EXPECT_TRUE(after.switch_on);
  expect_drawn(session.save_screenshot("settings-after-restart"), "settings after restart");
}

}  // namespace
}  // namespace zl::e2e
