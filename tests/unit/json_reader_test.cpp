/*
 * Defines small record types with their JSON descriptions and reads text into them, checking
 * values on success and exact messages on failure. json::read<T> finds the description through
 * describe_json and fills the fields from it, while error_of reduces a failed read to its message.
 * Syntax is compared with nlohmann's parser as a second opinion. The positions in the messages are
 * part of the contract, so a change in when the reader consumes a byte shows up in many tests.
 */
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace zl::test_records {

// The smallest record with all three kinds of field. It also serves as a nested value inside
// Server.
struct Point {
  uint32_t x = 0;
  std::optional<std::string> label;
  std::vector<uint32_t> tags;
};
// Lives in the namespace of Point so that a call with Tag<Point> finds it by argument-dependent
// lookup. A missing required key is an error, an optional one may be missing or null, and a
// defaulted one may be missing but not null.
constexpr auto describe_json(json::Tag<Point>) {
  using namespace json;
  return record<Point>("struct Point",
                       required("x", &Point::x),
                       optional("label", &Point::label),
                       defaulted("tags", &Point::tags));
}

// The initializers of port, secure and hue differ from zero, so a field that was reset instead of
// left alone is noticed. The two required fields stand first and last, which lets the tests see
// that missing keys are reported in declaration order.
struct Server {
  std::string host;
  uint16_t port = 25565;
  bool secure = true;
  float hue = 262.0f;
  int64_t offset = 0;
  std::optional<Point> at;
  std::map<std::string, std::string> tags;
  std::string name;
};
constexpr auto describe_json(json::Tag<Server>) {
  using namespace json;
  return record<Server>("struct Server",
                        required("host", &Server::host),
                        defaulted("port", &Server::port),
                        defaulted("secure", &Server::secure),
                        defaulted("hue", &Server::hue),
                        defaulted("offset", &Server::offset),
                        optional("at", &Server::at),
                        defaulted("tags", &Server::tags),
                        required("name", &Server::name));
}

// The key createdAt differs from the member name, and the record may also be written as an array.
// The order of the description then gives the positions: name, createdAt, note.
struct Meta {
  std::string name;
  uint64_t created_at = 0;
  std::optional<std::string> note;
};
constexpr auto describe_json(json::Tag<Meta>) {
  using namespace json;
  return record<Meta>("struct Meta",
                      required("name", &Meta::name),
                      required("createdAt", &Meta::created_at),
                      optional("note", &Meta::note))
      .also_from_sequence();
}

enum class Loader { Vanilla, Fabric, Quilt };
constexpr auto describe_json(json::Tag<Loader>) {
  using namespace json;
  return keywords<Loader>("enum Loader", keyword("vanilla", Loader::Vanilla), keyword("fabric", Loader::Fabric),
                          keyword("quilt", Loader::Quilt));
}

// The alternatives are a number and a string, so a JSON value can fit at most one of them.
struct Setting {
  std::variant<uint32_t, std::string> form;
};
constexpr auto describe_json(json::Tag<Setting>) { return json::untagged<Setting>("Setting", &Setting::form); }

}  // namespace zl::test_records

namespace zl {
namespace {

using test_records::Loader;
using test_records::Meta;
using test_records::Point;
using test_records::Server;
using test_records::Setting;

// Returns the message of a failed read. If the read succeeds it returns a marker that equals no
// expected message, so the comparison in the caller fails and shows what happened.
template <typename T>
std::string error_of(std::string_view text) {
  Result<T> r = json::read<T>(text);
  if (r.ok()) return "(read fine)";
  // Every failure here must be of the Json kind. EXPECT lets the function go on and still return
  // the message.
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Json);
  return r.error().description();
}

// The grammar agrees with nlohmann's on what is JSON, and on the values.
TEST(JsonSyntaxTest, AcceptsExactlyWhatJsonAllows) {
  // Among these are integers just beyond the 64-bit limits, a number too small for a double, a
  // repeated key and raw UTF-8. For all of them the value has to equal nlohmann's, not merely be
  // accepted.
  const std::string valid[] = {
      "{}", "[]", " [ 1 , 2 ]\n", "\"a\"", "0", "-0", "1.5e-3", "1E+2", "-12.0", "true", "false", "null",
      R"({"a":{"b":[null,true,{"c":"d"}],"e":[]}})",
      R"("\u00e9\ud83d\ude00\n\t\"\\\/\b\f\r\u0000")",
      "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\"",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "1e-400", "123456789012345678901234567890", R"({"a":1,"a":2})", "\t\r\n{ \"k\" : [ ] }\r\n",
  };
  for (const auto& text : valid) {
    Result<nlohmann::json> ours = json::read<nlohmann::json>(text);
    ASSERT_TRUE(ours.ok()) << text << ": " << ours.error().description();
    EXPECT_EQ(*ours, nlohmann::json::parse(text)) << text;
  }

  // The string cases cover lone and wrongly paired surrogates, raw control characters, and
  // malformed UTF-8: an overlong form, an encoded surrogate, a code point above U+10FFFF and a
  // sequence that is cut short.
  const std::string invalid[] = {
      "", " ", "{", "[", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{a:1}", "{'a':1}", "{\"a\":}",
      "01", "-", "-a", "1.", ".5", "1e", "1e+", "+1", "0x10", "tru", "nul", "True", "NaN", "Infinity", "[,1]",
      R"("\x")", R"("\u12")", R"("\u12G4")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")",
      "\"a\tb\"", "\"\x01\"", "\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE6\x97\"",
      "\"abc", "[1]]", "{} {}", "/*c*/1", "1 2", "{\"a\":1 \"b\":2}", "{\"a\":1,,\"b\":2}", "{,}",
  };
  for (const auto& text : invalid) {
    // Checks the table itself, so that a sample which is in fact valid JSON is not blamed on the
    // reader.
    EXPECT_FALSE(nlohmann::json::accept(text)) << "fixture is valid JSON: " << text;
    EXPECT_FALSE(json::read<nlohmann::json>(text).ok()) << text;
  }
}

TEST(JsonSyntaxTest, OurOwnLimitsBeyondTheGrammar) {
  // A byte-order mark is not white space.
  EXPECT_EQ(error_of<nlohmann::json>("\xEF\xBB\xBF{}"), "expected a value at line 1 column 1");
  // A number too large for a double fails; one too small reads as zero.
  EXPECT_EQ(error_of<nlohmann::json>("[1e400]"), "number out of range at line 1 column 6");
  // The column is that of the number's last byte, here the tenth: the range is judged after the
  // whole number has been taken.
  EXPECT_EQ(error_of<nlohmann::json>("-1.5e99999"), "number out of range at line 1 column 10");
  // Underflow is not an error, in contrast to overflow.
  EXPECT_EQ(*json::read<double>("0.000001e-400"), 0.0);
}

// The position rule of json/reader.hpp: the last byte taken before the problem was seen.
TEST(JsonPositionTest, WhereTheReaderStopped) {
  // Lines start at 1, and column 0 means that nothing has been taken on that line yet, as for
  // empty input or right after a line feed. For example, in {"x": "1"} the wrong string ends at
  // byte 9, so the error names column 9, while for {"x": [1]} it names column 7, where the bracket
  // opens: an array is refused before its contents are read.
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of input at line 1 column 0"},
      {"{\"x\": 1", "unexpected end of input at line 1 column 7"},
      {"{\"x\": 1,\n", "unexpected end of input at line 2 column 0"},
      // wrong type: the whole scalar, or only the opening bracket
      {"{\"x\": \"1\"}", "invalid type: string \"1\", expected u32 at line 1 column 9"},
      {"{\"x\": 1, \"tags\": {\"a\": 1}}", "invalid type: map, expected a sequence at line 1 column 18"},
      {"{\"x\": [1]}", "invalid type: sequence, expected u32 at line 1 column 7"},
      {"{\"x\": 1, \"label\": false}", "invalid type: boolean `false`, expected a string at line 1 column 23"},
      {"[1]", "invalid type: sequence, expected struct Point at line 1 column 1"},
      {"  7", "invalid type: integer `7`, expected struct Point at line 1 column 3"},
      // out of range: the whole number; columns count bytes (the é is two)
      {"{\"x\": 4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
      {"{\"label\": \"\xC3\xA9\", \"x\": -1}", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {"{\"x\": 2.50}", "invalid type: floating point `2.5`, expected u32 at line 1 column 10"},
      {"{\"x\": 1e2}", "invalid type: floating point `100.0`, expected u32 at line 1 column 9"},
      // a repeated key: its closing quote; a missing key: the closing brace
      {"{\n  \"x\": 1,\n  \"x\": 2\n}", "duplicate field `x` at line 3 column 5"},
      {"{\n  \"label\": \"a\"\n}", "missing field `x` at line 3 column 1"},
      {"{\r\n\"x\": true}", "invalid type: boolean `true`, expected u32 at line 2 column 9"},
      // syntax: the offending byte
      {"{\"x\": 1} x", "trailing characters at line 1 column 10"},
      {"{\"x\" 1}", "expected `:` at line 1 column 6"},
      {"{\"x\": 1,}", "trailing comma at line 1 column 9"},
      {"{\"x\": 1 \"y\"}", "expected `,` or `}` at line 1 column 9"},
      {"{\"x\": 01}", "invalid number at line 1 column 8"},
      {"{\"label\": \"a\\q\"}", "invalid escape at line 1 column 14"},
      {"{\"label\": \"a\tb\"}", "control character in string at line 1 column 13"},
      // a line feed taken is the start of the next line
      {"{\"label\": \"a\nb\"}", "control character in string at line 2 column 0"},
      {"{\"label\": \"\xFF\"}", "invalid UTF-8 in string at line 1 column 12"},
      {"{\"x\": nul}", "invalid literal at line 1 column 10"},
      {"{x: 1}", "expected a key in double quotes at line 1 column 2"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_of<Point>(text), want) << text;
}

TEST(JsonDepthTest, NestingBeyondTheLimitFailsCleanly) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Exactly 128 levels pass, and the bracket that opens level 129 fails, at column 129.
  EXPECT_TRUE(json::read<nlohmann::json>(nested(json::kMaxDepth)).ok());
  EXPECT_EQ(error_of<nlohmann::json>(nested(json::kMaxDepth + 1)),
            "nesting deeper than 128 levels at line 1 column 129");
  // Far deeper than any stack would take, in a typed field and in a skipped key.
  std::string deep(1'000'000, '[');
  // The brackets are never closed, so the depth error has to come before the end of input is
  // reached.
  EXPECT_EQ(error_of<std::vector<nlohmann::json>>(deep), "nesting deeper than 128 levels at line 1 column 129");
  // The enclosing object is level 1, so only 127 brackets fit. They begin at column 19, and the
  // 128th, at column 146, fails. Skipping an unknown key therefore counts depth just like reading
  // a known one.
  EXPECT_EQ(error_of<Point>("{\"x\": 1, \"other\": " + deep),
            "nesting deeper than 128 levels at line 1 column 146");
  // Here the type check stops the read first: tags holds numbers, and the second bracket, at
  // column 11, is already a wrong element.
  EXPECT_EQ(error_of<Point>("{\"tags\": " + deep), "invalid type: sequence, expected u32 at line 1 column 11");
}

TEST(JsonStringTest, EscapesDecodeToUtf8) {
  EXPECT_EQ(*json::read<std::string>(R"("a\"b\\c\/d\b\f\n\r\t")"), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(*json::read<std::string>(R"("\u00e9\u65e5\ud83d\ude00")"), "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
  // The length of 8 counts the null byte, which would otherwise end the expected text after "nul".
  EXPECT_EQ(*json::read<std::string>(R"("nul\u0000byte")"), std::string("nul\0byte", 8));
  // Keys with escapes match the plain key.
  Result<Point> p = json::read<Point>(R"({"\u0078": 3, "lab\u0065l": "\u00e9"})");
  ASSERT_TRUE(p.ok()) << p.error().description();
  EXPECT_EQ(p->x, 3u);
  EXPECT_EQ(p->label, "\xC3\xA9");
}

// Unknown keys are skipped whole and may even repeat, whereas a known record key may appear only
// once. A map is different again: a repeated key inside tags replaces the earlier value, so "a"
// ends up as "3".
TEST(JsonRecordTest, KeysAndPresence) {
  Result<Server> s = json::read<Server>(R"({"name": "hub", "host": "play.example", "future": {"x": [1, {"y": null}]},
      "future": 2, "at": null, "tags": {"a": "1", "b": "2", "a": "3"}})");
  ASSERT_TRUE(s.ok()) << s.error().description();
  EXPECT_EQ(s->host, "play.example");
  EXPECT_EQ(s->name, "hub");
  EXPECT_EQ(s->port, 25565);  // defaulted fields keep their initializers
  EXPECT_TRUE(s->secure);
  EXPECT_EQ(s->hue, 262.0f);
  EXPECT_FALSE(s->at.has_value());
  EXPECT_EQ(s->tags, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));  // the later value

  // A missing key is noticed only at the closing brace, and inside "at" that is the brace of the
  // inner object. Null is accepted for the optional field only; for a defaulted one it is a type
  // error.
  const std::pair<std::string, std::string> failures[] = {
      // the first missing required key in declaration order
      {R"({})", "missing field `host` at line 1 column 2"},
      {R"({"host": "h"})", "missing field `name` at line 1 column 13"},
      {R"({"name": "n", "host": "h", "port": 1, "port": 2})", "duplicate field `port` at line 1 column 44"},
      {R"({"name": "n", "host": "h", "tags": null})", "invalid type: null, expected a map at line 1 column 39"},
      {R"({"name": "n", "host": "h", "port": null})", "invalid type: null, expected u16 at line 1 column 39"},
      {R"({"name": "n", "host": "h", "port": 70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 40"},
      {R"({"name": "n", "host": "h", "port": "1"})", "invalid type: string \"1\", expected u16 at line 1 column 38"},
      {R"({"name": "n", "host": "h", "secure": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 38"},
      {R"({"name": "n", "host": "h", "at": {"label": "a"}})", "missing field `x` at line 1 column 47"},
      {R"({"name": "n", "host": "h", "tags": {"a": 1}})", "invalid type: integer `1`, expected a string at line 1 column 42"},
      {R"({"name": 5, "host": "h"})", "invalid type: integer `5`, expected a string at line 1 column 10"},
  };
  for (const auto& [text, want] : failures) EXPECT_EQ(error_of<Server>(text), want) << text;
}

TEST(JsonRecordTest, NumbersByTargetType) {
  // Supplies the two required keys, so each check below depends on the one extra field alone.
  // Those checks dereference the result directly and rely on the read succeeding.
  auto server = [](std::string extra) { return json::read<Server>(R"({"name": "n", "host": "h", )" + extra + "}"); };
  EXPECT_EQ(server(R"("port": 65535)")->port, 65535);
  EXPECT_EQ(server(R"("offset": -9223372036854775808)")->offset, INT64_MIN);
  EXPECT_EQ(server(R"("hue": 17)")->hue, 17.0f);
  EXPECT_EQ(server(R"("hue": -0.5)")->hue, -0.5f);
  // 1e40 is a valid double but lies above the float maximum of about 3.4e38, so narrowing gives
  // infinity rather than an error.
  EXPECT_TRUE(std::isinf(server(R"("hue": 1e40)")->hue));  // beyond the float range
  EXPECT_EQ(*json::read<uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(*json::read<uint64_t>("-0"), 0u);
  // One more than the largest 64-bit unsigned value no longer fits an integer and is treated as a
  // floating point number, which makes this a wrong type. The signed case below still fits an
  // unsigned integer, so it is only a wrong value.
  EXPECT_EQ(error_of<uint64_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 20");
  EXPECT_EQ(error_of<int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(error_of<int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
}

// Elements are assigned by position, and a trailing optional one may be left out. The length is
// judged at the closing bracket, after surplus elements have been counted: four elements are
// reported as 4, at column 17. A bad element is reported earlier, at its own position.
TEST(JsonRecordTest, SequenceFormWhenDeclared) {
  Result<Meta> m = json::read<Meta>(R"(["Survival", 1700000000])");
  ASSERT_TRUE(m.ok()) << m.error().description();
  EXPECT_EQ(m->name, "Survival");
  EXPECT_EQ(m->created_at, 1700000000u);
  EXPECT_FALSE(m->note);
  EXPECT_EQ(json::read<Meta>(R"(["a", 1, "n"])")->note, "n");
  EXPECT_EQ(error_of<Meta>(R"(["a"])"), "invalid length 1, expected struct Meta with 3 elements at line 1 column 5");
  EXPECT_EQ(error_of<Meta>(R"(["a", 1, null, 4])"),
            "invalid length 4, expected struct Meta with 3 elements at line 1 column 17");
  EXPECT_EQ(error_of<Meta>(R"(["a", -1])"), "invalid value: integer `-1`, expected u64 at line 1 column 8");
  // Records that do not declare it refuse arrays.
  EXPECT_EQ(error_of<Point>("[1]"), "invalid type: sequence, expected struct Point at line 1 column 1");
}

// A keyword is written either as a string or as an object with that single key and the value null.
// Spelling and case must match exactly. With two keys the error appears once the second key has
// been read, at column 24, before its value is looked at.
TEST(JsonRecordTest, KeywordEnums) {
  EXPECT_EQ(*json::read<Loader>(R"("fabric")"), Loader::Fabric);
  EXPECT_EQ(*json::read<Loader>(R"({"quilt": null})"), Loader::Quilt);
  const std::pair<std::string, std::string> failures[] = {
      {R"("Fabric")", "unknown variant `Fabric`, expected one of `vanilla`, `fabric`, `quilt` at line 1 column 8"},
      {R"({"forge": null})", "unknown variant `forge`, expected one of `vanilla`, `fabric`, `quilt` at line 1 column 8"},
      {R"(1)", "invalid type: integer `1`, expected enum Loader at line 1 column 1"},
      {R"({"quilt": 1})", "invalid type: integer `1`, expected unit variant at line 1 column 11"},
      {R"({"quilt": null, "fabric": null})", "expected a single key for enum Loader at line 1 column 24"},
      {R"({})", "expected a single key for enum Loader at line 1 column 2"},
  };
  for (const auto& [text, want] : failures) EXPECT_EQ(error_of<Loader>(text), want) << text;
}

// The value is taken whole before any alternative is tried, so a mismatch is reported at its last
// byte: column 6 for [7, 8]. The message names none of the individual failures. -7 matches nothing
// because the number alternative is unsigned.
TEST(JsonRecordTest, UntaggedTriesEachAlternativeOnTheWholeValue) {
  EXPECT_EQ(std::get<uint32_t>(json::read<Setting>("7")->form), 7u);
  EXPECT_EQ(std::get<std::string>(json::read<Setting>(R"("seven")")->form), "seven");
  EXPECT_EQ(error_of<Setting>("[7, 8]"), "data did not match any variant of untagged enum Setting at line 1 column 6");
  EXPECT_EQ(error_of<Setting>("-7"), "data did not match any variant of untagged enum Setting at line 1 column 2");
  // Syntax inside the value is reported as syntax, not as a mismatch.
  EXPECT_EQ(error_of<Setting>("[7,]"), "trailing comma at line 1 column 4");
}

TEST(JsonRecordTest, AnyValueAndRawValue) {
  // The repeated key keeps its first place and takes the later value, so b stays in front of a but
  // holds 3.
  Result<nlohmann::ordered_json> v = json::read<nlohmann::ordered_json>(R"({"b": 1, "a": [true, null, -2, 0.5], "b": 3})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->dump(), R"({"b":3,"a":[true,null,-2,0.5]})");

  json::Reader r(R"({"options": {"a": [1,  2]}, "x": 1})");
  // RawValue keeps the exact text for a later strict read.
  json::RawValue raw;
  std::string_view key;
  // The calls have to follow the text: open the object, take a key, then read that key's value.
  // read_value consumes exactly one value, so the reader is left in front of the next key.
  ASSERT_TRUE(r.begin_object("payload"));
  ASSERT_EQ(r.next_key(key), json::Reader::Next::Item);
  ASSERT_TRUE(json::read_value(r, raw));
  // The two blanks after the comma show that the source text was kept and not parsed and written
  // out again.
  EXPECT_EQ(raw.text, R"({"a": [1,  2]})");
}

}  // namespace
}  // namespace zl
