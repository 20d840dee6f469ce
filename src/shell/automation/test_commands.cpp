/*
 * Answers a small set of commands by name, either on the calling thread or on a worker that takes
 * the whole call with it. The handler returns true once it has taken a call, even if the answer
 * comes later or not at all. For other names it returns false with the call not moved from, so it
 * can be offered elsewhere.
 */
#include "shell/automation/test_commands.hpp"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/tasks.hpp"
#include "shell/base64.hpp"

namespace zl::shell {

namespace {

// The base64 alphabet has no characters that JSON escapes, so the text can be put between quotes
// as it is.
std::string echo(const InvokePayload& payload) {
  if (payload.is_bytes()) return fmt::format(R"({{"bytes":"{}"}})", encode_base64(payload.bytes));
  return payload.json;
}

// Runs `work` on a new thread with the call; std::function needs a copyable closure.
void on_worker(Invocation&& call, std::function<void(Invocation&)> work) {
  auto held = std::make_shared<Invocation>(std::move(call));
  tasks::spawn([held, work = std::move(work)]() mutable {
    work(*held);
    // Releases the call on the worker as soon as the work is done, without waiting for the closure
    // to be destroyed.
    held.reset();
  });
}

}  // namespace

InvokeHandler test_invoke_handler(AppHandle app) {
  return [app](Invocation&& call) -> bool {
    if (call.name == "test_echo") {
      call.responder.resolve(echo(call.payload));
      return true;
    }
    if (call.name == "test_echo_later") {
      on_worker(std::move(call), [](Invocation& c) { c.responder.resolve(echo(c.payload)); });
      return true;
    }
    if (call.name == "test_drop") {
      // The responder moves into a local that is destroyed at the end of the lambda without having
      // answered.
      on_worker(std::move(call), [](Invocation& c) { Responder dropped = std::move(c.responder); });
      return true;
    }
    if (call.name == "test_emit_sequence") {
      on_worker(std::move(call), [app](Invocation& c) {
        auto args = nlohmann::json::parse(c.payload.json, nullptr, false);
        // Bad JSON parses to a discarded value, which is not an object; that test goes first
        // because value() throws on anything else. A missing key reads as null and fails its type
        // test.
        if (!args.is_object() || !args.value("channel", nlohmann::json()).is_string() ||
            !args.value("count", nlohmann::json()).is_number_unsigned()) {
          c.responder.reject_text("test_emit_sequence needs {channel, count}");
          return;
        }
        const auto channel = args["channel"].get<std::string>();
        const auto count = args["count"].get<unsigned>();
        for (unsigned i = 0; i < count; ++i) {
          auto sent = app.emit(channel, fmt::format(R"({{"index":{}}})", i));
          // The first event that cannot be sent ends the sequence and rejects the call, so an
          // answer with the count means every emit succeeded.
          if (!sent.ok()) return void(c.responder.reject_text(sent.error().display()));
        }
        c.responder.resolve(std::to_string(count));
      });
      return true;
    }
    return false;
  };
}

}  // namespace zl::shell
