// Records declared once and read strictly from raw JSON text.
//
// A record is a plain struct plus one `describe_json` function beside it (in
// the struct's namespace, right after the struct) that lists its keys:
//
//   struct Artifact {
//     std::string url;                            // required: missing fails
//     std::optional<uint64_t> size;               // optional: missing or null is absent
//     std::string kind = "other";                 // defaulted: missing keeps the initializer
//     std::vector<std::string> tags;              // defaulted list: missing is empty, null fails
//     std::map<std::string, std::string> natives; // map: a repeated key keeps the later value
//     std::optional<Extract> extract;             // nested record (described the same way)
//   };
//   constexpr auto describe_json(zl::json::Tag<Artifact>) {
//     using namespace zl::json;
//     return record<Artifact>("struct Artifact",  // what type errors say was expected
//                             required("url", &Artifact::url),
//                             optional("size", &Artifact::size),
//                             defaulted("kind", &Artifact::kind),
//                             defaulted("tags", &Artifact::tags),
//                             defaulted("natives", &Artifact::natives),
//                             optional("extract", &Artifact::extract));
//   }
//
//   zl::Result<Artifact> a = zl::json::read<Artifact>(text);   // json/write.hpp writes it back
//
// Defaults live in the struct's member initializers. Reading rules: keys match
// exactly; unknown keys are skipped whatever their value; a known key given
// twice fails ("duplicate field `k`"); the first missing required key in
// declaration order fails ("missing field `k`"); a value of the wrong kind
// fails ("invalid type: {found}, expected {what}"); an integer out of its
// range fails ("invalid value: integer `n`, expected u32"). Every error ends
// with " at line L column C" (the position rule is in json/reader.hpp).
//
// Other forms: `record<T>(...).also_from_sequence()` also reads the record
// from an array of its values in field order; `keywords<E>(...)` reads an
// enum from its word; `untagged<T>("Name", &T::form)` tries each alternative
// of a std::variant member in order on the whole value. A type can instead
// supply `bool read_json(Tag<T>, Reader&, T&)` and
// `nlohmann::ordered_json write_json(Tag<T>, const T&)`.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/reader.hpp"

namespace zl::json {

template <typename T>
struct Tag {};

// A value kept as its raw JSON text, to be read later (command payloads).
struct RawValue {
  std::string text;
};

// --- Describing records ---------------------------------------------------

enum class Presence { Required, Defaulted };

template <typename T, typename M>
struct Field {
  using Owner = T;
  using Member = M;
  std::string_view key;
  M T::*member;
  Presence presence;
};

namespace detail {
template <typename T> struct is_optional : std::false_type {};
template <typename T> struct is_optional<std::optional<T>> : std::true_type {};
template <typename T> struct is_vector : std::false_type {};
template <typename T, typename A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T> struct is_string_map : std::false_type {};
template <typename V, typename C, typename A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};
template <typename T> struct is_variant : std::false_type {};
template <typename... A> struct is_variant<std::variant<A...>> : std::true_type {};
template <typename T> inline constexpr bool is_basic_json = nlohmann::detail::is_basic_json<T>::value;
template <typename T> inline constexpr bool always_false = false;
}  // namespace detail

// Missing fails the record with "missing field `key`".
template <typename T, typename M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, Presence::Required};
}
// Missing keeps the member's initializer; a present value must be valid
// (for a list or map, null is a type error).
template <typename T, typename M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, member, Presence::Defaulted};
}
// A std::optional member: missing or null is absent.
template <typename T, typename M>
constexpr Field<T, M> optional(std::string_view key, M T::*member) {
  static_assert(detail::is_optional<M>::value, "optional fields are std::optional members");
  return {key, member, Presence::Defaulted};
}

template <typename T, typename... Fields>
struct RecordDescription {
  std::string_view name;  // "struct Library": what a type error says was expected
  std::tuple<Fields...> fields;
  bool sequence_form = false;

  // Also read from a JSON array of the values in field order; values left
  // out at the end take their defaults, a required one left out fails.
  constexpr RecordDescription also_from_sequence() const {
    RecordDescription copy = *this;
    copy.sequence_form = true;
    return copy;
  }
};

template <typename T, typename... Fields>
constexpr RecordDescription<T, Fields...> record(std::string_view name, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::Owner, T> && ...), "every field must belong to the record");
  return {name, std::tuple<Fields...>(fields...), false};
}

// An enum read from one of its words (case matters), or from an object whose
// only key is the word and whose value is null; written as the word.
template <typename E, size_t N>
struct KeywordDescription {
  std::string_view name;  // "enum LoaderKind"
  std::array<std::pair<std::string_view, E>, N> words;
};

template <typename E>
constexpr std::pair<std::string_view, E> keyword(std::string_view word, E value) {
  return {word, value};
}

template <typename E, typename... Words>
constexpr KeywordDescription<E, sizeof...(Words)> keywords(std::string_view name, Words... words) {
  return {name, {words...}};
}

// A record whose value is whichever alternative of its variant member fits
// first; when none does: "data did not match any variant of untagged enum {name}".
template <typename T, typename V>
struct UntaggedDescription {
  std::string_view name;
  V T::*member;
};

template <typename T, typename V>
constexpr UntaggedDescription<T, V> untagged(std::string_view name, V T::*member) {
  static_assert(detail::is_variant<V>::value, "an untagged form reads into a std::variant member");
  return {name, member};
}

// --- Reading ----------------------------------------------------------------

namespace detail {
template <typename T>
concept Described = requires { describe_json(Tag<T>{}); };
template <typename T>
concept HasReadHook = requires(Reader& r, T& v) {
  { read_json(Tag<T>{}, r, v) } -> std::same_as<bool>;
};
}  // namespace detail

template <typename T>
bool read_value(Reader& r, T& out);

namespace detail {

template <typename T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else static_assert(always_false<T>, "use a fixed-width integer type");
}

template <typename T>
bool read_integer(Reader& r, T& out) {
  constexpr std::string_view name = integer_name<T>();
  Number n;
  if (!r.read_number(n, name)) return false;
  auto invalid_value = [&] {
    return r.fail(fmt::format("invalid value: {}, expected {}", describe_number(n), name));
  };
  switch (n.kind) {
    case Number::Kind::Float:
      return r.fail(fmt::format("invalid type: {}, expected {}", describe_number(n), name));
    case Number::Kind::Unsigned:
      if (n.u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return invalid_value();
      out = static_cast<T>(n.u);
      return true;
    case Number::Kind::Signed:
      if constexpr (std::is_unsigned_v<T>) {
        if (n.i < 0) return invalid_value();
      } else {
        if (n.i < static_cast<int64_t>(std::numeric_limits<T>::min())) return invalid_value();
      }
      out = static_cast<T>(n.i);
      return true;
  }
  return false;
}

template <typename T>
bool read_floating(Reader& r, T& out) {
  Number n;
  if (!r.read_number(n, std::is_same_v<T, float> ? "f32" : "f64")) return false;
  double d = n.kind == Number::Kind::Float ? n.f
             : n.kind == Number::Kind::Signed ? static_cast<double>(n.i)
                                              : static_cast<double>(n.u);
  out = static_cast<T>(d);  // beyond the float range this is an infinity
  return true;
}

template <typename J>
bool read_any(Reader& r, J& out) {
  switch (r.peek()) {
    case Token::String: {
      std::string s;
      if (!r.read_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case Token::Number: {
      Number n;
      if (!r.read_number(n, "any value")) return false;
      if (n.kind == Number::Kind::Unsigned) out = n.u;
      else if (n.kind == Number::Kind::Signed) out = n.i;
      else out = n.f;
      return true;
    }
    case Token::True:
    case Token::False: {
      bool b;
      if (!r.read_bool(b)) return false;
      out = b;
      return true;
    }
    case Token::Null:
      out = nullptr;
      return r.read_null("null");
    case Token::Object: {
      if (!r.begin_object("a map")) return false;
      out = J::object();
      std::string_view key;
      for (;;) {
        Reader::Next next = r.next_key(key);
        if (next == Reader::Next::Error) return false;
        if (next == Reader::Next::End) return true;
        J& slot = out[std::string(key)];  // a repeated key keeps the later value
        slot = J();
        if (!read_any(r, slot)) return false;
      }
    }
    case Token::Array: {
      if (!r.begin_array("a sequence")) return false;
      out = J::array();
      for (;;) {
        Reader::Next next = r.next_element();
        if (next == Reader::Next::Error) return false;
        if (next == Reader::Next::End) return true;
        out.push_back(J());
        if (!read_any(r, out.back())) return false;
      }
    }
    case Token::End:
    case Token::Invalid: return r.skip_value();  // reports the syntax error
  }
  return false;
}

// 1: the key is field I and was read; 0: not field I; -1: failed.
template <typename T, typename F>
int read_field_if(Reader& r, const F& field, std::string_view key, bool& seen, T& out) {
  if (field.key != key) return 0;
  if (seen) return r.fail_at(r.key_stop(), fmt::format("duplicate field `{}`", field.key)), -1;
  seen = true;
  return read_value(r, out.*field.member) ? 1 : -1;
}

template <typename T, typename Tuple, size_t N, size_t... I>
int read_matching_field(Reader& r, const Tuple& fields, std::string_view key, std::array<bool, N>& seen,
                        T& out, std::index_sequence<I...>) {
  int result = 0;
  static_cast<void>((((result = read_field_if(r, std::get<I>(fields), key, seen[I], out)) != 0) || ...));
  return result;
}

template <typename T, typename... F>
bool read_record_sequence(Reader& r, const RecordDescription<T, F...>& d, T& out) {
  constexpr size_t N = sizeof...(F);
  if (!r.begin_array(d.name)) return false;
  size_t count = 0;
  for (;;) {
    Reader::Next next = r.next_element();
    if (next == Reader::Next::Error) return false;
    if (next == Reader::Next::End) break;
    bool ok = true;
    if (count < N) {
      [&]<size_t... I>(std::index_sequence<I...>) {
        static_cast<void>(((I == count ? (ok = read_value(r, out.*std::get<I>(d.fields).member), true) : false) || ...));
      }(std::make_index_sequence<N>{});
    } else {
      ok = r.skip_value();
    }
    if (!ok) return false;
    ++count;
  }
  bool complete = count <= N;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((complete = complete && (I < count || std::get<I>(d.fields).presence != Presence::Required)), ...);
  }(std::make_index_sequence<N>{});
  if (!complete) {
    return r.fail(fmt::format("invalid length {}, expected {} with {} elements", count, d.name, N));
  }
  return true;
}

template <typename T, typename... F>
bool read_record(Reader& r, const RecordDescription<T, F...>& d, T& out) {
  constexpr size_t N = sizeof...(F);
  if (d.sequence_form && r.peek() == Token::Array) return read_record_sequence(r, d, out);
  if (!r.begin_object(d.name)) return false;
  std::array<bool, N> seen{};
  std::string_view key;
  for (;;) {
    Reader::Next next = r.next_key(key);
    if (next == Reader::Next::Error) return false;
    if (next == Reader::Next::End) break;
    int matched = read_matching_field(r, d.fields, key, seen, out, std::make_index_sequence<N>{});
    if (matched < 0) return false;
    if (matched == 0 && !r.skip_value()) return false;
  }
  bool ok = true;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((ok = ok && (seen[I] || std::get<I>(d.fields).presence != Presence::Required ||
                  r.fail(fmt::format("missing field `{}`", std::get<I>(d.fields).key)))),
     ...);
  }(std::make_index_sequence<N>{});
  return ok;
}

template <typename E, size_t N>
bool match_keyword(Reader& r, const KeywordDescription<E, N>& d, std::string_view word, size_t stop, E& out) {
  for (const auto& [text, value] : d.words) {
    if (text == word) {
      out = value;
      return true;
    }
  }
  std::string expected;
  for (const auto& [text, value] : d.words) expected += (expected.empty() ? "`" : ", `") + std::string(text) + "`";
  return r.fail_at(stop, fmt::format("unknown variant `{}`, expected one of {}", word, expected));
}

template <typename E, size_t N>
bool read_keyword(Reader& r, const KeywordDescription<E, N>& d, E& out) {
  Token t = r.peek();
  if (t == Token::String) {
    std::string word;
    if (!r.read_string(word)) return false;
    return match_keyword(r, d, word, r.stop(), out);
  }
  if (t != Token::Object) return r.invalid_type(d.name);
  if (!r.begin_object(d.name)) return false;
  std::string_view key;
  Reader::Next next = r.next_key(key);
  if (next == Reader::Next::Error) return false;
  if (next == Reader::Next::End) return r.fail(fmt::format("expected a single key for {}", d.name));
  if (!match_keyword(r, d, std::string(key), r.key_stop(), out)) return false;
  if (!r.read_null("unit variant")) return false;
  next = r.next_key(key);
  if (next == Reader::Next::Error) return false;
  if (next != Reader::Next::End) return r.fail_at(r.key_stop(), fmt::format("expected a single key for {}", d.name));
  return true;
}

template <typename Alt, typename V>
void try_alternative(const Reader& r, size_t begin, size_t end, V& out, bool& matched) {
  if (matched) return;
  Reader attempt = r.sub_reader(begin, end);
  Alt value{};
  if (read_value(attempt, value)) {
    out = std::move(value);
    matched = true;
  }
}

template <typename... Alts>
bool read_untagged(Reader& r, std::string_view name, std::variant<Alts...>& out) {
  size_t begin, end;
  // The whole value first, so that each alternative can be tried on it.
  if (!r.capture_value(begin, end)) return false;
  bool matched = false;
  (try_alternative<Alts>(r, begin, end, out, matched), ...);
  if (!matched) return r.fail(fmt::format("data did not match any variant of untagged enum {}", name));
  return true;
}

template <typename T, typename V>
bool read_described(Reader& r, const UntaggedDescription<T, V>& d, T& out) {
  return read_untagged(r, d.name, out.*d.member);
}
template <typename T, size_t N>
bool read_described(Reader& r, const KeywordDescription<T, N>& d, T& out) {
  return read_keyword(r, d, out);
}
template <typename T, typename... F>
bool read_described(Reader& r, const RecordDescription<T, F...>& d, T& out) {
  return read_record(r, d, out);
}

}  // namespace detail

// Reads one value of T at the reader's position. On failure the reader holds
// the error; the value may be partly filled.
template <typename T>
bool read_value(Reader& r, T& out) {
  if constexpr (detail::HasReadHook<T>) {
    return read_json(Tag<T>{}, r, out);
  } else if constexpr (detail::Described<T>) {
    static constexpr auto description = describe_json(Tag<T>{});
    return detail::read_described(r, description, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_string(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool(out);
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer(r, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::read_floating(r, out);
  } else if constexpr (detail::is_optional<T>::value) {
    if (r.peek() == Token::Null) {
      out.reset();
      return r.read_null("null");
    }
    out.emplace();
    return read_value(r, *out);
  } else if constexpr (detail::is_vector<T>::value) {
    if (!r.begin_array("a sequence")) return false;
    out.clear();
    for (;;) {
      Reader::Next next = r.next_element();
      if (next == Reader::Next::Error) return false;
      if (next == Reader::Next::End) return true;
      out.emplace_back();
      if (!read_value(r, out.back())) return false;
    }
  } else if constexpr (detail::is_string_map<T>::value) {
    if (!r.begin_object("a map")) return false;
    out.clear();
    std::string_view key;
    for (;;) {
      Reader::Next next = r.next_key(key);
      if (next == Reader::Next::Error) return false;
      if (next == Reader::Next::End) return true;
      auto& slot = out[std::string(key)];  // a repeated key keeps the later value
      slot = typename T::mapped_type{};
      if (!read_value(r, slot)) return false;
    }
  } else if constexpr (detail::is_basic_json<T>) {
    return detail::read_any(r, out);
  } else if constexpr (std::is_same_v<T, RawValue>) {
    size_t begin, end;
    if (!r.capture_value(begin, end)) return false;
    out.text.assign(r.text().substr(begin, end - begin));
    return true;
  } else {
    static_assert(detail::always_false<T>, "no JSON reader for this type: declare describe_json for it");
  }
}

// Reads the whole text as one value of T; only white space may follow it.
template <typename T>
Result<T> read(std::string_view text) {
  Reader r(text);
  T value{};
  if (!read_value(r, value) || !r.finish()) return r.error();
  return value;
}

}  // namespace zl::json
