// Small text helpers shared by every module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zl {

// True for the Unicode White_Space code points.
bool is_unicode_space(char32_t c);

// The byte length of the Unicode white space scalar at `pos`, or 0 when
// there is none (also for invalid UTF-8 and at the end).
size_t unicode_space_at(std::string_view text, size_t pos);

// The text without Unicode white space at either end (UTF-8 in, UTF-8 out).
std::string_view trim_unicode(std::string_view text);

// The trimmed text, or nothing when it is empty after trimming: the rule for
// folder, version and identifier texts.
std::optional<std::string> trimmed_nonempty(std::string_view text);
std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text);

// True when the text holds Unicode white space or a control character
// (U+0000-001F, U+007F-009F) anywhere, or is not valid UTF-8.
bool has_space_or_control(std::string_view text);

// The text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted_escaped(std::string_view text);

// The text with every control character (U+0000-001F, U+007F-009F) and the
// line and paragraph separators written as escapes ("\n", "\r", "\t",
// "\u001b"), and invalid UTF-8 replaced, so it can never end a log line.
std::string log_escaped(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Lower-case hexadecimal of bytes.
std::string to_hex(std::string_view bytes);

// Full Unicode lower-casing (UTF-8 in, UTF-8 out); invalid UTF-8 is replaced first.
std::string unicode_lower(std::string_view text);

// The first `count` Unicode scalar values of the text (invalid UTF-8 replaced first).
std::string first_scalars(std::string_view text, size_t count);

}  // namespace zl
