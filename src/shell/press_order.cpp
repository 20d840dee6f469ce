#include "shell/press_order.hpp"

#include <algorithm>
#include <utility>

namespace zl::shell {

void InputBacklog::not_given() {
  if (given_ > 0) --given_;
}

bool InputBacklog::page_took(std::uint64_t count) {
  // The page never counts ahead of what it was given: what it counts beyond
  // that reached it past the count (a key made by a driver that the view
  // could not tell from one handed back), and it moves its count's origin.
  if (count < ahead_) return false;
  if (count - ahead_ > given_) ahead_ = count - given_;
  const std::uint64_t before = taken_;
  taken_ = std::max(taken_, count - ahead_);
  return taken_ > before;
}

bool InputBacklog::taken_up_to(std::uint64_t mark) {
  if (mark > given_) return false;  // a mark of a document before this one
  if (mark <= taken_ + forgiven_) return false;
  forgiven_ = mark - taken_;
  return true;
}

bool InputOrder::must_wait(Input input) const {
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

void InputOrder::count_given(Input input) {
  if (input == Input::Key) keys_.given();
  if (input == Input::Press || input == Input::Release) presses_.given();
}

void InputOrder::begin_wait(Input input, Clock::time_point now) {
  waiting_since_ = answered_at_ = now;
  // Keys are checked behind; presses the page always counts.
  if (input == Input::Press || input == Input::OtherPress) check_wanted_ = true;
}

std::uint64_t InputOrder::check_sent() {
  keys_.given();
  return keys_.given_count();
}

bool InputOrder::take_check_wanted() { return std::exchange(check_wanted_, false); }

void InputOrder::forgive_if_overdue(Clock::time_point now) {
  if (answered_at_ && now - *answered_at_ >= kLongestWait) {
    keys_.forgive();
    presses_.forgive();
  }
}

std::optional<std::chrono::milliseconds> InputOrder::press_waited(Input input, Clock::time_point now) const {
  if ((input != Input::Press && input != Input::OtherPress) || !waiting_since_) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *waiting_since_);
}

std::optional<InputOrder::Clock::time_point> InputOrder::deadline() const {
  if (!answered_at_) return std::nullopt;
  return *answered_at_ + kLongestWait;
}

void InputOrder::new_page() {
  keys_.restart();
  presses_.restart();
}

}  // namespace zl::shell
