// The one queue of work for the GTK main thread. Bridge answers, events and
// everything posted through zl::tasks::post_to_main go through it, so what one
// thread posts runs in the order it was posted, and nothing posted from the
// main thread runs inside its caller.
#pragma once

#include <functional>

namespace zl::shell::main_queue {

// Queues `fn` for the main loop of the default GLib context. Any thread.
void post(std::function<void()> fn);

// Makes zl::tasks::post_to_main use this queue. Idempotent.
void install();

}  // namespace zl::shell::main_queue
