/*
 * Turns the page's counts into input numbers that can only raise the known mark.
 */
#include "shell/press_order.hpp"

namespace zl::shell {

bool InputStream::page_counted(std::uint64_t count) {
  const auto counted = static_cast<std::int64_t>(count);
  if (page_origin_ + counted > static_cast<std::int64_t>(given_)) {
    // With 5 given and a count of 7, the origin becomes -2 and the number 5.
    page_origin_ = static_cast<std::int64_t>(given_) - counted;
  }
  const std::int64_t number = page_origin_ + counted;
  return number > 0 && taken_up_to(static_cast<std::uint64_t>(number));
}

bool InputStream::taken_up_to(std::uint64_t number) {
  number = std::min(number, given_);
  if (number <= known_) return false;
  known_ = number;
  return true;
}

}  // namespace zl::shell
