// One command run outside the window (the command-line driver and its tests):
// the call goes through a handler as the shell would send it, the caller
// waits for its one answer, events become JSON lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "commands/invocation.hpp"

namespace zl::commands {

struct OnceAnswer {
  bool ok = false;
  std::string json;  // the result, or the rejection as a JSON string

  // What a person reads: the result's JSON text, or the rejection's plain text.
  std::string printed() const;
};

// Sends `name` with the payload `args_json` through `handler` and waits until
// the call is answered, however long its task takes. A name the handler does
// not take is rejected with the shell's "Command {} not found".
OnceAnswer invoke_once(const InvokeHandler& handler, std::string name, std::string args_json);

// One event as a line of JSON (without the line break): {"channel":…,"payload":…}.
std::string event_line(std::string_view channel, std::string_view payload_json);

// An application handle that writes every event to `out` as one event line,
// whole lines only, from any thread.
AppHandle event_printer(std::FILE* out);

}  // namespace zl::commands
