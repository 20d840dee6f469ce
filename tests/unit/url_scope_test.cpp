// The HTTP plug-in's address scope: patterns and URLs compared after parsing.
#include <gtest/gtest.h>

#include "shell/url_scope.hpp"

namespace zl::shell {
namespace {

const std::vector<std::string> kWindowScope = {
    "http://localhost:8080/*",
    "http://127.0.0.1:8080/*",
    "https://api.zarvo.example/*",
};

TEST(UrlScopeTest, AdmitsOnlyTheSameSchemeHostAndPortWithAMatchingPath) {
  auto scope = compile_url_scope(kWindowScope);
  ASSERT_TRUE(scope.ok()) << scope.error().display();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:8080/api/user/profile", true},
      {"http://127.0.0.1:8080/", true},
      {"http://127.0.0.1:8080", true},  // the empty path is "/"
      {"https://api.zarvo.example/api/admin/players?q=a%20b", true},
      {"https://api.zarvo.example", true},
      {"https://api.zarvo.example:443/api/news", true},  // the default port written out
      {"HTTPS://API.Zarvo.EXAMPLE/api/news", true},      // scheme and host compare without case
      {"http://localhost:8080/a/../api", true},           // dot segments are resolved first
      {"https://api.zarvo.example/api#part", true},
      // another port, scheme or host
      {"http://localhost:9000/", false},
      {"http://localhost/", false},
      {"http://127.0.0.1:8081/", false},
      {"https://localhost:8080/", false},
      {"http://api.zarvo.example/", false},
      {"https://api.zarvo.example:8443/", false},
      {"http://127.0.0.2:8080/", false},
      {"http://[::1]:8080/", false},
      {"https://other.example/", false},
      // look-alike hosts
      {"https://api.zarvo.example.evil.example/", false},
      {"https://evilapi.zarvo.example/", false},
      {"https://zarvo.example/", false},
      {"https://api.zarvo.example.:443/", false},
      {"http://localhost.evil.example:8080/", false},
      {"http://127.0.0.1.nip.io:8080/", false},
      // user info, also when it spells an allowed origin
      {"http://localhost:8080@evil.example/", false},
      {"http://evil.example@localhost:8080/", false},
      {"http://user:secret@localhost:8080/", false},
      {"https://:pw@api.zarvo.example/", false},
      // not web addresses at all
      {"file:///etc/passwd", false},
      {"ftp://api.zarvo.example/", false},
      {"localhost:8080/api", false},
      {"/api/news", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto in = url_in_scope(*scope, c.url);
    EXPECT_EQ(in.ok(), c.allowed) << c.url;
    if (!in.ok()) {
      EXPECT_EQ(in.error().display(), outside_scope_text(c.url)) << c.url;
    }
  }
}

TEST(UrlScopeTest, AnswersTheUrlAsItWillBeRequested) {
  auto scope = compile_url_scope(kWindowScope);
  ASSERT_TRUE(scope.ok());
  EXPECT_EQ(*url_in_scope(*scope, "http://localhost:8080/a/../api/x?y=1"), "http://localhost:8080/api/x?y=1");
  EXPECT_EQ(*url_in_scope(*scope, "https://api.zarvo.example"), "https://api.zarvo.example/");
}

// Encoded dots are the dots a server decodes: they are matched, and sent, as
// the path they stand for.
TEST(UrlScopeTest, EncodedDotSegmentsAreMatchedAsThePathTheyStandFor) {
  auto scope = compile_url_scope({"https://api.zarvo.example/api/*"});
  ASSERT_TRUE(scope.ok());
  for (const char* outside : {"https://api.zarvo.example/api/%2e%2e/admin", "https://api.zarvo.example/api/%2E%2E/x",
                              "https://api.zarvo.example/api/.%2e/x", "https://api.zarvo.example/api/%2e%2e%2fx"}) {
    const bool refused = !url_in_scope(*scope, outside).ok();
    // "%2f" is not unreserved: it stays encoded, so the last one is a single segment inside /api/.
    if (std::string_view(outside).ends_with("%2fx")) {
      EXPECT_FALSE(refused) << outside;
    } else {
      EXPECT_TRUE(refused) << outside;
    }
  }
  EXPECT_EQ(*url_in_scope(*scope, "https://api.zarvo.example/api/%7Euser/%2e/p"),
            "https://api.zarvo.example/api/~user/p");
  EXPECT_EQ(*url_in_scope(*scope, "https://api.zarvo.example/api/a/%2e%2e/b"), "https://api.zarvo.example/api/b");
}

TEST(UrlScopeTest, MatchesPathsByGlob) {
  auto scope = compile_url_scope({"https://h.example/api/*", "https://h.example/health", "https://h.example/s/*/x"});
  ASSERT_TRUE(scope.ok());
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://h.example/api/", true},   {"https://h.example/api/a/b/c", true},
      {"https://h.example/api", false},   {"https://h.example/apix", false},
      {"https://h.example/health", true}, {"https://h.example/health/x", false},
      {"https://h.example/s/1/2/x", true}, {"https://h.example/s/x", false},
      {"https://h.example/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(*scope, c.url).ok(), c.allowed) << c.url;

  EXPECT_TRUE(path_glob_matches("*", ""));
  EXPECT_TRUE(path_glob_matches("/*a*b", "/xaxxbyb"));
  EXPECT_FALSE(path_glob_matches("/*a*b", "/xaxxby"));
  EXPECT_TRUE(path_glob_matches("/a**", "/a"));
}

TEST(UrlScopeTest, RefusesPatternsItCannotCompare) {
  for (const char* bad : {"not a url", "http://user@localhost:8080/*", "https://*.zarvo.example/*",
                          "https://h.example/*?q=*", "https://h.example/*#x", "", "/api/*"}) {
    EXPECT_FALSE(compile_url_scope({bad}).ok()) << bad;
  }
  auto empty = compile_url_scope({});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(url_in_scope(*empty, "https://api.zarvo.example/").ok());
}

}  // namespace
}  // namespace zl::shell
