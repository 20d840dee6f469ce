/*
 * Indexes the top level of a JSON payload once, at construction, as byte ranges into the caller's
 * text, and parses a value only when a getter asks for its key. Each getter first goes through
 * `payload_refusal`, then looks the key up with `find`, then runs a fresh reader over that slice
 * alone. Refusals come back as values built by `refuse`, which adds the key and command name to
 * the reason.
 */
#include "commands/arguments.hpp"

#include "json/reader.hpp"
#include "json/record.hpp"

namespace zl::commands {

namespace {

// The byte ranges of the members of a top-level object. Anything else (an
// array, a scalar) gives no members; an object that does not read (nested
// past the depth limit) gives none either, and `unreadable` says why.
std::map<std::string, std::pair<size_t, size_t>, std::less<>> top_level_values(std::string_view text,
                                                                            std::optional<std::string>& unreadable) {
  std::map<std::string, std::pair<size_t, size_t>, std::less<>> values;
  json::Reader reader(text);
  if (reader.peek() != json::Token::Object) return {};
  // Ranges gathered before the error are dropped, so a half-read object never yields some of its
  // keys.
  auto failed = [&] {
    unreadable = reader.error().description();
    return std::map<std::string, std::pair<size_t, size_t>, std::less<>>{};
  };
  if (!reader.begin_object("a map")) return failed();
  std::string_view key;
  for (;;) {
    const json::Reader::Next next = reader.next_key(key);
    if (next == json::Reader::Next::Error) return failed();
    if (next == json::Reader::Next::End) break;
    std::string name(key);
    size_t begin = 0, end = 0;
    if (!reader.capture_value(begin, end)) return failed();
    // Offsets are half-open: `{"a":1,"a":22}` first stores {5, 6}, then overwrites it with {11,
    // 13}, and `find` returns the two bytes `22`.
    values[std::move(name)] = {begin, end};
  }
  if (!reader.finish()) return failed();
  return values;
}

}  // namespace

CallArguments::CallArguments(std::string_view command, const InvokePayload& payload)
    : command_(command), bytes_(payload.is_bytes()), text_(payload.json) {
  // Filled in the body because `unreadable_` is declared after `values_`: in the initialiser list
  // it would be written before it was constructed.
  if (!bytes_) values_ = top_level_values(text_, unreadable_);
}

ArgumentError CallArguments::refuse(std::string_view key, std::string_view reason) const {
  return {invalid_args_text(key, command_, reason)};
}

std::optional<std::string_view> CallArguments::find(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return text_.substr(it->second.first, it->second.second - it->second.first);
}

std::optional<ArgumentError> CallArguments::payload_refusal(std::string_view key) const {
  if (bytes_) return refuse(key, bytes_payload_reason(command_, key));
  if (unreadable_) return refuse(key, *unreadable_);
  return std::nullopt;
}

template <typename T>
Taken<std::optional<T>> CallArguments::optional_value(std::string_view key) const {
  // Must precede the lookup: `values_` is empty for a refused payload, so an optional argument
  // would otherwise pass as absent.
  if (auto refused = payload_refusal(key)) return std::move(*refused);
  auto raw = find(key);
  if (!raw) return std::optional<T>();
  json::Reader reader(*raw);
  std::optional<T> value;
  if (!json::read_value(reader, value)) return refuse(key, reader.message());
  return value;
}

// The view returned points into the payload's text, not into this object.
Taken<std::string_view> CallArguments::raw_value(std::string_view key) const {
  if (auto refused = payload_refusal(key)) return std::move(*refused);
  auto raw = find(key);
  if (!raw) return refuse(key, missing_key_reason(command_, key));
  return *raw;
}

Taken<std::string> CallArguments::text(std::string_view key) const {
  auto raw = raw_value(key);
  if (auto* refused = std::get_if<ArgumentError>(&raw)) return std::move(*refused);
  json::Reader reader(std::get<std::string_view>(raw));
  std::string value;
  if (!reader.read_string(value)) return refuse(key, reader.message());
  return value;
}

Taken<std::optional<std::string>> CallArguments::optional_text(std::string_view key) const {
  return optional_value<std::string>(key);
}

Taken<std::optional<uint32_t>> CallArguments::optional_u32(std::string_view key) const {
  return optional_value<uint32_t>(key);
}

}  // namespace zl::commands
