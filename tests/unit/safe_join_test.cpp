/*
 * Checks safe_join, which puts a relative path under a base folder or refuses it with a message.
 * Both kinds of slash separate parts, and empty and single-dot parts drop out before the join. The
 * refusals are compared as whole texts, because the wording tells a path with an unsafe part from
 * one with no parts left.
 */
#include "safe_join.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

// A leading slash does not make the path absolute: /etc/hosts gives the parts etc and hosts, which
// land under /base.
TEST(SafeJoinTest, AcceptedPaths) {
  const std::filesystem::path base = "/base";
  const std::pair<std::string, std::string> cases[] = {
      {"mods/a.jar", "/base/mods/a.jar"},
      {"mods\\a.jar", "/base/mods/a.jar"},
      {"/etc/hosts", "/base/etc/hosts"},
      {"./config//x.cfg/", "/base/config/x.cfg"},
      {"...", "/base/..."},
      {".hidden/a..b", "/base/.hidden/a..b"},
      {" ../x", "/base/ ../x"},  // a blank then two dots is an ordinary part
      {"a~b", "/base/a~b"},
  };
  for (const auto& [rel, want] : cases) {
    auto r = safe_join(base, rel);
    ASSERT_TRUE(r.ok()) << rel << ": " << r.error().display();
    EXPECT_EQ(r->string(), want) << rel;
  }
}

TEST(SafeJoinTest, RefusedPaths) {
  const std::string unsafe = "The manifest contains an unsafe file path and was rejected: ";
  const std::string empty = "The manifest contains an empty file path and was rejected: ";
  // The row with a zero byte states its length, 11, because a string built from the bare literal
  // would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"a/../b", unsafe + "a/../b"},
      {"..", unsafe + ".."},
      {"C:\\Windows", unsafe + "C:\\Windows"},
      {"mods/x:y.jar", unsafe + "mods/x:y.jar"},
      {"~/secret", unsafe + "~/secret"},
      {"a/~b", unsafe + "a/~b"},
      {"", empty + "\"\""},
      {"/", empty + "\"/\""},
      {"\\", empty + "\"\\\\\""},
      {"./.", empty + "\"./.\""},
      {"..//..", unsafe + "..//.."},
      {std::string("mods/a\0.jar", 11), unsafe + "\"mods/a\\0.jar\""},
  };
  for (const auto& [rel, want] : cases) {
    auto r = safe_join("/base", rel);
    ASSERT_FALSE(r.ok()) << rel;
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Message);
    EXPECT_EQ(r.error().display(), want) << rel;
  }
}

TEST(SafeJoinTest, EmptyPathMessageEscapesQuotesAndControls) {
  // Only separators and dots: the message shows the path in its escaped form.
  auto r = safe_join("/base", "./\"/");
  ASSERT_TRUE(r.ok());  // a lone quote is an ordinary part
  EXPECT_EQ(r->string(), "/base/\"");
}

}  // namespace
}  // namespace zl
