// The page's console errors on their way into the launcher's log: cut to a
// length, and no more than the minute's budget however fast they come.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zl::shell
