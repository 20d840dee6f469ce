/*
 * Turns launch states and console lines into compact JSON and hands them to the window through the
 * app handle. Both kinds of event pass through one sender, which turns a bad name, a missing
 * receiver or an exception into an error Status. The console line emitter returns that Status; the
 * other emitters discard it, so a caller can report progress without handling delivery.
 */
#include "events.hpp"

#include <exception>

#include <nlohmann/json.hpp>

namespace zl {

namespace {

using nlohmann::ordered_json;

// Invalid UTF-8 becomes U+FFFD instead of an exception from the writer.
std::string compact(const ordered_json& value) {
  // The indent of -1 keeps the output on one line. The ordered type writes keys in the order they
  // were assigned, which the payload builders below rely on.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Status emit_event(const AppHandle& app, std::string_view channel, const std::string& payload) {
  if (!is_valid_event_name(channel)) {
    return LauncherError::message("invalid event name " + std::string(channel));
  }
  if (!app.emit) return LauncherError::message("no window to deliver events to");
  try {
    // The receiver may throw, but no exception gets past this function, so emitting can't break
    // off the work being reported.
    return app.emit(std::string(channel), payload);
  } catch (const std::exception& e) {
    return LauncherError::message(e.what());
  } catch (...) {
    return LauncherError::message("event delivery failed");
  }
}

}  // namespace

std::string_view launch_status_name(LaunchStatus status) {
  switch (status) {
    case LaunchStatus::Preparing: return "preparing";
    case LaunchStatus::Installing: return "installing";
    case LaunchStatus::Launching: return "launching";
    case LaunchStatus::Running: return "running";
    case LaunchStatus::Stopped: return "stopped";
    case LaunchStatus::Error: return "error";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer; the
  // switch has no default, so compilers can warn when a new status is left out.
  return "error";
}

std::string launch_state_json(const LaunchState& state) {
  ordered_json j;
  j["status"] = launch_status_name(state.status);
  // An absent value is written as null rather than left out, so the payload has the same three
  // keys every time.
  j["message"] = state.message ? ordered_json(*state.message) : ordered_json(nullptr);
  j["exitCode"] = state.exit_code ? ordered_json(*state.exit_code) : ordered_json(nullptr);
  return compact(j);
}

std::string_view log_stream_name(LogStream stream) {
  switch (stream) {
    case LogStream::Stdout: return "stdout";
    case LogStream::Stderr: return "stderr";
    case LogStream::Launcher: return "launcher";
  }
  return "launcher";
}

void log_line_to_json(const LogLine& line, std::string& out) {
  ordered_json j;
  j["stream"] = log_stream_name(line.stream);
  j["line"] = line.line;
  // Appends without clearing, so a caller can build a longer text, such as an array of lines, in
  // one buffer.
  out += compact(j);
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void emit_launch_state(const AppHandle& app, LaunchStatus status, std::optional<std::string> message,
                       std::optional<std::int32_t> exit_code) {
  const LaunchState state{status, std::move(message), exit_code};
  (void)emit_event(app, kLaunchStateEvent, launch_state_json(state));  // a lost event is not the caller's concern
}

Status emit_log_line(const AppHandle& app, const LogLine& line) {
  std::string payload;
  log_line_to_json(line, payload);
  return emit_event(app, kLogLineEvent, payload);
}

void emit_launcher_line(const AppHandle& app, std::string&& text) {
  (void)emit_log_line(app, LogLine{std::move(text), LogStream::Launcher});
}

void emit_launcher_line(const AppHandle& app, const std::string& text) {
  // The explicit copy is a temporary and therefore selects the rvalue overload; passing the text
  // itself would call this same function again without end.
  emit_launcher_line(app, std::string(text));
}

}  // namespace zl
