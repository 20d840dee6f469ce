// A launcher update that cannot be downloaded, as the player sees it: the
// update server (the back end's origin) offers a newer release whose package
// breaks off mid-download; the overlay tells so and goes away, and the title
// bar minimises the window while it shows.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "platform/os.hpp"
#include "core/update/release.hpp"
#include "core/update/client.hpp"
#include "standin/update_server.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// The update overlay's title, then its line under the progress, empty when it is not shown.
constexpr const char* kOverlayText = R"JS(
  const o = document.querySelector('.lu-overlay');
  const part = (c) => o?.querySelector(c)?.textContent.trim() ?? '';
  const text = o ? [part('.lu-title'), part('.lu-sub')].filter((t) => t).join(' | ') : '';
)JS";

std::string overlay_text(LauncherSession& s) {
  const auto v = s.driver().execute(std::string(kOverlayText) + "return text;");
  return v.is_string() ? v.get<std::string>() : "";
}

TEST(UpdateTest, ANewerReleaseWhoseDownloadBreaksOffShowsDownloadingThenNotInstalledThenGoes) {
  FakeBackEnd backend;
  const os::OsIdentity os = os::this_os();
  const std::string platform = update::platform_key(update::update_target(os), os.arch);
  const std::string package_path = "/downloads/zarvo-launcher-9.9.9.tar.gz";
  // The package is never complete, so its signature is never looked at.
  const std::string description =
      standin::release_description("9.9.9", platform, backend.origin() + package_path, "not a signature");
  const std::string package(64 * 1024, 'z');
  backend.seed({{"downloads",
                 {{standin::release_path(platform), standin::base64_encode(description)},
                  // Late enough for the page to listen, then a first part, then the line drops.
                  {package_path,
                   {{"base64", standin::base64_encode(package)}, {"delayMs", 4000}, {"cutAfter", 4096},
                    {"holdMs", 8000}}}}}});

  SessionOptions options;
  options.binary = kStandinLauncher;
  options.endpoints_json = R"({"backend": ")" + backend.origin() + R"(", "allowLoopbackHttp": true})";
  LauncherSession session(options);
  Player player(session);
  session.wait_for_page();

  // Every text the overlay shows, as it changes, kept in the page.
  session.driver().execute(std::string("window.__overlaySeen = []; const note = () => {") + kOverlayText + R"JS(
      const seen = window.__overlaySeen;
      if (seen[seen.length - 1]?.text !== text) seen.push({ text, at: performance.now() });
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  )JS");

  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return overlay_text(session).rfind("Скачивается обновление", 0) == 0; }, 30s))
      << session.driver().execute("return window.__overlaySeen;").dump() << "\n"
      << backend.requests().dump() << "\n"
      << session.launcher_stdout();
  expect_drawn(session.save_screenshot("update-downloading"), "update downloading");
  // The title bar lies above the overlay: its minimise reaches the window meanwhile.
  // Pressed with the desktop's own pointer, so whatever lies on top there takes the press.
  const auto [x, y] =
      centre_on_screen(session, "const el = document.querySelector('[aria-label=\"Minimize window\"]');");
  session.pointer().click(x, y);
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return session.invoke("plugin:window|is_minimized").value == true; }, 10s));
  ASSERT_TRUE(session.invoke("plugin:window|unminimize").ok);
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return session.invoke("plugin:window|is_minimized").value == false; }, 10s));
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return overlay_text(session).rfind("Обновление не установлено", 0) == 0; }, 30s))
      << session.driver().execute("return window.__overlaySeen;").dump();
  EXPECT_EQ(overlay_text(session), "Обновление не установлено | Не удалось загрузить обновление лаунчера.");
  // Under the software-drawn blur of the overlay a frame takes most of a
  // second here: one frame, then the page's picture, inside the three seconds.
  session.driver().execute_async("const done = arguments[0]; requestAnimationFrame(() => done(true));");
  const std::string failed_png = session.driver().screenshot_png();
  std::ofstream(std::filesystem::path(ZL_BINARY_DIR) / "e2e-artifacts" / "update-failed.png", std::ios::binary)
      << failed_png;
  expect_drawn(failed_png, "update failed");

  // Gone about three seconds later, not before.
  ASSERT_TRUE(LauncherSession::wait_until([&] { return overlay_text(session).empty(); }, 15s));
  EXPECT_EQ(count_requests(backend.requests(), "GET", package_path), 1u);
  // While downloading it showed the sizes (in one step or more), then the native text, then nothing.
  const nlohmann::json seen = session.driver().execute("return window.__overlaySeen;");
  std::vector<std::string> texts;
  // Changes before the overlay first showed, if any, are left out.
  for (const auto& s : seen) {
    if (!texts.empty() || s["text"] != "") texts.push_back(s["text"]);
  }
  ASSERT_GE(texts.size(), 3u) << seen.dump();
  for (size_t i = 0; i + 2 < texts.size(); ++i) {
    EXPECT_EQ(texts[i].rfind("Скачивается обновление | ", 0), 0u) << seen.dump();
    EXPECT_NE(texts[i].find(" из 64.0 KB"), std::string::npos) << seen.dump();
  }
  EXPECT_EQ(texts[texts.size() - 2], "Обновление не установлено | Не удалось загрузить обновление лаунчера.");
  EXPECT_EQ(texts.back(), "");
  // The failure stays up its three seconds (a timer never fires early).
  const size_t n = seen.size();
  EXPECT_GE(seen[n - 1]["at"].get<double>() - seen[n - 2]["at"].get<double>(), 2900.0) << seen.dump();
  expect_drawn(session.save_screenshot("update-gone"), "update gone");
}

}  // namespace
}  // namespace zl::e2e
