// A new player's first run in the real window of the stand-in launcher, against
// the fake back end, zl-standin and a Secret Service on the desktop's bus:
// create an account by clicks and keys, close the window, start again on the
// session the Secret Service kept, sign out.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "harness/launcher_session.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// Finders in the page, by what the player reads: a button's label, a field's label.
constexpr const char* kButtonNamed = R"JS(
  const name = arguments[0];
  return [...document.querySelectorAll('button')].find(
    (b) => (b.getAttribute('aria-label') || b.innerText || '').trim() === name) ?? null;
)JS";
constexpr const char* kFieldLabelled = R"JS(
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
  return label && label.htmlFor ? document.getElementById(label.htmlFor) : null;
)JS";

class FirstRun {
 public:
  explicit FirstRun(LauncherSession& session) : s_(session) {}

  std::string await_element(const char* finder, const std::string& name) {
    std::optional<std::string> found;
    const bool shown = LauncherSession::wait_until(
        [&] { return (found = s_.driver().find_element(finder, nlohmann::json::array({name}))).has_value(); }, 30s);
    if (!shown) throw std::runtime_error("not on screen: " + name);
    return *found;
  }
  void click_button(const std::string& name) { s_.driver().click(await_element(kButtonNamed, name)); }
  void type_into(const std::string& label, const std::string& text) {
    s_.driver().send_keys(await_element(kFieldLabelled, label), text);
  }
  bool heading_shown(const std::string& text) {
    return s_.driver()
        .execute("return [...document.querySelectorAll('h1,h2,h3')].some((h) => h.textContent.trim() === arguments[0]);",
                 nlohmann::json::array({text}))
        .get<bool>();
  }
  std::string shown_screen() {
    const auto v = s_.driver().execute(
        "const layers = document.querySelectorAll('.screen-layer');"
        "return layers.length ? layers[layers.length - 1].getAttribute('data-screen') : null;");
    return v.is_string() ? v.get<std::string>() : "";
  }
  bool home_shown() {
    return shown_screen() == "home" &&
           s_.driver().execute("return !!document.querySelector('nav[aria-label=\"Разделы лаунчера\"]');").get<bool>();
  }

 private:
  LauncherSession& s_;
};

// A screenshot that is not one flat colour (black corners under Xvfb are fine).
void expect_drawn(const std::string& png, const std::string& name) {
  const ImageFacts facts = read_png(png);
  EXPECT_GT(facts.width, 400) << name;
  EXPECT_GT(facts.distinct_colours, 20u) << name << " looks blank";
}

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

size_t count_requests(const nlohmann::json& requests, const std::string& method, const std::string& path) {
  size_t n = 0;
  for (const auto& r : requests) n += r["method"] == method && r["path"] == path;
  return n;
}

TEST(FirstRunTest, CreateAccountCloseStartAgainOnTheStoredSessionThenSignOut) {
  FakeBackEnd backend;
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path());
  SessionOptions options;
  options.binary = kStandinLauncher;
  options.keyring = true;
  options.endpoints_json = vendor.endpoints_json(backend.origin());
  LauncherSession session(options);
  FirstRun player(session);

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
