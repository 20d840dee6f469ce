/*
 * Checks the service addresses the launcher talks to, from the built-in defaults to the ways of
 * overriding them. The rules for keys and addresses are tried on JSON text through
 * endpoints_from_json, while the file and environment routes use real files in a temporary folder.
 * Whichever route is taken, a problem comes back as an error to be shown, not as a silent return
 * to the defaults. The environment test changes a variable of the whole process, so it keeps the
 * earlier value and puts it back at the end.
 */
#include "endpoints.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/http.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;

// The list is kept by hand. An address field added to Endpoints has to be added here as well, or
// the check of the defaults will not see it.
std::vector<std::string> origins(const Endpoints& e) {
  return {e.backend,       e.vendor_meta,    e.vendor_launcher_meta, e.vendor_libraries, e.vendor_resources,
          e.fabric_meta,   e.quilt_meta,     e.forge_maven,          e.neoforge_maven,   e.modrinth_api,
          e.microsoft_login, e.xbox_user_auth, e.xbox_xsts,          e.game_services};
}

TEST(EndpointsTest, DefaultsAreHttpsOrigins) {
  const Endpoints e;
  EXPECT_FALSE(e.allow_loopback_http);
  for (const auto& origin : origins(e)) {
    EXPECT_TRUE(http::check_url(origin, false).ok()) << origin;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(origin.rfind("https://", 0), 0u) << origin;
    EXPECT_NE(origin.back(), '/') << origin;
  }
}

TEST(EndpointsTest, FileOverridesOnlyTheKeysItNames) {
  auto e = endpoints_from_json(R"({"allowLoopbackHttp": true, "vendorMeta": "http://127.0.0.1:4000/meta//",
                                   "modrinthApi": "https://modrinth.test"})",
                               "test.json");
  ASSERT_TRUE(e.ok()) << e.error().display();
  EXPECT_TRUE(e->allow_loopback_http);
  // All trailing slashes are cut, here two of them, while the path itself is kept. Plain http
  // passes only because the same file sets allowLoopbackHttp.
  EXPECT_EQ(e->vendor_meta, "http://127.0.0.1:4000/meta");
  EXPECT_EQ(e->modrinth_api, "https://modrinth.test");
  EXPECT_EQ(e->fabric_meta, Endpoints{}.fabric_meta);
}

TEST(EndpointsTest, BadFilesAreRefusedWithAReason) {
  struct Case {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"({"vendorMeta": "http://127.0.0.1:4000"})", "plain http is refused"},
      {R"({"allowLoopbackHttp": true, "vendorMeta": "http://example.com"})", "plain http is refused"},
      {R"({"vendorMeta": "file:///tmp/x"})", "only https"},
      {R"({"vendorMeta": "https://a.example/?q=1"})", "no query or fragment"},
      {R"({"vendorMeta": 5})", "must be a text"},
      {R"({"allowLoopbackHttp": "yes"})", "must be true or false"},
      {R"({"vendorMeat": "https://a.example"})", "unknown key \"vendorMeat\""},
      {R"([])", "one JSON object"},
      {R"({"vendorMeta": )", "Malformed JSON"},
  };
  for (const auto& c : cases) {
    auto e = endpoints_from_json(c.json, "endpoints.json");
    ASSERT_FALSE(e.ok()) << c.json;
    EXPECT_NE(e.error().display().find(c.reason), std::string::npos) << e.error().display();
    EXPECT_NE(e.error().display().find("endpoints.json"), std::string::npos) << e.error().display();
  }
}

TEST(EndpointsTest, EnvironmentVariableNamesTheFile) {
  testing::TempDir dir;
  const char* old = std::getenv(kEndpointsFileVariable);
  // The text is copied at once, because the pointer from getenv may stop being valid when the
  // variable is changed below.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

  ::unsetenv(kEndpointsFileVariable);
  EXPECT_EQ(endpoints_from_environment()->backend, Endpoints{}.backend);

  testing::write_file(dir / "e.json", R"({"backend": "https://backend.test/"})");
  ::setenv(kEndpointsFileVariable, (dir / "e.json").c_str(), 1);
  EXPECT_EQ(endpoints_from_environment()->backend, "https://backend.test");

  ::setenv(kEndpointsFileVariable, (dir / "missing.json").c_str(), 1);
  // Once the variable names a file, that file has to be readable. Only an unset variable means the
  // defaults.
  auto missing = endpoints_from_environment();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), LauncherError::Kind::Io);

  if (saved) ::setenv(kEndpointsFileVariable, saved->c_str(), 1);
  else ::unsetenv(kEndpointsFileVariable);
}

// A file that is not a regular file is refused at once, with its name.
TEST(EndpointsTest, AFileThatIsNotARegularFileIsRefusedNamingIt) {
  testing::TempDir dir;
  const fs::path fifo = dir / "fifo.json";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path endless = dir / "zero.json";
  // Reading /dev/zero never reaches an end, so reading the whole file would not finish. The link
  // also shows that the target's type counts, not the link's own.
  fs::create_symlink("/dev/zero", endless);
  const fs::path folder = dir / "folder.json";
  fs::create_directories(folder);
  const fs::path missing = dir / "missing.json";
  for (const fs::path& p : {fifo, endless, folder, missing}) {
    auto e = endpoints_from_file(p);
    ASSERT_FALSE(e.ok()) << p;
    EXPECT_EQ(e.error().display().rfind("Filesystem error: " + p.string() + ": ", 0), 0u) << e.error().display();
  }
}

}  // namespace
}  // namespace zl
