#include "shell/page_errors.hpp"

#include "text.hpp"

namespace zl::shell {

std::string page_error_record(std::string_view text) {
  const std::string whole = utf8_lossy(text);
  std::string record = first_scalars(whole, kPageErrorMaxChars);
  if (record.size() < whole.size()) record += "…";
  return record;
}

PageErrorBudget::Admission PageErrorBudget::admit(Clock::time_point now) {
  if (!started_ || now - window_start_ >= std::chrono::minutes(1)) {
    started_ = true;
    window_start_ = now;
    in_window_ = 0;
  }
  if (in_window_ < kPageErrorsPerMinute) {
    ++in_window_;
    return Admission::Log;
  }
  if (in_window_ == kPageErrorsPerMinute) {
    ++in_window_;  // past the budget: said once, then quiet until the minute ends
    return Admission::LeaveOutAndSay;
  }
  return Admission::LeaveOut;
}

}  // namespace zl::shell
