/*
 * Runs each client id through both the function that demands one and the one that reports whether
 * it is set up, so the two cannot disagree.
 */
#include "commands/auth.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(AuthTest, ClientIdIsTrimmedOrRefused) {
  struct Case {
    std::optional<std::string> id;
    // Holds the trimmed id, or nullopt where the id must be refused.
    std::optional<std::string> accepted;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t\n", std::nullopt},
      {"\u00A0\u3000", std::nullopt},  // Unicode blanks only
      {"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000001"},
      {"  abc-123 \n", "abc-123"},
      {"\u2003id\u2003", "id"},
  };
  for (const auto& c : cases) {
    auto id = require_client_id(c.id);
    auto configured = msauth_configured(c.id);
    // A missing id is an ordinary answer of false here, whereas require_client_id turns it into an
    // error.
    ASSERT_TRUE(configured.ok());
    if (c.accepted) {
      ASSERT_TRUE(id.ok()) << *c.id;
      EXPECT_EQ(*id, *c.accepted);
      EXPECT_EQ(*configured, nlohmann::json(true));
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error().kind(), LauncherError::Kind::Message);
      EXPECT_EQ(id.error().display(), "Microsoft sign-in is not set up in this build of the launcher.");
      EXPECT_EQ(*configured, nlohmann::json(false));
    }
  }
}

}  // namespace
}  // namespace zl
