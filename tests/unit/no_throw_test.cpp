// A body run at an edge: whether it returned or threw is never mistaken,
// also when the error of the throw cannot even be made.
#include "platform/no_throw.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/log_capture.hpp"

namespace zl::platform {
namespace {

// An error whose description fails once it has been thrown: its error cannot be told.
class UndescribableCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "undescribable"; }
  std::string message(int) const override {
    if (!describable) throw std::bad_alloc();
    return "described while thrown";
  }
  mutable bool describable = false;
};

[[noreturn]] void throw_undescribable() {
  static UndescribableCategory category;
  category.describable = true;  // the exception describes itself as it is made
  std::system_error error(7, category);
  category.describable = false;
  throw error;
}

TEST(CatchingTest, TellsAReturnFromAThrowWhateverTheErrorsMaking) {
  struct Case {
    std::string name;
    std::function<void()> body;
    std::optional<std::string> error;  // none: the body returned
  };
  const Case cases[] = {
      {"returned", [] {}, std::nullopt},
      {"a plain exception", [] { throw std::runtime_error("boom"); }, "Internal error: boom"},
      {"no memory", [] { throw std::bad_alloc(); }, "The launcher ran out of memory."},
      {"a file-system error",
       [] { throw std::filesystem::filesystem_error("open", std::make_error_code(std::errc::permission_denied)); },
       "Filesystem error: Permission denied (os error 13)"},
      {"something that is no exception", [] { throw 42; }, "Internal error: an unknown exception"},
      {"an error that cannot be described", throw_undescribable, "Internal error"},
  };
  for (const Case& c : cases) {
    const std::optional<LauncherError> caught = catching(c.body);
    ASSERT_EQ(caught.has_value(), c.error.has_value()) << c.name;
    if (caught) {
      EXPECT_EQ(caught->display(), *c.error) << c.name;
    }
  }
}

TEST(CatchingTest, AFailedStepIsLoggedUnderItsTarget) {
  const std::string target = "zarvo_launcher_lib::core::launch";
  testing::LogCapture log(target);
  EXPECT_TRUE(logging_failure(target, spdlog::level::warn, "the step could not run", [] {}));
  EXPECT_FALSE(logging_failure(target, spdlog::level::warn, "the step could not run",
                               throw_undescribable));
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].message, "the step could not run: Internal error");
}

}  // namespace
}  // namespace zl::platform
