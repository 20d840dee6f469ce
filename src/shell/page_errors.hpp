// The page's console errors as records of the launcher's log: a screen that
// failed to draw, a handler that threw. The page may say anything, as often as
// it likes, so each record is cut to a length and any minute holds only so many.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace zl::shell {

inline constexpr size_t kPageErrorMaxChars = 8192;
inline constexpr int kPageErrorsPerMinute = 20;

// The record for one console error: the text cut to kPageErrorMaxChars
// characters ("…" marks the cut). The log escapes its control characters.
std::string page_error_record(std::string_view text);

// Holds the page's errors to kPageErrorsPerMinute in any 60 seconds (a
// sliding window, so no burst across a minute's edge passes twice the
// number). `admit` says whether one reported at `now` is logged; of those left
// out, one in a minute is told so.
class PageErrorBudget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Admission { Log, LeaveOutAndSay, LeaveOut };

  Admission admit(Clock::time_point now);

 private:
  std::deque<Clock::time_point> logged_;  // within the last minute, oldest first
  std::optional<Clock::time_point> last_said_;
};

}  // namespace zl::shell
