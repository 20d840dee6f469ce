// The strict JSON cursor under every record reader: it walks raw JSON text
// token by token, so record readers see each key as it is written (a
// repeated key is still there to be refused) and every failure carries the
// place where reading stopped.
//
// Position rule: an error's position is the last byte the reader took before
// it saw the problem. " at line L column C": L is 1 plus the line feeds before
// that point; C counts the bytes from the start of that line up to and
// including that byte (so C is 0 when nothing on the line was taken yet).
// How far the reader takes before it knows, by kind of problem:
//   - syntax: the offending byte itself; the end of the text when it ends early;
//   - a value of the wrong type: its first token (a whole string, number or
//     literal; only the opening bracket of an object or array);
//   - an integer out of range: the whole number;
//   - a repeated key: the closing quote of its second occurrence;
//   - a missing key, a sequence of the wrong length: the closing bracket;
//   - a value that fits no alternative of an untagged form: the whole value;
//   - nesting too deep: the opening bracket one level too many;
//   - trailing characters: the first byte that is not white space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::json {

// Objects and arrays may nest this deep; one level more fails cleanly
// instead of exhausting the stack of the recursive readers.
inline constexpr int kMaxDepth = 128;

// What the next value starts with.
enum class Token { String, Number, True, False, Null, Object, Array, End, Invalid };

// A JSON number as read: unsigned or negative integers when they fit in 64
// bits, anything else (fractions, exponents, larger integers) as a double.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// How a value that was met is named in "invalid type: {}, expected {}".
std::string describe_number(const Number& n);

struct TextPosition {
  size_t line;
  size_t column;
};
// The line and column of the stop point `offset` (a count of bytes taken).
TextPosition position_of(std::string_view text, size_t offset);

class Reader {
 public:
  // `max_depth` can only lower the limit.
  explicit Reader(std::string_view text, int max_depth = kMaxDepth);

  enum class Next { Item, End, Error };

  // Skips white space; what comes next.
  Token peek();

  // Scalars. A value of another kind fails with "invalid type: {found},
  // expected {expected}".
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  bool read_null(std::string_view expected);
  bool read_number(Number& out, std::string_view expected);

  // Objects: begin_object takes "{"; each next_key then gives the next key
  // (its ":" taken) or End once "}" is taken. The view lives until the next key.
  bool begin_object(std::string_view expected);
  Next next_key(std::string_view& key);
  // Where the last key's closing quote was taken (for "duplicate field").
  size_t key_stop() const { return key_stop_; }

  // Arrays: begin_array takes "["; next_element says whether a value follows
  // (taking the "," before it) or End once "]" is taken.
  bool begin_array(std::string_view expected);
  Next next_element();

  // Takes one whole value of any kind, checking its syntax and depth.
  bool skip_value();
  // As skip_value, and tells the value's bytes [begin, end).
  bool capture_value(size_t& begin, size_t& end);
  // A reader of the bytes [begin, end) of the same text, at this depth;
  // its positions are those of the whole text.
  Reader sub_reader(size_t begin, size_t end) const;

  // Takes the first token of the value met and fails with
  // "invalid type: {found}, expected {expected}".
  bool invalid_type(std::string_view expected);
  // Fails at the current stop point, or at `stop`. Always returns false.
  bool fail(std::string message);
  bool fail_at(size_t stop, std::string message);
  // After the document: only white space may follow.
  bool finish();

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  size_t stop() const { return failed_ ? error_stop_ : pos_; }
  std::string_view text() const { return text_; }
  // The failure as the launcher reports it: "{message} at line L column C".
  LauncherError error() const;

 private:
  Reader(std::string_view text, size_t begin, size_t end, int depth, int max_depth);

  void skip_space();
  bool syntax(const char* message);  // fails at the byte under the cursor
  bool eof();
  bool enter();  // takes an opening bracket
  bool scan_string(std::string* out, std::string_view* view);
  bool scan_escape(std::string& out);
  bool scan_number(Number& out);
  bool scan_literal(std::string_view word);
  bool skip_value_at_depth();

  std::string_view text_;
  size_t pos_;
  size_t end_;
  int depth_;
  int max_depth_;
  bool failed_ = false;
  size_t error_stop_ = 0;
  size_t key_stop_ = 0;
  std::string message_;
  std::string scratch_;  // keys with escapes
  // Per open container: whether its first member is still to come.
  std::array<bool, kMaxDepth + 2> first_{};
};

}  // namespace zl::json
