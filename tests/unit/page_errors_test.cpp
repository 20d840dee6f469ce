// The page's console errors on their way into the launcher's log: cut to a
// length, and no more than the minute's budget however fast they come.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/page_errors.hpp"

namespace zl::shell {
namespace {

using namespace std::chrono_literals;
using Admission = PageErrorBudget::Admission;

TEST(PageErrorRecordTest, KeepsTextUpToTheLimitAndMarksACut) {
  const std::string whole(kPageErrorMaxChars, 'x');
  EXPECT_EQ(page_error_record("screen \"news\" failed to draw"), "screen \"news\" failed to draw");
  EXPECT_EQ(page_error_record(whole), whole);
  EXPECT_EQ(page_error_record(whole + "y"), whole + "…");
  // Characters, not bytes: a cut never splits one, and invalid bytes are replaced.
  const std::string cyrillic = std::string(kPageErrorMaxChars - 1, 'x') + "Ж";
  EXPECT_EQ(page_error_record(cyrillic + "Ж"), cyrillic + "…");
  EXPECT_EQ(page_error_record("a\xff"), "a\xEF\xBF\xBD");
}

TEST(PageErrorBudgetTest, LogsTheMinutesBudgetSaysOnceWhatItLeavesOutAndStartsAfreshNextMinute) {
  PageErrorBudget budget;
  const auto start = PageErrorBudget::Clock::time_point{} + 5h;
  std::vector<Admission> burst;
  for (int i = 0; i < kPageErrorsPerMinute + 3; ++i) burst.push_back(budget.admit(start + i * 1ms));

  std::vector<Admission> expected(kPageErrorsPerMinute, Admission::Log);
  expected.insert(expected.end(), {Admission::LeaveOutAndSay, Admission::LeaveOut, Admission::LeaveOut});
  EXPECT_EQ(burst, expected);

  EXPECT_EQ(budget.admit(start + 59s), Admission::LeaveOut);
  EXPECT_EQ(budget.admit(start + 60s), Admission::Log);
  for (int i = 1; i < kPageErrorsPerMinute; ++i) EXPECT_EQ(budget.admit(start + 61s), Admission::Log);
  EXPECT_EQ(budget.admit(start + 62s), Admission::LeaveOutAndSay);
}

// Logged errors in the busiest 60 seconds of `times`.
size_t most_in_any_minute(const std::vector<PageErrorBudget::Clock::time_point>& times) {
  size_t most = 0;
  for (size_t first = 0; first < times.size(); ++first) {
    size_t in = 0;
    for (size_t i = first; i < times.size() && times[i] - times[first] < 60s; ++i) ++in;
    most = std::max(most, in);
  }
  return most;
}

TEST(PageErrorBudgetTest, HoldsForAnySixtySecondsAcrossAMinutesEdge) {
  PageErrorBudget budget;
  const auto start = PageErrorBudget::Clock::time_point{} + 5h;
  // One error opens the minute; then 39 come within the second either side of its end.
  std::vector<PageErrorBudget::Clock::time_point> reported{start};
  for (int i = 0; i < 39; ++i) reported.push_back(start + 59s + i * 50ms);
  std::vector<PageErrorBudget::Clock::time_point> logged;
  int said = 0;
  for (const auto at : reported) {
    const Admission admission = budget.admit(at);
    if (admission == Admission::Log) logged.push_back(at);
    if (admission == Admission::LeaveOutAndSay) ++said;
  }
  EXPECT_LE(most_in_any_minute(logged), static_cast<size_t>(kPageErrorsPerMinute));
  // The first error's slot frees at the minute's end, and only that one.
  EXPECT_EQ(logged.size(), static_cast<size_t>(kPageErrorsPerMinute) + 1);
  EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace zl::shell
