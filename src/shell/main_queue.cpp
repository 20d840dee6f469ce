#include "shell/main_queue.hpp"

#include <deque>
#include <mutex>

#include <glib.h>

#include "platform/no_throw.hpp"
#include "platform/tasks.hpp"

namespace zl::shell::main_queue {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;  // a drain is queued or running
};

Queue& queue() {
  static auto* q = new Queue;  // never destroyed: workers may post during exit
  return *q;
}

// Items per turn of the main loop, so a burst of events cannot starve input and drawing.
constexpr int kItemsPerTurn = 64;

gboolean drain(gpointer) {
  Queue& q = queue();
  for (int n = 0; n < kItemsPerTurn; ++n) {
    std::function<void()> fn;
    {
      std::lock_guard lock(q.mutex);
      if (q.items.empty()) {
        q.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(q.items.front());
      q.items.pop_front();
    }
    // GLib calls this: a throw must not unwind through it.
    platform::logging_throws("work on the main thread failed", fn);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void post(std::function<void()> fn) {
  Queue& q = queue();
  bool schedule = false;
  {
    std::lock_guard lock(q.mutex);
    q.items.push_back(std::move(fn));
    schedule = !q.scheduled;
    q.scheduled = true;
  }
  // An idle source, not g_main_context_invoke: that would run at once when
  // called on the main thread, ahead of work other threads queued earlier.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] { tasks::set_main_hook([](std::function<void()> fn) { post(std::move(fn)); }); });
}

}  // namespace zl::shell::main_queue
