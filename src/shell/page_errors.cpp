/*
 * Repairs and cuts the page's error text, and keeps the times of logged errors to ration them.
 */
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
  constexpr auto kWindow = std::chrono::minutes(1);
  while (!logged_.empty() && now - logged_.front() >= kWindow) logged_.pop_front();
  if (logged_.size() < static_cast<size_t>(kPageErrorsPerMinute)) {
    logged_.push_back(now);
    return Admission::Log;
  }
  // Errors left out never enter logged_, so a steady flood still gets a new record once the oldest
  // of the 20 is a minute old.
  if (!last_said_ || now - *last_said_ >= kWindow) {
    last_said_ = now;
    return Admission::LeaveOutAndSay;
  }
  return Admission::LeaveOut;
}

}  // namespace zl::shell
