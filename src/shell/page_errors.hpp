// The page's console errors as records of the launcher's log: a screen that
// failed to draw, a handler that threw. The page may say anything, as often as
// it likes, so each record is cut to a length and a minute holds only so many.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zl::shell {

inline constexpr size_t kPageErrorMaxChars = 8192;
inline constexpr int kPageErrorsPerMinute = 20;

// The record for one console error: the text cut to kPageErrorMaxChars
// characters ("…" marks the cut). The log escapes its control characters.
std::string page_error_record(std::string_view text);

// Counts the page's errors per minute. `admit` says whether one reported at
// `now` is logged; the first one left out of a minute is told so, once.
class PageErrorBudget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Admission { Log, LeaveOutAndSay, LeaveOut };

  Admission admit(Clock::time_point now);

 private:
  Clock::time_point window_start_{};
  int in_window_ = 0;
  bool started_ = false;
};

}  // namespace zl::shell
