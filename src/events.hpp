// The launch and console events: "launch://state" tells the window what the
// current launch is doing, "mc://log" carries one console line. Emitting never
// fails for the caller: an event nobody could receive is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "error.hpp"

namespace zl {

inline constexpr std::string_view kLaunchStateEvent = "launch://state";
inline constexpr std::string_view kLogLineEvent = "mc://log";

enum class LaunchStatus { Preparing, Installing, Launching, Running, Stopped, Error };

// The JSON form: "preparing", "installing", ...
std::string_view launch_status_name(LaunchStatus status);

// The payload of "launch://state".
struct LaunchState {
  LaunchStatus status = LaunchStatus::Preparing;
  std::optional<std::string> message;
  std::optional<std::int32_t> exit_code;
};

// Compact JSON with the keys status, message, exitCode in that order.
std::string launch_state_json(const LaunchState& state);

enum class LogStream { Stdout, Stderr, Launcher };

// The JSON form: "stdout", "stderr", "launcher".
std::string_view log_stream_name(LogStream stream);

// One console line: the payload of "mc://log" and an element of "mc://logs".
struct LogLine {
  std::string line;
  LogStream stream = LogStream::Launcher;
};

// Appends the line as compact JSON {"stream":...,"line":...} to `out`.
// Bytes that are not UTF-8 are written as U+FFFD.
void log_line_to_json(const LogLine& line, std::string& out);

// The shell's rule for event names: non-empty, only ASCII letters, digits and - / : _.
bool is_valid_event_name(std::string_view name);

void emit_launch_state(const AppHandle& app, LaunchStatus status, std::optional<std::string> message,
                       std::optional<std::int32_t> exit_code);

// Sends one console line; the only emitter that tells whether it was delivered.
Status emit_log_line(const AppHandle& app, const LogLine& line);

// Sends a line of the launcher's own on "mc://log" with stream "launcher".
void emit_launcher_line(const AppHandle& app, std::string&& text);
void emit_launcher_line(const AppHandle& app, const std::string& text);

}  // namespace zl
