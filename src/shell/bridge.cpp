/*
 * Turns the text a page posts into a BridgeCall, and builds the texts that go back as answers and
 * events. Answers and event payloads are inserted as raw JSON, without quoting, so callers must
 * pass valid JSON; check_event establishes this for events before event_dispatch_script is used.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/base64.hpp"

namespace zl::shell {

bool is_own_origin(std::string_view uri) {
  return uri.size() > kOrigin.size() && uri.substr(0, kOrigin.size()) == kOrigin && uri[kOrigin.size()] == '/';
}

// Leading slashes are dropped, so "index.html" and "/index.html" give the same address.
std::string start_url(std::string_view window_url) {
  while (!window_url.empty() && window_url.front() == '/') window_url.remove_prefix(1);
  return fmt::format("{}/{}", kOrigin, window_url);
}

// Parses without exceptions; a message that is not an object or has no name in text form becomes
// an error.
Result<BridgeCall> read_bridge_message(std::string_view message_json) {
  auto message = nlohmann::json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return LauncherError::message("The page sent a command call that could not be read.");
  }
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    return LauncherError::message("The page sent a command call without a command name.");
  }
  BridgeCall call;
  call.name = name->get<std::string>();
  // "bytes" takes precedence over "json". If it is present but not a string, the call fails
  // instead of going on to the other form.
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    auto decoded = bytes->is_string() ? decode_base64(bytes->get_ref<const std::string&>()) : std::nullopt;
    if (!decoded) return LauncherError::message(fmt::format("The bytes sent to command {} are not base64.", call.name));
    call.payload = InvokePayload::from_bytes(std::move(*decoded));
  } else if (auto json = message.find("json"); json != message.end() && json->is_string()) {
    // The arguments stay as text and are not parsed at this point.
    call.payload = InvokePayload::from_json(json->get<std::string>());
  } else {
    // No arguments: as an empty object.
    call.payload = InvokePayload::from_json("{}");
  }
  return call;
}

// `json` must be a complete JSON value: true and 5 give {"ok":true,"value":5}. The doubled braces
// are fmt's way to write single ones.
std::string answer_envelope(bool ok, std::string_view json) {
  return ok ? fmt::format(R"({{"ok":true,"value":{}}})", json) : fmt::format(R"({{"ok":false,"error":{}}})", json);
}

// Compares against ASCII ranges, so the result does not depend on the locale and any byte of a
// non-ASCII letter is refused.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Status check_event(std::string_view channel, std::string_view payload_json) {
  if (!is_valid_event_name(channel)) {
    return LauncherError::message(
        fmt::format("Event name {} may contain only letters, digits and the characters -/:_", json_string(channel)));
  }
  // Runs after the name check, so the message can show the channel without quoting it.
  if (!nlohmann::json::accept(payload_json)) {
    return LauncherError::message(fmt::format("The payload of event {} is not valid JSON", channel));
  }
  return {};
}

// The guard makes the script do nothing in a page where the bridge is not defined.
std::string event_dispatch_script(std::string_view channel, std::string_view payload_json) {
  return fmt::format("window.__ZL__&&window.__ZL__._dispatch({},{});", json_string(channel), payload_json);
}

}  // namespace zl::shell
