// The page side of the command bridge and the texts that cross it: the
// message a page posts, the envelope of an answer, event delivery, and the
// origin rule. No GTK here, so all of it is testable without a window.
#pragma once

#include <string>
#include <string_view>

#include "commands/invocation.hpp"
#include "error.hpp"

namespace zl::shell {

// The scheme and origin the front end is served under.
inline constexpr std::string_view kScheme = "zl";
inline constexpr std::string_view kOrigin = "zl://localhost";

// True when `uri` lies under the window's own origin.
bool is_own_origin(std::string_view uri);
// "zl://localhost/index.html" from a window url "index.html".
std::string start_url(std::string_view window_url);

// What the page posts to the "zl" handler: {"name", "json"} with the arguments'
// JSON text, or {"name", "bytes"} with base64 bytes.
struct BridgeCall {
  std::string name;
  InvokePayload payload;
};
Result<BridgeCall> read_bridge_message(std::string_view message_json);

// The text the page's promise receives: {"ok":true,"value":…} or {"ok":false,"error":…}.
std::string answer_envelope(bool ok, std::string_view json);

// Event channels are letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);
// Whether an event may go to the page: a valid channel and a payload that is
// JSON (it is evaluated in the page as a literal, so nothing else may pass).
Status check_event(std::string_view channel, std::string_view payload_json);
// The script that hands one event to the page's listeners. `payload_json`
// must already be valid JSON (it is evaluated as a literal).
std::string event_dispatch_script(std::string_view channel, std::string_view payload_json);

// The user script that defines window.__ZL__ at document start.
std::string_view bridge_script();
// The drag-region marker that the bridge script reads from the page's elements.
inline constexpr std::string_view kDragRegionAttribute = "data-zl-drag-region";

}  // namespace zl::shell
