// Commands that exist only in automation builds, for the window tests: they
// exercise the bridge (answers now, from a worker, never) and events.
#pragma once

#include "app_handle.hpp"
#include "commands/invocation.hpp"

namespace zl::shell {

// test_echo: answers with its arguments as sent ({"bytes": base64} for bytes).
// test_echo_later: the same, from a worker thread.
// test_emit_sequence {channel, count}: a worker emits {"index": i} for i < count
//   on the channel, in order, then answers with count.
// test_drop: a worker drops the call unanswered.
InvokeHandler test_invoke_handler(AppHandle app);

}  // namespace zl::shell
