/*
 * Pins the texts that errors show to the user and the way errors travel through Result. Each kind
 * of LauncherError is checked through display and through the appending formatter, then in its
 * JSON form. Two small helper functions show ZL_TRY handing an error up through a caller.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(LauncherErrorTest, DisplayTextOfEveryKind) {
  struct Case {
    LauncherError error;
    std::string text;
  };
  const Case cases[] = {
      {LauncherError::io("No such file or directory (os error 2)"),
       "Filesystem error: No such file or directory (os error 2)"},
      {LauncherError::network("Couldn't connect to server"), "Network error: Couldn't connect to server"},
      {LauncherError::json("missing field `id` at line 1 column 2"),
       "Malformed JSON: missing field `id` at line 1 column 2"},
      {LauncherError::archive("Not a zip archive"), "Archive error: Not a zip archive"},
      {LauncherError::secure_storage("no keyring"), "Secure storage is unavailable: no keyring"},
      {LauncherError::verification("mods/a.jar", "abc", "def"),
       "mods/a.jar failed verification (expected abc, got def). The download may be corrupted \u2014 try again."},
      {LauncherError::message("Игра уже запущена."), "Игра уже запущена."},
      {LauncherError::message(""), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.text);
    // The sink starts with text of its own, so a formatter that overwrote it instead of appending
    // would fail.
    std::string sink = "> ";
    fmt_launcher_error(c.error, sink);
    EXPECT_EQ(sink, "> " + c.text);
  }
}

TEST(LauncherErrorTest, VerificationDashIsEmDashWithSingleSpaces) {
  const auto text = LauncherError::verification("x", "1", "2").display();
  // The dash is spelled as its UTF-8 bytes, so the check does not depend on how an editor shows or
  // saves the character.
  EXPECT_NE(text.find("corrupted \xE2\x80\x94 try again."), std::string::npos);
}

TEST(LauncherErrorTest, CommandFormIsAJsonString) {
  const auto value = serialize_launcher_error(LauncherError::message("Привет \"мир\""));
  // The page receives a bare string, not an object with a kind, so only the text crosses over.
  ASSERT_TRUE(value.is_string());
  EXPECT_EQ(value.get<std::string>(), "Привет \"мир\"");
  EXPECT_EQ(value.dump(), "\"Привет \\\"мир\\\"\"");
}

TEST(LauncherErrorTest, FileSystemErrorsCarryTheSystemDescription) {
  const auto e = LauncherError::from_errno(ENOENT);
  EXPECT_EQ(e.kind(), LauncherError::Kind::Io);
  EXPECT_EQ(e.display(), "Filesystem error: No such file or directory (os error 2)");
}

Result<int> half(int n) {
  if (n % 2) return LauncherError::message("odd");
  return n / 2;
}

// ZL_TRY either binds the value or returns the error from this function. For 8 the steps are 4 and
// then 2; for 6 the first gives 3 and the second fails with "odd".
Result<int> quarter(int n) {
  ZL_TRY(int h, half(n));
  ZL_TRY(int q, half(h));
  return q;
}

TEST(ResultTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "odd");
}

}  // namespace
}  // namespace zl
