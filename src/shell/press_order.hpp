// Keys and presses in the order the player made them. The web view hands its
// page one key at a time, each once the page has taken the one before, while
// mouse presses travel on a path of their own: on a page that has fallen
// behind, a press would reach it ahead of keys typed before it (a form acting
// on half a text, keys landing in the field the press moved to), and keys
// typed after a press could reach it ahead of the press. This is the rule the
// window keeps, apart from any toolkit: a press (with its release and whatever
// comes after it) goes to the page only once the page has taken every key
// given to it before; a key goes only once the page has taken every press and
// release given to it before. Anything that comes while something waits waits
// behind it, in order. What has nothing to wait for goes at once, and a wait
// is bounded, so that a page that stops answering still gets its input.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace zl::shell {

// One kind of input handed to the page, numbered as it goes. What is known
// taken is the highest number the page or a check has vouched for, never an
// allowance: whatever a wait learnt or forgave, an input given after it is
// waited for until it is itself known taken.
class InputStream {
 public:
  void give() { ++given_; }
  // The last one counted as given did not reach the page.
  void not_given() {
    if (given_ > 0) --given_;
    known_ = std::min(known_, given_);
  }
  // The page's running count since its document began. True when it vouches
  // for more than was known. A page that counts more than it was given (input
  // that reached it past the window) has its count read from further back, so
  // that it never vouches for one it has not taken.
  bool page_counted(std::uint64_t count);
  // Every one numbered up to `number` was taken. True when that is more than was known.
  bool taken_up_to(std::uint64_t number);
  // Whatever is still on its way is taken as gone.
  void all_taken() { known_ = given_; }
  bool waiting() const { return known_ < given_; }
  std::uint64_t given() const { return given_; }
  // A new document counts from nothing; nothing waits for the old one's.
  void new_page() {
    known_ = given_;
    page_origin_ = static_cast<std::int64_t>(given_);
  }

 private:
  std::uint64_t given_ = 0;
  std::uint64_t known_ = 0;       // every one up to this is known taken
  std::int64_t page_origin_ = 0;  // the number before the page's count's first
};

// What the toolkit has for the page: a key (press or release), the primary
// button's press and release, another button's press (it may move the focus
// or paste, so it waits for the keys too, but the page does not count it), or
// anything else of the pointer (motion, scrolls, other buttons' releases).
enum class Input { Key, Press, Release, OtherPress, Pointer };

// The rule, with the inputs that wait. `View` is the toolkit's side:
//   View::Held                 what is kept of one input (the toolkit's own event)
//   void hand_over(Held)       gives a held input to the view, now
//   void send_check(document)  gives the view a check key, behind every key so
//                              far, that carries the number of the document it was sent in
//   void press_waited(ms)      a press went after waiting that long
template <class View>
class InputOrder {
 public:
  using Held = typename View::Held;
  using Clock = std::chrono::steady_clock;
  // Past this without the page taking anything more, whatever waits goes: a
  // page that stops answering still gets its input, one that is slow but goes
  // on taking the keys gets them in order.
  static constexpr std::chrono::milliseconds kLongestWait{3000};

  explicit InputOrder(View& view) : view_(view) {}

  // An input as it arrives. True: it goes to the page now (and is counted).
  // False: it waits, and what `keep()` makes of it is kept, in order, until
  // `release` hands it over.
  template <class Keep>
  bool admit(Input input, Clock::time_point now, Keep&& keep) {
    if (held_.empty() && !must_wait(input)) {
      given(input);
      return true;
    }
    held_.push_back({input, now, keep()});
    if (held_.size() == 1) begin_wait(now);
    return false;
  }

  // An input that went to the page whatever waits.
  void given(Input input) {
    if (input == Input::Key) keys_.give();
    if (input == Input::Press || input == Input::Release) presses_.give();
  }
  // The key last counted as given did not reach the page.
  void key_not_given() { keys_.not_given(); }

  // The page's running counts since its document began, as they come at `now`.
  void page_took_keys(std::uint64_t keys, Clock::time_point now) { answered(keys_.page_counted(keys), now); }
  void page_took_presses(std::uint64_t presses, Clock::time_point now) {
    answered(presses_.page_counted(presses), now);
  }
  // The oldest check on its way came back, with the number of the document
  // it was sent in: every key given before it was taken, counted by the page
  // or not (keys an input method kept). One sent in an earlier document (the
  // view may hand it back after the next began) vouches for nothing.
  void check_returned(std::uint64_t document, Clock::time_point now) {
    if (document != document_ || checks_.empty()) return;
    const std::uint64_t mark = checks_.front();
    checks_.pop_front();
    answered(keys_.taken_up_to(mark), now);
  }

  // Hands each held input that may go now to the view, in order, counted as
  // given as it goes, so that a later held one may wait again, for them.
  void release(Clock::time_point now) {
    if (answered_at_ && now - *answered_at_ >= kLongestWait) {
      keys_.all_taken();
      presses_.all_taken();
    }
    bool handed = false;
    while (!held_.empty()) {
      if (must_wait(held_.front().input)) {
        if (handed) begin_wait(now);
        return;
      }
      Waiting next = std::move(held_.front());
      held_.pop_front();
      given(next.input);
      handed = true;
      if (next.input == Input::Press || next.input == Input::OtherPress) {
        view_.press_waited(std::chrono::duration_cast<std::chrono::milliseconds>(now - next.arrived));
      }
      view_.hand_over(std::move(next.held));
    }
    answered_at_.reset();
  }

  // When whatever waits goes regardless; none while nothing waits.
  std::optional<Clock::time_point> deadline() const {
    if (!answered_at_) return std::nullopt;
    return *answered_at_ + kLongestWait;
  }
  // A new document: its counts start again, and nothing waits for the old
  // one's, nor for its checks (one may never come back).
  void new_page() {
    keys_.new_page();
    presses_.new_page();
    checks_.clear();
    ++document_;
  }
  // The number of the current document, counted from 0 by new_page.
  std::uint64_t document() const { return document_; }
  std::size_t held() const { return held_.size(); }
  // What waits is dropped, never handed over (the view is gone).
  void drop_held() {
    held_.clear();
    answered_at_.reset();
  }

 private:
  struct Waiting {
    Input input;
    Clock::time_point arrived;
    Held held;
  };
  bool must_wait(Input input) const {
    switch (input) {
      case Input::Key:
        return presses_.waiting();
      case Input::Press:
      case Input::OtherPress:
        return keys_.waiting();
      default:
        return false;
    }
  }

  // The first held input waits from now. A press waits for keys with a check
  // behind them; presses the page always counts.
  void begin_wait(Clock::time_point now) {
    answered_at_ = now;
    const Input first = held_.front().input;
    if (first != Input::Press && first != Input::OtherPress) return;
    keys_.give();
    checks_.push_back(keys_.given());
    view_.send_check(document_);
  }

  // The page took more while something waits: the wait's bound counts from now.
  void answered(bool more, Clock::time_point now) {
    if (more && answered_at_) answered_at_ = now;
  }

  View& view_;
  InputStream keys_;
  InputStream presses_;  // the primary button's presses and releases
  std::deque<std::uint64_t> checks_;  // the marks of this document's checks on their way, oldest first
  std::uint64_t document_ = 0;
  std::deque<Waiting> held_;
  std::optional<Clock::time_point> answered_at_;  // the wait's start, or when the page last took more
};

}  // namespace zl::shell
