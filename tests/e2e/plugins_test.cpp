// The dialog and HTTP plug-ins in the real window: the page's requests go
// through the bridge to the native client and reach a loopback stand-in; the
// open dialog is a native window that answers the page when it closes.
#include <gtest/gtest.h>

#include "harness/keyboard.hpp"
#include "harness/launcher_session.hpp"
#include "shell/base64.hpp"
#include "shell/url_scope.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string base64_of(const std::string& bytes) {
  return shell::encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The request sequence of the front end's httpFetch, and the Response it builds.
constexpr const char* kPageFetch = R"JS(
  const [request, done] = arguments;
  const invoke = (name, args) => window.__ZL__.invoke(name, args);
  (async () => {
    const rid = await invoke('plugin:http|fetch', request);
    const head = await invoke('plugin:http|fetch_send', { rid });
    const body = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
    const bytes = Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
    const response = new Response(bytes, { status: head.status, statusText: head.statusText, headers: head.headers });
    return { head, body, length: (await response.arrayBuffer()).byteLength, reply: response.headers.get('x-reply') };
  })().then((value) => done({ ok: true, value }), (error) => done({ ok: false, value: error }));
)JS";

class PluginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZL_PLUGIN_WINDOW_PATH
    GTEST_SKIP() << "the window tests need a build with ZL_ENABLE_AUTOMATION";
#endif
  }

  std::unique_ptr<LauncherSession> start(const std::string& backend) {
#ifdef ZL_PLUGIN_WINDOW_PATH
    SessionOptions options;
    options.binary = ZL_PLUGIN_WINDOW_PATH;
    options.args = {"--backend=" + backend};
    auto session = std::make_unique<LauncherSession>(std::move(options));
    session->wait_for_page();
    return session;
#else
    (void)backend;
    return nullptr;
#endif
  }
};

TEST_F(PluginWindowTest, ThePagesRequestsGoThroughTheNativeClientWithinTheScope) {
  standin::Server backend;
  standin::Server elsewhere;
  std::string reply;
  for (int b = 0; b < 256; ++b) reply += static_cast<char>(255 - b);
  backend.route("POST", "/api/skin/upload", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Reply", "stored");
    res.set_content(reply, "application/octet-stream");
  });
  auto s = start(backend.origin());
  auto& wd = s->driver();

  std::string upload;
  for (int b = 0; b < 256; ++b) upload += static_cast<char>(b);
  const json sent = wd.execute_async(
      kPageFetch, json::array({{{"method", "POST"},
                                {"url", backend.url("/api/skin/upload?model=classic")},
                                {"headers", json::array({json::array({"authorization", "Bearer page-token"}),
                                                         json::array({"content-type", "image/png"})})},
                                {"data", base64_of(upload)}}}));
  ASSERT_TRUE(sent.value("ok", false)) << sent;
  const json& v = sent["value"];
  EXPECT_EQ(v["head"]["status"], 200);
  EXPECT_EQ(v["head"]["statusText"], "OK");
  EXPECT_EQ(v["head"]["url"], backend.url("/api/skin/upload?model=classic"));
  EXPECT_EQ(v["body"], base64_of(reply));
  EXPECT_EQ(v["length"], 256);
  EXPECT_EQ(v["reply"], "stored");
  ASSERT_EQ(backend.request_count(), 1u);
  const auto request = backend.requests().at(0);
  EXPECT_EQ(request.body, upload);
  EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer page-token");
  EXPECT_EQ(request.headers.find("Content-Type")->second, "image/png");

  // Another origin is refused before anything is sent.
  const std::string outside = elsewhere.url("/api/news");
  const json refused = wd.execute_async(kPageFetch, json::array({{{"url", outside}}}));
  EXPECT_FALSE(refused.value("ok", true)) << refused;
  EXPECT_EQ(refused["value"], shell::outside_scope_text(outside));
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(PluginWindowTest, TheOpenDialogAnswersWhenItCloses) {
  standin::Server backend;
  auto s = start(backend.origin());
  auto& wd = s->driver();
  Keyboard keys(s->desktop().display());
  testing::TempDir dir;
  const auto skin = dir / "skin.png";
  testing::write_file(skin, "png bytes");
  testing::write_file(dir / "notes.txt", "text");

  // Opens the dialog without waiting for it; the answer lands in window.__zlDialog.
  auto open = [&](const json& options) {
    wd.execute(R"JS(
      window.__zlDialog = undefined;
      window.__ZL__.invoke('plugin:dialog|open', arguments[0]).then(
        (value) => { window.__zlDialog = { ok: true, value }; },
        (error) => { window.__zlDialog = { ok: false, value: error }; });
    )JS",
               json::array({options}));
  };
  auto answer = [&] { return wd.execute("return window.__zlDialog === undefined ? null : window.__zlDialog;"); };
  // Keys go to the dialog once it shows; a key pressed before it has settled
  // may be lost, so it is pressed again until the page has its answer.
  auto close_with = [&](const std::string& title, const std::string& key) {
    EXPECT_TRUE(LauncherSession::wait_until([&] { return keys.focus_window(title); }, 30s)) << title;
    json got;
    for (int attempt = 0; attempt < 20 && got.is_null(); ++attempt) {
      keys.tap(key);
      LauncherSession::wait_until([&] { return !(got = answer()).is_null(); }, 1500ms);
    }
    return got;
  };

  // The page is not held up while the dialog is open.
  open({{"title", "Pick a skin"},
        {"filters", json::array({{{"name", "PNG"}, {"extensions", json::array({"png"})}}})},
        {"defaultPath", skin.string()}});
  EXPECT_TRUE(answer().is_null());
  EXPECT_EQ(s->invoke("test_echo", {{"still", "answering"}}).value, json({{"still", "answering"}}));
  const json picked = close_with("Pick a skin", "Return");
  EXPECT_EQ(picked, json({{"ok", true}, {"value", skin.string()}}));

  open({{"title", "Pick nothing"}, {"defaultPath", dir.path().string()}});
  EXPECT_EQ(close_with("Pick nothing", "Escape"), json({{"ok", true}, {"value", nullptr}}));

  open({{"title", "Pick folders"}, {"directory", true}, {"multiple", true}, {"defaultPath", skin.string()}});
  EXPECT_EQ(close_with("Pick folders", "Return"), json({{"ok", true}, {"value", json::array({dir.path().string()})}}));

  // Options of the wrong type are refused without a dialog.
  EXPECT_EQ(s->invoke("plugin:dialog|open", {{"directory", "yes"}}).value,
            "invalid args `directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a "
            "boolean");
}

}  // namespace
}  // namespace zl::e2e
