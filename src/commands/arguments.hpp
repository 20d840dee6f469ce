// Reads a command's arguments from the call's payload by key, with the shell's
// rules and rejection texts:
//   - required text: a JSON string; missing, null or another type is refused;
//   - optional text / optional u32: missing or null is absent, another type is refused;
//   - record: the value's raw JSON text goes to the record's own strict reader,
//     so a key given twice inside it is still seen; missing is refused;
//   - a payload that is not a JSON object has no keys at all;
//   - an object that does not read (nested past the depth limit) refuses
//     every key with the reader's reason;
//   - a byte payload has no keyed values: every key is refused.
// A refusal is "invalid args `{key}` for command `{name}`: {reason}".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "commands/invocation.hpp"
#include "error.hpp"

namespace zl::commands {

// The shell's refusal of a call's arguments; the text goes to the page as it is.
struct ArgumentError {
  std::string text;
};

// A value taken from the payload, or the refusal.
template <typename T>
using Taken = std::variant<T, ArgumentError>;

class CallArguments {
 public:
  // `payload` must outlive the reader.
  CallArguments(std::string_view command, const InvokePayload& payload);

  Taken<std::string> text(std::string_view key) const;
  Taken<std::optional<std::string>> optional_text(std::string_view key) const;
  Taken<std::optional<uint32_t>> optional_u32(std::string_view key) const;

  // A record read by `read` (text → Result<T>) from the raw text of the value;
  // the reader's error description becomes the reason.
  template <typename T, typename Read>
  Taken<T> record(std::string_view key, const Read& read) const {
    auto raw = raw_value(key);
    if (auto* refused = std::get_if<ArgumentError>(&raw)) return std::move(*refused);
    Result<T> value = read(std::get<std::string_view>(raw));
    if (!value.ok()) return refuse(key, value.error().description());
    return std::move(value).value();
  }

 private:
  // The raw text of the value under `key` (null included), or the refusal of a missing key.
  Taken<std::string_view> raw_value(std::string_view key) const;
  // The raw text under `key`; nothing when the key is missing. Requires a JSON payload.
  std::optional<std::string_view> find(std::string_view key) const;
  ArgumentError refuse(std::string_view key, std::string_view reason) const;
  // The refusal every key of this payload gets (bytes, an object that does not read); nothing otherwise.
  std::optional<ArgumentError> payload_refusal(std::string_view key) const;
  // A missing or null key is absent; another type is refused.
  template <typename T>
  Taken<std::optional<T>> optional_value(std::string_view key) const;

  std::string_view command_;
  bool bytes_;
  std::string_view text_;
  // Byte ranges of the top-level values in `text_`; a key given twice keeps
  // the later value, as a parsed object would.
  std::map<std::string, std::pair<size_t, size_t>, std::less<>> values_;
  // Why an object payload does not read (nested past the depth limit); every key is then refused with it.
  std::optional<std::string> unreadable_;
};

}  // namespace zl::commands
