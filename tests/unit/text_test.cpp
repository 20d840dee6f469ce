/*
 * Runs the string helpers on fixed inputs and compares whole results: trimming, quoting, UTF-8
 * repair, hex, log escaping, lowercasing and cutting by scalar. The tests share no state. Several
 * inputs hold malformed bytes, because a helper must give a defined result for those too.
 */
#include "text.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(TrimTest, UnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  abc  ", "abc"},
      {"\u00A0abc\u3000", "abc"},
      {"\r\n\tabc\n", "abc"},
      {"\u2028a b\u2009", "a b"},
      {"a\u00A0b", "a\u00A0b"},
      {"\u00A0\u3000\n", ""},
      {"", ""},
      {"\xFF abc ", "\xFF abc"},  // invalid UTF-8 is not white space
      {"ab\u200B", "ab\u200B"},   // zero-width space is not White_Space
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_unicode(in), want) << in;
}

TEST(TrimTest, BlankCountsAsAbsent) {
  EXPECT_EQ(trimmed_nonempty(std::string_view(" \u3000 ")), std::nullopt);
  EXPECT_EQ(trimmed_nonempty(std::optional<std::string>{}), std::nullopt);
  EXPECT_EQ(trimmed_nonempty(std::optional<std::string>{" x "}), "x");
}

TEST(TextTest, QuotedEscapedAndLossy) {
  EXPECT_EQ(quoted_escaped("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
  // The explicit length of 7 keeps the leading NUL, at which a plain literal would end. C2 85 is
  // one scalar and is escaped as such, while the lone FF becomes U+FFFD.
  EXPECT_EQ(quoted_escaped(std::string("\0\x7f\xC2\x85\xff\t\r", 7)), "\"\\0\\u{7f}\\u{85}\uFFFD\\t\\r\"");
  // C3 opens a two-byte sequence but "(" cannot continue it, so one byte is replaced and the
  // bracket survives.
  EXPECT_EQ(utf8_lossy("ok\xC3("), "ok\uFFFD(");
  EXPECT_EQ(to_hex("\x01\xAB"), "01ab");
}

// Outside text in a log record can never end the record's line.
TEST(TextTest, LogEscapedKeepsOneLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, \\ and \"quotes\"", "plain text, \\ and \"quotes\""},
      {"Сборка 1.2", "Сборка 1.2"},
      {"pack\n[2026-12-15][06:45:39][INFO][x] forged", "pack\\n[2026-12-15][06:45:39][INFO][x] forged"},
      {"a\r\tb", "a\\r\\tb"},
      {"\x1b[31mred", "\\u001b[31mred"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"del\x7f", "del\\u007f"},
      {"next\u0085line", "next\\u0085line"},
      {"sep\u2028par\u2029", "sep\\u2028par\\u2029"},
      {"bad\xff\n", "bad\uFFFD\\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(log_escaped(in), want) << in;
}

TEST(TextTest, UnicodeLowerAndFirstScalars) {
  EXPECT_EQ(unicode_lower(" Fabric ДЕМО ẞ"), " fabric демо ß");
  EXPECT_EQ(unicode_lower("a\xffZ"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(first_scalars("Привет", 3), "При");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
  // The literal is split so that the hex escape does not swallow "bc". The bad byte counts as one
  // scalar, though its replacement takes three bytes.
  EXPECT_EQ(first_scalars("a\xff" "bc", 2), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zl
