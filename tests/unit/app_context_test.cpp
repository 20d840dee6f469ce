/*
 * Pins the constants of the generated application context and the way it is built. The first tests
 * compare its policy, package, window, permissions and updater settings with literal values, so a
 * changed constant has to be changed here too. The later ones check the dedicated builder thread:
 * its stack size, the result it hands back, and the exit code and message when building fails.
 */
#include "config/app_context.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "config/app_id.hpp"
#include "endpoints.hpp"
#include "core/update/minisign.hpp"
#include "config/updater.hpp"
#include "core/update/client.hpp"

namespace zl::config {
namespace {

constexpr const char* kBackend = "https://launcher.zarvo.ru";

// A missing page is a successful result holding an empty optional, not an error; the table knows
// one path.
AssetTable one_page_table() {
  AssetTable t;
  t.get = [](std::string_view path) -> Result<std::optional<Asset>> {
    if (path != "/index.html") return std::optional<Asset>();
    return std::optional<Asset>(Asset{"<!doctype html>", "text/html"});
  };
  return t;
}

// The comparison covers the whole string, so the order of directives and sources counts as well.
// The back end's address does not appear in it.
TEST(AppContextTest, ThePolicyIsTheWindowsExactText) {
  const std::string expected =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: "
      "http://asset.localhost https://asset.localhost data: blob: https: http://localhost:8080 http://127.0.0.1:8080 "
      "http://localhost:9000 http://127.0.0.1:9000; font-src 'self' data:; connect-src 'self' ipc: "
      "http://ipc.localhost ws://localhost:1420 http://localhost:1420";
  EXPECT_EQ(build_app_context(kBackend, {}).content_security_policy, expected);
}

TEST(AppContextTest, PackageInformationAndWindow) {
  const AppContext c = build_app_context(kBackend, {});
  const PackageInfo& p = c.package;
  EXPECT_EQ(p.product_name, "ZL");
  EXPECT_EQ(p.version, "1.0.28");
  EXPECT_EQ(p.identifier, kAppId);
  // The line above compares with the program's own constant; the length also catches a change to
  // that constant.
  EXPECT_EQ(p.identifier.size(), 17u);
  EXPECT_EQ(p.display_name, "ZL");
  EXPECT_EQ(p.package_version, "1.0.28");
  EXPECT_EQ(p.authors, std::vector<std::string>{"Zarvo"});
  EXPECT_EQ(p.description, "Zarvo Minecraft Launcher");
  EXPECT_EQ(p.package_name, "zarvo-launcher");
  EXPECT_EQ(p.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(p.minimum_macos_version, "10.13");

  const WindowConfig& w = c.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "ZL");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1120, 720));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1000, 660));
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(w.icon_size, 32);
  // 32 by 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(w.icon_rgba.size(), 4096u);
}

// Uses a back end other than the usual one, so an address fixed in the code would show up as a
// mismatch.
TEST(AppContextTest, TheBackEndOriginScopesThePageAndTheUpdateCheck) {
  const AppContext c = build_app_context("https://backend.example", one_page_table());
  EXPECT_EQ(c.permissions.window_label, "main");
  // An exact count: allowing or dropping one permission has to change this number.
  EXPECT_EQ(c.permissions.allowed.size(), 103u);
  EXPECT_EQ(c.permissions.http_scope, (std::vector<std::string>{"http://localhost:8080/*", "http://127.0.0.1:8080/*",
                                                                 "https://backend.example/*"}));
  // The {{target}} and {{arch}} placeholders are expected to be still unfilled in the context.
  EXPECT_EQ(c.updater.endpoints,
            std::vector<std::string>{"https://backend.example/launcher/updates/{{target}}-{{arch}}/latest.json"});
  EXPECT_FALSE(c.updater.allow_downgrades);
  // The update task reads the same endpoint and key.
  Endpoints endpoints;
  endpoints.backend = "https://backend.example";
  // Built separately from the context, so these comparisons fail if the two sources of updater
  // settings drift apart.
  const update::UpdaterConfig used = config::release_updater_config(endpoints);
  EXPECT_EQ(used.endpoint, c.updater.endpoints.front());
  EXPECT_EQ(used.public_key, c.updater.pubkey);
  EXPECT_EQ(used.current_version, c.package.package_version);
  EXPECT_TRUE(minisign::decode_public_key(c.updater.pubkey).ok());
  // The context carries the table it was given.
  EXPECT_TRUE((*c.assets.get("/index.html")).has_value());
}

// The builder records its thread id and stack size from inside the new thread, through references
// to locals here. They are read after the call has returned the finished context.
TEST(AppContextTest, BuildsOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  const auto caller = std::this_thread::get_id();
  std::thread::id builder;
  size_t stack = 0;
  const AppContext c = build_on_context_thread([&] {
    builder = std::this_thread::get_id();
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size is the one really in force, not
    // the one requested.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_app_context(kBackend, {});
  });
  EXPECT_NE(builder, caller);
  // At least, not exactly: the system may give more than was asked for.
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_EQ(c.package.product_name, "ZL");
}

using AppContextDeathTest = ::testing::Test;

// Covers both ways to fail: a builder that throws, and a thread that cannot start. The second asks
// for 1 << 50 bytes, one pebibyte, yet the expected message still says 8MiB, as that text does not
// follow the requested size.
TEST_F(AppContextDeathTest, AContextThatCannotBeBuiltEndsTheProcessWith101) {
  // The "threadsafe" style runs the test program afresh for the dying child instead of continuing
  // from a bare fork, which matters for code that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_on_context_thread([]() -> AppContext { throw std::runtime_error("a constant did not parse"); }),
              ::testing::ExitedWithCode(101), "the generated application context failed during its creation");
  // A stack no machine can give: the thread cannot be created.
  EXPECT_EXIT(build_on_context_thread([] { return build_app_context(kBackend, {}); }, size_t(1) << 50),
              ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack: ");
}

}  // namespace
}  // namespace zl::config
