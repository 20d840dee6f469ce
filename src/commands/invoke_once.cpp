/*
 * Turns the one-shot responder into a blocking return value: its sink fulfils a promise while the
 * caller waits on the future. A taken call that is dropped unanswered still ends the wait, through
 * the responder's own rejection. Events are formatted separately and written out under a lock.
 */
#include "commands/invoke_once.hpp"

#include <future>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace zl::commands {

std::string OnceAnswer::printed() const {
  if (ok) return json;
  // Parsing without exceptions yields a discarded value for malformed text, which then falls
  // through to the raw text.
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json;
}

OnceAnswer invoke_once(const InvokeHandler& handler, std::string name, std::string args_json) {
  auto promise = std::make_shared<std::promise<OnceAnswer>>();
  std::future<OnceAnswer> answered = promise->get_future();
  Invocation call{std::move(name), InvokePayload::from_json(std::move(args_json)),
                  Responder([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); }),
                  InvokeAccess{"main", "zl://localhost", true}};
  // A handler that returns false has left the call untouched, so its name and responder are still
  // usable here.
  if (!handler || !handler(std::move(call))) call.responder.reject_text(command_not_found_text(call.name));
  return answered.get();
}

std::string event_line(std::string_view channel, std::string_view payload_json) {
  std::string line = R"({"channel":)";
  line += json_string(channel);
  line += R"(,"payload":)";
  line += payload_json.empty() ? std::string_view("null") : payload_json;
  line += '}';
  return line;
}

AppHandle event_printer(std::FILE* out) {
  auto lines = std::make_shared<std::mutex>();
  return AppHandle{[out, lines](const std::string& channel, const std::string& payload) -> Status {
    const std::string line = event_line(channel, payload) + "\n";
    std::lock_guard lock(*lines);
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0) {
      return LauncherError::io("the event could not be written");
    }
    return {};
  }};
}

}  // namespace zl::commands
