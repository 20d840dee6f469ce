/*
 * Pins which URLs are accepted, how a refusal reads, which hosts count as loopback and how request
 * bodies are encoded. Each URL in the table is checked twice, once per setting of the loopback
 * flag, and bodies are compared as exact text.
 */
#include "platform/http.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

// The flag matters only for plain http to a loopback host. The host is judged whole, so a loopback
// name that merely begins a longer domain stays refused, and so do other schemes on loopback.
TEST(HttpUrlTest, OnlyHttpsAndPermittedLoopbackHttp) {
  struct Case {
    const char* url;
    bool allowed_strict;    // allow_loopback_http = false
    bool allowed_loopback;  // allow_loopback_http = true
  } cases[] = {
      {"https://example.com/a/b?c=d", true, true},
      {"HTTPS://Example.COM:8443/x", true, true},
      {"https://127.0.0.1:1/x", true, true},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://127.3.4.5/x", false, true},
      {"http://localhost:9000/", false, true},
      {"http://LOCALHOST/", false, true},
      {"http://[::1]:8080/x", false, true},
      {"http://example.com/x", false, false},
      {"http://127.0.0.1.example.com/x", false, false},
      {"http://localhost.example.com/x", false, false},
      {"http://10.0.0.1/x", false, false},
      {"http://[::2]/x", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"scp://127.0.0.1/x", false, false},
      {"https://", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::check_url(c.url, false).ok(), c.allowed_strict) << c.url;
    EXPECT_EQ(http::check_url(c.url, true).ok(), c.allowed_loopback) << c.url;
  }
}

TEST(HttpUrlTest, RefusalsAreNetworkErrorsNamingTheUrl) {
  const Status s = http::check_url("file:///etc/passwd", true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), LauncherError::Kind::Network);
  EXPECT_EQ(s.error().display(), "Network error: file:///etc/passwd: only https URLs are allowed");
  // The explicit length of 20 keeps the null byte and the x behind it. Built from the bare
  // literal, the string would end at the slash and be an acceptable URL.
  EXPECT_FALSE(http::check_url(std::string("https://a.example/\0x", 20), false).ok());
}

TEST(HttpUrlTest, LoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "127.255.255.254", "::1", "[::1]"}) {
    EXPECT_TRUE(http::is_loopback_host(host)) << host;
  }
  // The unspecified addresses, a mapped IPv6 form and a trailing dot are not loopback.
  for (const char* host : {"", "128.0.0.1", "0.0.0.0", "::", "[::ffff:8.8.8.8]", "localhost.", "example.com"}) {
    EXPECT_FALSE(http::is_loopback_host(host)) << host;
  }
}

TEST(HttpBodyTest, FormAndJsonBodies) {
  const auto form = http::Body::form({{"client_id", "a b&c"}, {"scope", "XboxLive.signin offline_access"}, {"é", "*-._~"}});
  EXPECT_EQ(form.content_type, "application/x-www-form-urlencoded");
  // Blanks become plus signs, é becomes its two UTF-8 bytes, and of the marks only the tilde is
  // escaped.
  EXPECT_EQ(form.data, "client_id=a+b%26c&scope=XboxLive.signin+offline_access&%C3%A9=*-._%7E");
  const auto json = http::Body::json({{"a", 1}});
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(json.data, R"({"a":1})");
}

}  // namespace
}  // namespace zl
