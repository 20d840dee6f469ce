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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace zl::shell {

// What one kind of input handed to the page stands at: how many were given,
// how many the page says it took (its count starts with its document).
class InputBacklog {
 public:
  void given() { ++given_; }
  // One counted as given that the view did not pass to its page.
  void not_given();
  // Each true when the page has taken more than it was known to.
  bool page_took(std::uint64_t count);
  // Every one given up to `mark` is known taken, counted by the page or not.
  bool taken_up_to(std::uint64_t mark);
  // Whatever is still waiting is taken as gone.
  void forgive() { forgiven_ = given_ - std::min(given_, taken_); }
  bool waiting() const { return given_ > taken_ + forgiven_; }
  std::uint64_t given_count() const { return given_; }
  void restart() { given_ = taken_ = forgiven_ = ahead_ = 0; }

 private:
  std::uint64_t given_ = 0;
  std::uint64_t taken_ = 0;     // of those, as the page counts them
  std::uint64_t forgiven_ = 0;  // known taken although the page never counted them
  std::uint64_t ahead_ = 0;     // how far the page's own count runs ahead of given_
};

// The rule itself: what has been given to the page and what it took, and
// whether an input may go now. `PressOrder` keeps the inputs that wait.
class InputOrder {
 public:
  using Clock = std::chrono::steady_clock;
  // Past this without the page taking anything more, whatever waits goes: a
  // page that stops answering still gets its input, one that is slow but goes
  // on taking the keys gets them in order.
  static constexpr std::chrono::milliseconds kLongestWait{3000};

  // What the toolkit has for the page: a key (press or release), the primary
  // button's press and release, another button's press (it may move the focus
  // or paste, so it waits for the keys too, but the page does not count it),
  // or anything else of the pointer (motion, scrolls, other buttons' releases).
  enum class Input { Key, Press, Release, OtherPress, Pointer };

  // An input that goes to the page whatever waits: counted as given.
  void count_given(Input input);
  // A key counted as given that the web view did not pass to its page.
  void key_not_given() { keys_.not_given(); }

  // The page's running counts since its document began, as they come at `now`.
  void page_took_keys(std::uint64_t keys, Clock::time_point now) { answered(keys_.page_took(keys), now); }
  void page_took_presses(std::uint64_t presses, Clock::time_point now) { answered(presses_.page_took(presses), now); }

  // A check key goes to the view behind every key given so far (it counts as
  // a key given); the mark it is sent with.
  std::uint64_t check_sent();
  // The check came back from the page: every key given before it was taken,
  // counted by the page or not (keys an input method kept, keys it never sees).
  void check_returned(std::uint64_t mark, Clock::time_point now) { answered(keys_.taken_up_to(mark), now); }
  // Whether a press began to wait for keys with no check behind them yet; asking clears it.
  bool take_check_wanted();

  // When whatever waits goes regardless; none while nothing waits.
  std::optional<Clock::time_point> deadline() const;
  // A new document: its counts start again, and nothing waits for the old one's.
  void new_page();

 protected:
  // Whether `input` may not go now.
  bool must_wait(Input input) const;
  // The first input held since nothing waited, or the next one once those
  // before it went, begins a wait.
  void begin_wait(Input input, Clock::time_point now);
  // A wait that ran out forgives what the page has not said it took.
  void forgive_if_overdue(Clock::time_point now);
  // How long the held input that goes first waited, when it is a press.
  std::optional<std::chrono::milliseconds> press_waited(Input input, Clock::time_point now) const;
  void nothing_waits() {
    waiting_since_.reset();
    answered_at_.reset();
  }
  // The page took more while something waits: the wait's bound counts from now.
  void answered(bool more, Clock::time_point now) {
    if (more && answered_at_) answered_at_ = now;
  }
  bool waiting() const { return waiting_since_.has_value(); }

 private:
  InputBacklog keys_;
  InputBacklog presses_;  // the primary button's presses and releases
  std::optional<Clock::time_point> waiting_since_;
  std::optional<Clock::time_point> answered_at_;  // the wait's start, or when the page last took more
  bool check_wanted_ = false;
};

// The rule with the inputs that wait: `Held` is what the caller hands to the
// page for one input (the toolkit's own event), kept in order until it may go.
template <class Held>
class PressOrder : public InputOrder {
 public:
  // An input as it arrives. True: it goes to the page now (and is counted).
  // False: it waits, and what `keep()` makes of it is kept, in order, until
  // `release` hands it over.
  template <class Keep>
  bool admit(Input input, Clock::time_point now, Keep&& keep) {
    if (held_.empty() && !must_wait(input)) {
      count_given(input);
      return true;
    }
    if (held_.empty()) begin_wait(input, now);
    held_.push_back({input, keep()});
    return false;
  }

  // Hands each held input that may go now to `hand_over(Held)`, in order,
  // counted as given as it goes, so that a later held one may wait again, for
  // them. Returns how long each press let go after a wait waited.
  template <class HandOver>
  std::vector<std::chrono::milliseconds> release(Clock::time_point now, HandOver&& hand_over) {
    std::vector<std::chrono::milliseconds> waited;
    forgive_if_overdue(now);
    bool first = true;
    while (!held_.empty()) {
      const Input next = held_.front().input;
      if (must_wait(next)) {
        if (!first || !waiting()) begin_wait(next, now);
        return waited;
      }
      if (first) {
        if (const auto wait = press_waited(next, now)) waited.push_back(*wait);
      }
      count_given(next);
      Held event = std::move(held_.front().held);
      held_.pop_front();
      first = false;
      hand_over(std::move(event));
    }
    nothing_waits();
    return waited;
  }

  std::size_t held() const { return held_.size(); }
  // What waits is dropped, never handed over (the view is gone).
  void drop_held() {
    held_.clear();
    nothing_waits();
  }

 private:
  struct Waiting {
    Input input;
    Held held;
  };
  std::deque<Waiting> held_;
};

}  // namespace zl::shell
