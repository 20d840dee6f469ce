/*
 * Turns strict JSON text into values by moving one cursor, pos_, towards end_. A read or begin
 * call peeks at the first byte of the next value, then hands a matching one to a scan helper or
 * enter(), and any other to invalid_type(). depth_ and first_ tie enter() to next_key() and
 * next_element(), so a container has to be walked until End before its parent goes on. The first
 * failure is stored with its byte offset, and error() turns that into a line and column. A false
 * result or Next::Error means the cursor may rest inside a value, so callers stop there.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "text.hpp"

namespace zl::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit, which scan_escape() tests before adding the digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the shortest encoding by range and splits the code point into 6-bit groups: 0xE9 becomes
// C3 A9. It does not check for surrogates; scan_escape() rejects or combines them first.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence starting at `p` (lead byte >= 0x80),
// or 0 when it is not well formed (overlong forms and surrogates included).
size_t utf8_sequence(std::string_view s, size_t p) {
  // Past the end this gives 0, which is outside every continuation range below, so a sequence cut
  // short yields length 0 with no bounds checks of its own.
  auto byte = [&](size_t i) -> unsigned { return p + i < s.size() ? static_cast<unsigned char>(s[p + i]) : 0u; };
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = byte(i);
    return b >= lo && b <= hi;
  };
  unsigned lead = byte(0);
  // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  // E0 and ED need narrower second bytes and are tested before the general E1 to EF case, which
  // would otherwise accept ED A0 80, a surrogate. Below A0, E0 would be an overlong form.
  if (lead == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (lead == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (lead == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // A second byte above 8F would pass U+10FFFF, the last code point.
  if (lead == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return fmt::format("integer `{}`", n.u);
    case Number::Kind::Signed: return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float: {
      std::string text = fmt::format("{}", n.f);
      // A text of digits alone gets a fraction, so 100 reads as a floating point 100.0. The
      // letters in the set keep exponents, inf and nan from getting one.
      if (text.find_first_of(".eEin") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
  }
  return {};
}

TextPosition position_of(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  size_t last_newline = before.rfind('\n');
  size_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return {line, column};
}

Reader::Reader(std::string_view text, int max_depth)
    : Reader(text, 0, text.size(), 0, max_depth) {}

Reader::Reader(std::string_view text, size_t begin, size_t end, int depth, int max_depth)
    : text_(text), pos_(begin), end_(end), depth_(depth), max_depth_(std::clamp(max_depth, 1, kMaxDepth)) {}

void Reader::skip_space() {
  while (pos_ < end_) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

// Looks at one byte and moves past white space only, so calling it again gives the same answer. A
// matching first byte does not make the value valid: "-" alone is a Number here and fails in
// scan_number().
Token Reader::peek() {
  skip_space();
  if (pos_ >= end_) return Token::End;
  switch (text_[pos_]) {
    case '"': return Token::String;
    case '{': return Token::Object;
    case '[': return Token::Array;
    case 't': return Token::True;
    case 'f': return Token::False;
    case 'n': return Token::Null;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Token::Number;
    default: return Token::Invalid;
  }
}

bool Reader::fail(std::string message) { return fail_at(pos_, std::move(message)); }

// Keeps the first failure; later calls change neither message nor position, so an outer caller
// cannot hide the original cause.
bool Reader::fail_at(size_t stop, std::string message) {
  if (!failed_) {
    failed_ = true;
    error_stop_ = stop;
    message_ = std::move(message);
  }
  return false;
}

// pos_ must be on the offending byte when this is called. Scanners that advance a local index
// store it in pos_ first.
bool Reader::syntax(const char* message) {
  if (pos_ >= end_) return eof();
  ++pos_;  // the offending byte counts as taken
  return fail(message);
}

bool Reader::eof() {
  // The scanners may have read ahead with a local index, so the cursor is moved to the end before
  // the position is recorded.
  pos_ = end_;
  return fail("unexpected end of input");
}

// Takes the bracket before checking the depth, so the error position includes it. The check also
// comes before the write to first_, which keeps the index within the array; the constructor clamps
// max_depth_ to kMaxDepth for the same reason.
bool Reader::enter() {
  ++pos_;
  if (++depth_ > max_depth_) return fail(fmt::format("nesting deeper than {} levels", max_depth_));
  first_[depth_] = true;
  return true;
}

bool Reader::scan_escape(std::string& out) {
  // pos_ is at the backslash.
  if (pos_ + 1 >= end_) return eof();
  ++pos_;
  char e = text_[pos_];
  switch (e) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': {
      // Starts on the "u" and steps before each read, so it ends on the fourth digit. The shared
      // step after the switch then moves past the escape, as it does for the one-letter forms.
      auto hex4 = [&](uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
          ++pos_;
          if (pos_ >= end_) return eof();
          int h = hex_value(text_[pos_]);
          if (h < 0) return syntax("invalid escape");
          v = v * 16 + static_cast<uint32_t>(h);
        }
        return true;
      };
      uint32_t cp;
      if (!hex4(cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate in \\u escape");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ + 2 >= end_) return eof();
        if (text_[pos_ + 1] != '\\' || text_[pos_ + 2] != 'u') {
          ++pos_;
          return fail("lone surrogate in \\u escape");
        }
        // Moves onto the second "u", where hex4 expects to start.
        pos_ += 2;
        uint32_t low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate in \\u escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      append_utf8(out, cp);
      break;
    }
    default: return syntax("invalid escape");
  }
  ++pos_;
  return true;
}

// pos_ is at the opening quote. Decodes into *out, or gives a view of the
// text (into scratch_ when there were escapes).
bool Reader::scan_string(std::string* out, std::string_view* view) {
  // Without out, the shared scratch_ is cleared on each call, also when a string value is skipped.
  // A key view that points into it must be used or copied before that.
  std::string& buffer = out ? *out : scratch_;
  buffer.clear();
  size_t p = pos_ + 1;
  size_t segment = p;
  bool escaped = false;
  for (;;) {
    while (p < end_) {
      unsigned char c = static_cast<unsigned char>(text_[p]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    if (p >= end_) return eof();
    unsigned char c = static_cast<unsigned char>(text_[p]);
    if (c == '"') {
      std::string_view tail = text_.substr(segment, p - segment);
      pos_ = p + 1;
      // With no escapes and no out, the view points straight into the text and nothing is copied.
      if (!escaped && !out) {
        *view = tail;
      } else {
        buffer.append(tail);
        if (view) *view = buffer;
      }
      return true;
    }
    if (c >= 0x80) {
      // The text is cut at end_ so that a sequence cannot run past the range of a sub-reader,
      // while p stays an index into the whole text.
      size_t len = utf8_sequence(text_.substr(0, end_), p);
      if (len == 0) {
        pos_ = p;
        return syntax("invalid UTF-8 in string");
      }
      p += len;
      continue;
    }
    if (c < 0x20) {
      pos_ = p;
      return syntax("control character in string");
    }
    // Copies the plain run before the escape. In ab\ncd, "ab" goes in here, scan_escape() adds the
    // line feed, and "cd" follows at the closing quote.
    buffer.append(text_.substr(segment, p - segment));
    escaped = true;
    pos_ = p;
    if (!scan_escape(buffer)) return false;
    p = segment = pos_;
  }
}

// Expects pos_ on "-" or a digit, as peek() has checked. The grammar is checked by hand while the
// integer is built up, and from_chars is used only when the result has to be a double.
bool Reader::scan_number(Number& out) {
  size_t p = pos_;
  bool negative = text_[p] == '-';
  if (negative) ++p;
  if (p >= end_) return eof();
  uint64_t magnitude = 0;
  bool overflow = false;
  size_t int_digits = 0;
  if (text_[p] == '0') {
    ++p;
    if (p < end_ && is_digit(text_[p])) {
      pos_ = p;
      return syntax("invalid number");
    }
  } else if (is_digit(text_[p])) {
    while (p < end_ && is_digit(text_[p])) {
      unsigned d = static_cast<unsigned>(text_[p] - '0');
      // Tests before multiplying, so magnitude cannot wrap. At 1844674407370955161 a next digit 5
      // still fits and gives the 64-bit maximum; a 6 sets overflow, and the number is read as a
      // double.
      if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      else magnitude = magnitude * 10 + d;
      ++int_digits;
      ++p;
    }
  } else {
    pos_ = p;
    return syntax("invalid number");
  }
  bool fractional = false;
  size_t leading_fraction_zeros = 0;
  if (p < end_ && text_[p] == '.') {
    fractional = true;
    ++p;
    if (p >= end_) return eof();
    if (!is_digit(text_[p])) {
      pos_ = p;
      return syntax("invalid number");
    }
    // Zeros after the point matter only when the integer part is 0: 0.005 counts two. They help
    // tell underflow from overflow below.
    bool counting = int_digits == 0;
    while (p < end_ && is_digit(text_[p])) {
      if (counting && text_[p] == '0') ++leading_fraction_zeros;
      else counting = false;
      ++p;
    }
  }
  long exponent = 0;
  if (p < end_ && (text_[p] == 'e' || text_[p] == 'E')) {
    fractional = true;
    ++p;
    bool negative_exponent = false;
    if (p < end_ && (text_[p] == '+' || text_[p] == '-')) negative_exponent = text_[p++] == '-';
    if (p >= end_) return eof();
    if (!is_digit(text_[p])) {
      pos_ = p;
      return syntax("invalid number");
    }
    while (p < end_ && is_digit(text_[p])) {
      // Stops growing once it reaches 100000, so it stays below a million and cannot overflow a
      // long, however many digits follow.
      if (exponent < 100000) exponent = exponent * 10 + (text_[p] - '0');
      ++p;
    }
    if (negative_exponent) exponent = -exponent;
  }

  size_t start = pos_;
  // The whole number counts as taken before its range is judged, so a range error points at its
  // last digit.
  pos_ = p;
  constexpr uint64_t kMinSignedMagnitude = uint64_t{1} << 63;
  if (!fractional && !overflow) {
    if (!negative) {
      out.kind = Number::Kind::Unsigned;
      out.u = magnitude;
      return true;
    }
    if (magnitude <= kMinSignedMagnitude) {
      out.kind = Number::Kind::Signed;
      // The magnitude 2^63 does not fit in int64_t, so it cannot be converted and then negated
      // like the others.
      out.i = magnitude == kMinSignedMagnitude ? std::numeric_limits<int64_t>::min()
                                               : -static_cast<int64_t>(magnitude);
      return true;
    }
  }
  out.kind = Number::Kind::Float;
  auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + p, out.f);
  if (ec == std::errc::result_out_of_range) {
    // Too small to represent reads as zero; too large fails.
    // (int_digits is 0 when the integer part is a lone "0".)
    long magnitude_digits = int_digits > 0 ? static_cast<long>(int_digits)
                                           : -static_cast<long>(leading_fraction_zeros);
    // from_chars gives the same error for both directions, so the rough decimal size decides:
    // 1e400 gives 1 + 400 and fails, 0.001e-400 gives -2 - 400 and reads as zero.
    if (magnitude_digits + exponent > 0) return fail("number out of range");
    out.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return fail("invalid number");
  }
  return true;
}

// Compares from the first letter, since peek() saw just that one. What follows the word is not
// looked at: in "truex" the "x" is left for the next call to refuse.
bool Reader::scan_literal(std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k) {
    if (pos_ >= end_) return eof();
    if (text_[pos_] != word[k]) return syntax("invalid literal");
    ++pos_;
  }
  return true;
}

// A token that is itself malformed, or a bracket that nests too deep, reports its own error
// instead of the type mismatch.
bool Reader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case Token::String: {
      std::string s;
      if (!scan_string(&s, nullptr)) return false;
      found = "string " + quoted_escaped(s);
      break;
    }
    case Token::Number: {
      Number n;
      if (!scan_number(n)) return false;
      found = describe_number(n);
      break;
    }
    case Token::True:
      if (!scan_literal("true")) return false;
      found = "boolean `true`";
      break;
    case Token::False:
      if (!scan_literal("false")) return false;
      found = "boolean `false`";
      break;
    case Token::Null:
      if (!scan_literal("null")) return false;
      found = "null";
      break;
    case Token::Object:
      if (!enter()) return false;
      found = "map";
      break;
    case Token::Array:
      if (!enter()) return false;
      found = "sequence";
      break;
    case Token::End: return eof();
    case Token::Invalid: return syntax("expected a value");
  }
  return fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  if (peek() != Token::String) return invalid_type(expected);
  return scan_string(&out, nullptr);
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  switch (peek()) {
    // out is set before the word is checked, so it may have changed even when this returns false.
    case Token::True: out = true; return scan_literal("true");
    case Token::False: out = false; return scan_literal("false");
    default: return invalid_type(expected);
  }
}

bool Reader::read_null(std::string_view expected) {
  if (peek() != Token::Null) return invalid_type(expected);
  return scan_literal("null");
}

bool Reader::read_number(Number& out, std::string_view expected) {
  if (peek() != Token::Number) return invalid_type(expected);
  return scan_number(out);
}

bool Reader::begin_object(std::string_view expected) {
  if (peek() != Token::Object) return invalid_type(expected);
  return enter();
}

Reader::Next Reader::next_key(std::string_view& key) {
  skip_space();
  if (pos_ >= end_) return eof(), Next::Error;
  char c = text_[pos_];
  bool& first = first_[depth_];
  // The closing bracket is tested before the comma, which covers both an empty object and the end
  // after a member. A bracket after a comma is caught separately below.
  if (c == '}') {
    ++pos_;
    --depth_;
    return Next::End;
  }
  if (!first) {
    if (c != ',') return syntax("expected `,` or `}`"), Next::Error;
    ++pos_;
    skip_space();
    if (pos_ >= end_) return eof(), Next::Error;
    c = text_[pos_];
    if (c == '}') return syntax("trailing comma"), Next::Error;
  }
  first = false;
  if (c != '"') return syntax("expected a key in double quotes"), Next::Error;
  if (!scan_string(nullptr, &key)) return Next::Error;
  // Saved before the colon is taken, because by the time a caller finds the key repeated the
  // cursor has moved on.
  key_stop_ = pos_;
  skip_space();
  if (pos_ >= end_) return eof(), Next::Error;
  if (text_[pos_] != ':') return syntax("expected `:`"), Next::Error;
  ++pos_;
  return Next::Item;
}

bool Reader::begin_array(std::string_view expected) {
  if (peek() != Token::Array) return invalid_type(expected);
  return enter();
}

// Does not touch the element itself: after Item the caller must read or skip one value before
// calling again. A comma right after "[" also gives Item, and reading the value then fails.
Reader::Next Reader::next_element() {
  skip_space();
  if (pos_ >= end_) return eof(), Next::Error;
  char c = text_[pos_];
  bool& first = first_[depth_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return Next::End;
  }
  if (!first) {
    if (c != ',') return syntax("expected `,` or `]`"), Next::Error;
    ++pos_;
    skip_space();
    if (pos_ >= end_) return eof(), Next::Error;
    if (text_[pos_] == ']') return syntax("trailing comma"), Next::Error;
  }
  first = false;
  return Next::Item;
}

// Recurses once per nested container; enter() bounds that by max_depth_. Skipped values get the
// same checks as read ones, so bad UTF-8 or a number out of range fails here too.
bool Reader::skip_value_at_depth() {
  switch (peek()) {
    case Token::String: {
      std::string_view ignored;
      return scan_string(nullptr, &ignored);
    }
    case Token::Number: {
      Number ignored;
      return scan_number(ignored);
    }
    case Token::True: return scan_literal("true");
    case Token::False: return scan_literal("false");
    case Token::Null: return scan_literal("null");
    case Token::Object: {
      if (!enter()) return false;
      std::string_view key;
      for (;;) {
        Next n = next_key(key);
        if (n == Next::Error) return false;
        if (n == Next::End) return true;
        if (!skip_value_at_depth()) return false;
      }
    }
    case Token::Array: {
      if (!enter()) return false;
      for (;;) {
        Next n = next_element();
        if (n == Next::Error) return false;
        if (n == Next::End) return true;
        if (!skip_value_at_depth()) return false;
      }
    }
    case Token::End: return eof();
    case Token::Invalid: return syntax("expected a value");
  }
  return false;
}

bool Reader::skip_value() { return skip_value_at_depth(); }

bool Reader::capture_value(size_t& begin, size_t& end) {
  // Skipped first so that begin lands on the value's first byte and not on white space before it.
  skip_space();
  begin = pos_;
  if (!skip_value_at_depth()) return false;
  end = pos_;
  return true;
}

// Shares the text and depth but starts with its own error state, so a failed attempt on the range
// leaves this reader unchanged. Passing depth_ on keeps the nesting limit counted from the
// outermost value.
Reader Reader::sub_reader(size_t begin, size_t end) const {
  return Reader(text_, begin, end, depth_, max_depth_);
}

bool Reader::finish() {
  skip_space();
  if (pos_ < end_) return syntax("trailing characters");
  return true;
}

// The line is found by scanning from the start of the text, so this is left until an error is
// reported.
LauncherError Reader::error() const {
  TextPosition at = position_of(text_, stop());
  return LauncherError::json(fmt::format("{} at line {} column {}", message_, at.line, at.column));
}

}  // namespace zl::json
