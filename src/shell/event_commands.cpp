/*
 * Adds the page's event commands to a plugin table. Each handler checks the event name through
 * event_arg, rejects the call with the error's text if something fails, and otherwise resolves it.
 * emit and emit_to pass the payload on to the app handle as JSON text, while listen and unlisten
 * only check and answer: no listener is recorded here.
 */
#include "shell/event_commands.hpp"

#include "shell/bridge.hpp"

namespace zl::shell {

namespace {

Result<std::string> event_arg(const PluginArgs& args) {
  ZL_TRY(std::string event, string_arg(args, "event"));
  ZL_CHECK(check_event(event, "null"));
  return event;
}

std::string payload_arg(const PluginArgs& args) {
  const auto* p = find_arg(args, "payload");
  return p ? p->dump() : "null";
}

// emit_to names its target as a label or as {"label": …}; other kinds of target
// ("any") reach every window, and this launcher has one.
bool targets_window(const nlohmann::json* target, const std::string& label) {
  // A call without a target counts as meant for the window.
  if (!target) return true;
  if (target->is_string()) return target->get<std::string>() == label;
  if (target->is_object()) {
    auto l = target->find("label");
    if (l != target->end() && l->is_string()) return l->get<std::string>() == label;
    // An object whose label is missing or not a string also matches, so {"label": 5} is delivered.
    return true;
  }
  return false;
}

}  // namespace

void add_event_commands(PluginTable& table, AppHandle app, std::string window_label) {
  table["plugin:event|listen"] = [](Invocation&& call) {
    auto args = read_plugin_args(call);
    auto event = event_arg(args);
    if (!event.ok()) return void(call.responder.reject_text(event.error().display()));
    auto handler = integer_arg(args, "handler");
    if (!handler.ok()) return void(call.responder.reject_text(handler.error().display()));
    // The page's own handler number comes back as the listener id; none is allocated here.
    call.responder.resolve(std::to_string(*handler));
  };
  table["plugin:event|unlisten"] = [](Invocation&& call) {
    auto args = read_plugin_args(call);
    auto event = event_arg(args);
    if (!event.ok()) return void(call.responder.reject_text(event.error().display()));
    call.responder.resolve("null");
  };
  table["plugin:event|emit"] = [app](Invocation&& call) {
    auto args = read_plugin_args(call);
    auto event = event_arg(args);
    if (!event.ok()) return void(call.responder.reject_text(event.error().display()));
    auto sent = app.emit(*event, payload_arg(args));
    if (!sent.ok()) return void(call.responder.reject_text(sent.error().display()));
    call.responder.resolve("null");
  };
  table["plugin:event|emit_to"] = [app, window_label](Invocation&& call) {
    auto args = read_plugin_args(call);
    auto event = event_arg(args);
    if (!event.ok()) return void(call.responder.reject_text(event.error().display()));
    // A target naming another label is no error: nothing is emitted and the call still resolves
    // with null.
    if (targets_window(find_arg(args, "target"), window_label)) {
      auto sent = app.emit(*event, payload_arg(args));
      if (!sent.ok()) return void(call.responder.reject_text(sent.error().display()));
    }
    call.responder.resolve("null");
  };
}

}  // namespace zl::shell
