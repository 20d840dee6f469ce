// A new player's first run in the real window of the stand-in launcher, against
// the fake back end, zl-standin and a Secret Service on the desktop's bus:
// create an account by clicks and keys, close the window, start again on the
// session the Secret Service kept, sign out.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// The bearer tokens the launcher sent to the back end.
std::set<std::string> bearer_tokens(const nlohmann::json& requests) {
  std::set<std::string> tokens;
  for (const auto& r : requests) {
    if (!r["authorization"].is_string()) continue;
    const std::string a = r["authorization"];
    if (a.rfind("Bearer ", 0) == 0) tokens.insert(a.substr(7));
  }
  return tokens;
}

// Files under `root` whose bytes contain `needle`.
std::vector<std::string> files_holding(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); it != decltype(it)(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST(FirstRunTest, CreateAccountCloseStartAgainOnTheStoredSessionThenSignOut) {
  FakeBackEnd backend;
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path());
  SessionOptions options = road_options(backend, vendor);
  LauncherSession session(options);
  Player player(session);

  session.wait_for_page();
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Вход по нику"); }, 30s));
  expect_drawn(session.save_screenshot("first-run-signin"), "sign-in");

  player.click_button("Нет аккаунта? Создать");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Новый аккаунт"); }, 10s));
  player.type_into("Никнейм", "Newcomer");
  player.type_into("Пароль", "secret12");
  player.type_into("Повторите пароль", "secret12");
  expect_drawn(session.save_screenshot("first-run-create-account"), "create account");
  player.click_button("Создать аккаунт");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.home_shown(); }, 30s))
      << "screen: " << player.shown_screen();
  expect_drawn(session.save_screenshot("first-run-home"), "home");
  EXPECT_EQ(count_requests(backend.requests(), "POST", "/api/auth/offline"), 1u);

  // The window goes away under the click, so the driver may not answer it.
  try {
    player.click_button("Close window");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(session.wait_launcher_exit(30s), std::optional<int>(0));

  session.restart();
  session.wait_for_page();
  // Home, and the sign-in screen gone once its layer has faded out.
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return player.home_shown() && !player.heading_shown("Вход по нику"); }, 30s))
      << "screen: " << player.shown_screen();
  expect_drawn(session.save_screenshot("first-run-home-again"), "home after restart");

  const nlohmann::json requests = backend.requests();
  // Home came from the stored session, not from a second sign-in.
  EXPECT_EQ(count_requests(requests, "POST", "/api/auth/offline"), 1u);
  const std::set<std::string> tokens = bearer_tokens(requests);
  ASSERT_FALSE(tokens.empty()) << "the launcher never called the back end signed in";
  for (const std::string& token : tokens) {
    EXPECT_EQ(files_holding(session.desktop().home(), token), std::vector<std::string>{}) << token;
  }
  // The page keeps nothing of the account in its own storage.
  EXPECT_EQ(session.driver().execute("return Object.keys(localStorage).filter((k) => k !== 'zarvo.newsSeenAt');"),
            nlohmann::json::array());
  // The session lives in the Secret Service, read back there without a window.
  EXPECT_TRUE(session.invoke_without_window("secure_load_session").is_string());

  player.click_button("Выйти");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.heading_shown("Вход по нику"); }, 30s));
  EXPECT_EQ(count_requests(backend.requests(), "POST", "/api/auth/logout"), 1u);
  EXPECT_TRUE(LauncherSession::wait_until(
      [&] { return session.invoke_without_window("secure_load_session").is_null(); }, 10s))
      << session.invoke_without_window("secure_load_session");
  expect_drawn(session.save_screenshot("first-run-signed-out"), "signed out");
}

}  // namespace
}  // namespace zl::e2e
