// An administrator double-presses the coin grant with the real mouse, at a
// hand's pace: the back end is asked once, with the amount that was typed,
// however soon its answer comes back before the page has drawn it.
#include <gtest/gtest.h>

#include <thread>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The on-screen centre of the control a script finds (scrolled into view first);
// the window is undecorated, so the page starts at the window's corner.
std::pair<int, int> centre_on_screen(LauncherSession& s, const std::string& finder) {
  const json box = s.driver().execute(finder + R"JS(
    if (!el) return null;
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  )JS");
  if (!box.is_array()) throw std::runtime_error("not on screen: " + finder);
  const Rect window = s.driver().window_rect();
  return {window.x + box[0].get<int>(), window.y + box[1].get<int>()};
}

constexpr const char* kGrantButton =
    "const el = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Применить');";
constexpr const char* kNickField = "const el = document.querySelector('input[placeholder=\"Ник\"]');";

class DoublePressTest : public ::testing::Test {
 protected:
  DoublePressTest() : vendor_(vendor_dir_.path()) {
    backend_.seed({{"users",
                    {{{"nickname", "ZarvoAdmin"}, {"password", "admin123"}, {"role", "admin"}},
                     {{"nickname", "Alex"}, {"password", "alex1234"}}}},
                   {"coins", {{"Alex", 10}}}});
  }

  FakeBackEnd backend_;
  zl::testing::TempDir vendor_dir_;
  VendorStandin vendor_;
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
  ASSERT_TRUE(LauncherSession::wait_until([&] { return (nick = wd.find_element(std::string(kNickField) + "return el;")).has_value(); }, 20s))
      << player.page_text();
  wd.send_keys(*nick, "Alex");
  wd.send_keys(*wd.find_element("return document.querySelector('input[placeholder=\"100 или -50\"]');"), "100");

  const auto [x, y] = centre_on_screen(session, kGrantButton);
  session.pointer().move_to(x, y);
  for (int i = 0; i < 2; ++i) {
    session.pointer().press();
    std::this_thread::sleep_for(40ms);
    session.pointer().release();
    std::this_thread::sleep_for(60ms);
  }
  // A press after the two: once the page has taken it, it has taken both before it.
  const auto [nx, ny] = centre_on_screen(session, kNickField);
  session.pointer().move_to(nx, ny);
  session.pointer().press();
  session.pointer().release();
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return wd.execute(std::string(kNickField) + "return document.activeElement === el;") == true; }, 20s));
  // No grant still on its way.
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return wd.execute(std::string(kGrantButton) + "return !!el && !el.disabled;") == true; }, 20s));

  const json requests = backend_.requests();
  ASSERT_EQ(count_requests(requests, "POST", "/api/admin/coins"), 1u) << requests.dump();
  for (const json& r : requests) {
    if (r.value("path", "") == "/api/admin/coins") EXPECT_EQ(r["body"]["amount"], 100) << r.dump();
  }
  EXPECT_EQ(player.error_toasts(), json::array());
}

}  // namespace
}  // namespace zl::e2e
