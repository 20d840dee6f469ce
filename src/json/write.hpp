// Writing described records (json/record.hpp) back as JSON: keys in the
// order the record declares them, an absent optional as null, maps in key
// order; text in the two-space pretty form of the launcher's own files or in
// the compact form of command results.
#pragma once

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace zl::json {

namespace detail {
template <typename T>
concept HasWriteHook = requires(const T& v) {
  { write_json(Tag<T>{}, v) } -> std::same_as<nlohmann::ordered_json>;
};

// The float's shortest decimal form as a double, so that 0.1f is written
// as 0.1 and not as 0.10000000149011612.
double shortest_float(float value);
}  // namespace detail

template <typename T>
nlohmann::ordered_json to_json(const T& value);

namespace detail {

template <typename T, typename... F>
nlohmann::ordered_json write_described(const RecordDescription<T, F...>& d, const T& value) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::apply([&](const auto&... field) { ((out[std::string(field.key)] = to_json(value.*field.member)), ...); },
             d.fields);
  return out;
}
template <typename T, size_t N>
nlohmann::ordered_json write_described(const KeywordDescription<T, N>& d, const T& value) {
  for (const auto& [word, v] : d.words) {
    if (v == value) return std::string(word);
  }
  return nullptr;
}
template <typename T, typename V>
nlohmann::ordered_json write_described(const UntaggedDescription<T, V>& d, const T& value) {
  return std::visit([](const auto& alternative) { return to_json(alternative); }, value.*d.member);
}

}  // namespace detail

template <typename T>
nlohmann::ordered_json to_json(const T& value) {
  using J = nlohmann::ordered_json;
  if constexpr (detail::HasWriteHook<T>) {
    return write_json(Tag<T>{}, value);
  } else if constexpr (detail::Described<T>) {
    static constexpr auto description = describe_json(Tag<T>{});
    return detail::write_described(description, value);
  } else if constexpr (std::is_same_v<T, float>) {
    return detail::shortest_float(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return value;
  } else if constexpr (detail::is_optional<T>::value) {
    return value ? to_json(*value) : J(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    J out = J::array();
    for (const auto& element : value) out.push_back(to_json(element));
    return out;
  } else if constexpr (detail::is_string_map<T>::value) {
    J out = J::object();
    for (const auto& [key, element] : value) out[key] = to_json(element);
    return out;
  } else if constexpr (detail::is_basic_json<T>) {
    return J(value);
  } else if constexpr (std::is_same_v<T, RawValue>) {
    return J::parse(value.text, nullptr, false);
  } else {
    static_assert(detail::always_false<T>, "no JSON writer for this type: declare describe_json for it");
  }
}

// Two-space indentation, ": " after keys, "[]" and "{}" for empty containers,
// no line break at the end. Invalid UTF-8 in texts is written as U+FFFD.
std::string pretty_text(const nlohmann::ordered_json& value);
// No blanks and no line breaks.
std::string compact_text(const nlohmann::ordered_json& value);

template <typename T>
std::string to_pretty_text(const T& value) {
  return pretty_text(to_json(value));
}
template <typename T>
std::string to_compact_text(const T& value) {
  return compact_text(to_json(value));
}

}  // namespace zl::json
