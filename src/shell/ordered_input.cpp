#include "shell/ordered_input.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "platform/log.hpp"
#include "platform/no_throw.hpp"
#include "shell/press_order.hpp"

namespace zl::shell {

namespace {

struct FreeEvent {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
// A copy of an event the view gets later.
using HeldEvent = std::unique_ptr<GdkEvent, FreeEvent>;
using Clock = std::chrono::steady_clock;

std::shared_ptr<spdlog::logger> logger() { return log::get("zarvo_launcher_lib::shell"); }

// The check key: one no keyboard makes, sent by the window itself.
constexpr guint kCheckKey = GDK_KEY_F35;

bool is_check(const GdkEventKey* key) {
  return key->keyval == kCheckKey && key->send_event && key->hardware_keycode == 0 && key->time == GDK_CURRENT_TIME;
}

// A check carries the low byte of its document's number in its keyboard
// group, a field the view's copy of it keeps and that means nothing for a key
// no keyboard makes. A check comes back within moments, long before
// 256 more documents could have begun, so the latest document with that byte
// is the check's own.
std::uint64_t document_of_check(const GdkEventKey* key, std::uint64_t current) {
  return current - static_cast<guint8>(current - key->group);
}

// What tells a key the web view hands back (a copy of the one it was given,
// when its page did not handle it) from a new one. Keys made by a driver
// carry no time and are never told apart: such a key handed back counts
// again, which only makes the next press send a check.
using KeyMark = std::tuple<GdkEventType, guint32, guint, guint16, guint>;
KeyMark mark_of(const GdkEventKey* key) {
  return {key->type, key->time, key->keyval, key->hardware_keycode, key->state};
}
constexpr size_t kKeysRemembered = 128;

// Whether WebKit drops this plain press: the toolkit put its double or triple
// press right behind it, and WebKit gives its page that one in its place.
bool double_press_follows(const GdkEventButton* button) {
  if (button->type != GDK_BUTTON_PRESS) return false;
  GdkEvent* next = gdk_event_peek();
  if (!next) return false;
  const GdkEventType type = gdk_event_get_event_type(next);
  gdk_event_free(next);
  return type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS;
}

// The kind of input a button event is to the page. The double and triple
// presses are presses of their own: WebKit hands them on, not the plain
// press before them.
Input input_of(const GdkEventButton* button) {
  const bool primary = button->button == GDK_BUTTON_PRIMARY;
  switch (button->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return primary ? Input::Press : Input::OtherPress;
    case GDK_BUTTON_RELEASE:
      return primary ? Input::Release : Input::Pointer;
    default:
      return Input::Pointer;
  }
}

}  // namespace

struct OrderedInput::Impl {
  using Held = HeldEvent;

  GtkWidget* view;
  GtkWindow* window;
  InputOrder<Impl> order{*this};
  std::deque<KeyMark> given_keys;  // the last keys given to the view that carry a time
  bool replaying = false;
  bool sending_check = false;
  bool counted_now = false;  // the key of this emission counts as given
  guint timer = 0;
  std::optional<Clock::time_point> timer_deadline;  // what `timer` is set for
  guint idle = 0;

  Impl(GtkWidget* v, GtkWindow* w) : view(v), window(w) {}

  ~Impl() {
    if (timer) g_source_remove(timer);
    if (idle) g_source_remove(idle);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    if (window) g_signal_handlers_disconnect_by_data(window, this);
  }

  // What the order asks of the view.
  void hand_over(HeldEvent event) {
    replaying = true;
    gtk_main_do_event(event.get());
    replaying = false;
  }
  void press_waited(std::chrono::milliseconds waited) {
    logger()->info("a press waited {} ms for keys its page had not taken yet", waited.count());
  }
  void send_check(std::uint64_t document) {
    GdkWindow* target = view ? gtk_widget_get_window(view) : nullptr;
    if (!target) return;
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = kCheckKey;
    event->key.group = static_cast<guint8>(document);
    if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view))) {
      gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    }
    sending_check = true;
    gtk_widget_event(view, event);
    sending_check = false;
    gdk_event_free(event);
  }

  void remember(const GdkEventKey* key) {
    if (key->time == GDK_CURRENT_TIME) return;
    given_keys.push_back(mark_of(key));
    if (given_keys.size() > kKeysRemembered) given_keys.pop_front();
  }

  bool handed_back(const GdkEventKey* key) {
    if (key->time == GDK_CURRENT_TIME) return false;
    const auto it = std::find(given_keys.begin(), given_keys.end(), mark_of(key));
    if (it == given_keys.end()) return false;
    given_keys.erase(it);
    return true;
  }

  // True: the view does not get the event now.
  bool key(GdkEventKey* key) {
    counted_now = false;
    if (is_check(key)) return false;  // on its way in, or back
    if (replaying) {
      remember(key);
      counted_now = true;
      return false;
    }
    if (handed_back(key)) return false;
    // A key without a time may be one the view handed back; held, the view would
    // pass its next key on instead of giving it to the page.
    if (key->time == GDK_CURRENT_TIME) {
      order.given(Input::Key);
      counted_now = true;
      return false;
    }
    if (!admit(Input::Key, reinterpret_cast<GdkEvent*>(key))) return true;
    remember(key);
    counted_now = true;
    return false;
  }

  // After the view's own handler let a key through: it was not passed to the page.
  void key_declined() {
    if (std::exchange(counted_now, false)) order.key_not_given();
  }

  bool button(GdkEventButton* button) {
    if (replaying) return false;
    // WebKit drops this press itself. Held, it would be handed over without
    // the double press behind it and reach the page as one press more (a
    // double-click turned triple): it goes now, or not at all.
    if (double_press_follows(button)) return order.held() > 0;
    return pointer(reinterpret_cast<GdkEvent*>(button), input_of(button));
  }

  bool pointer(GdkEvent* event, Input input) {
    if (replaying) return false;
    // A driver's press carries no time: the driver waits for the view to take
    // it and goes on, so it is never held, only counted.
    if (gdk_event_get_time(event) == GDK_CURRENT_TIME) {
      order.given(input);
      return false;
    }
    return !admit(input, event);
  }

  // False: a copy of the event waits, and the view does not get it now.
  bool admit(Input input, GdkEvent* event) {
    if (order.admit(input, Clock::now(), [&] { return HeldEvent(gdk_event_copy(event)); })) return true;
    set_timer();
    return false;
  }

  // The check comes back through the window on its way to the view, which
  // must see it: the view passes on the next key it gets once it handed one back.
  void check_returned(GdkEventKey* key) {
    if (!is_check(key) || sending_check) return;
    order.check_returned(document_of_check(key, order.document()), Clock::now());
    soon_let_go();
  }

  // Hands over what may go now, in order, and waits again for what may not.
  void let_go() {
    order.release(Clock::now());
    set_timer();
  }

  // Never inside the emission that brought the change: the events it lets go
  // are handed over from the main loop, each on its own.
  void soon_let_go() {
    if (!idle) idle = g_idle_add(let_go_now<&Impl::idle>, this);
  }

  // The timer is set again only when the wait's deadline moved, not for each input held behind it.
  void set_timer() {
    const auto deadline = order.deadline();
    if (timer && deadline == timer_deadline) return;
    if (timer) g_source_remove(timer);
    timer = 0;
    timer_deadline = deadline;
    if (!deadline) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    timer = g_timeout_add(static_cast<guint>(std::max<long long>(left.count(), 0)) + 1, let_go_now<&Impl::timer>,
                          this);
  }

  // The main loop's source `Source` came due: it is gone once this returns.
  template <guint Impl::*Source>
  static gboolean let_go_now(gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->*Source = 0;
    platform::logging_throws("handing held input to the page failed", [&] { impl->let_go(); });
    return G_SOURCE_REMOVE;
  }

  static Impl* of(gpointer self) { return static_cast<Impl*>(self); }

  static gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer self) {
    bool stop = false;
    platform::logging_throws("a key for the page failed", [&] { stop = of(self)->key(key); });
    return stop;
  }
  static gboolean on_key_after(GtkWidget*, GdkEventKey*, gpointer self) {
    of(self)->key_declined();
    return FALSE;
  }
  static gboolean on_window_key(GtkWidget*, GdkEventKey* key, gpointer self) {
    platform::logging_throws("a check key failed", [&] { of(self)->check_returned(key); });
    return FALSE;
  }
  static gboolean on_button(GtkWidget*, GdkEventButton* button, gpointer self) {
    bool stop = false;
    platform::logging_throws("a press for the page failed", [&] { stop = of(self)->button(button); });
    return stop;
  }
  static gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer self) {
    bool stop = false;
    platform::logging_throws("the pointer for the page failed",
                             [&] { stop = of(self)->pointer(event, Input::Pointer); });
    return stop;
  }
  static void on_view_destroy(GtkWidget*, gpointer self) {
    auto* impl = of(self);
    impl->view = nullptr;
    impl->order.drop_held();
  }
  static void on_window_destroy(GtkWidget*, gpointer self) { of(self)->window = nullptr; }
};

OrderedInput::OrderedInput(GtkWidget* view, GtkWindow* window) : impl_(std::make_unique<Impl>(view, window)) {
  Impl* impl = impl_.get();
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(Impl::on_key), impl);
    g_signal_connect_after(view, signal, G_CALLBACK(Impl::on_key_after), impl);
  }
  for (const char* signal : {"button-press-event", "button-release-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(Impl::on_button), impl);
  }
  for (const char* signal : {"motion-notify-event", "scroll-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(Impl::on_pointer), impl);
  }
  g_signal_connect(view, "destroy", G_CALLBACK(Impl::on_view_destroy), impl);
  g_signal_connect(window, "key-press-event", G_CALLBACK(Impl::on_window_key), impl);
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::on_window_destroy), impl);
}

OrderedInput::~OrderedInput() = default;

void OrderedInput::page_took_keys(std::uint64_t keys) {
  impl_->order.page_took_keys(keys, Clock::now());
  if (impl_->order.held() > 0) impl_->soon_let_go();
}

void OrderedInput::page_took_presses(std::uint64_t presses) {
  impl_->order.page_took_presses(presses, Clock::now());
  if (impl_->order.held() > 0) impl_->soon_let_go();
}

void OrderedInput::new_page() {
  impl_->order.new_page();
  impl_->given_keys.clear();
  if (impl_->order.held() > 0) impl_->soon_let_go();
}

}  // namespace zl::shell
