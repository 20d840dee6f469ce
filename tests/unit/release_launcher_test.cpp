// The release launcher (no automation given to start-up) ignores
// "--automation" and knows no test-only command; a test tree's launcher
// takes both only when started with the flag.
#include "lib.hpp"

#include <gtest/gtest.h>

#include "commands/invocation.hpp"
#include "commands/invoke_once.hpp"

namespace zl {
namespace {

// The program's own commands stand-in: it takes no call at all.
InvokeHandler no_program_commands() {
  return [](Invocation&&) { return false; };
}

TEST(ReleaseLauncherTest, IgnoresTheAutomationFlagAndKnowsNoTestCommand) {
  char program[] = "zarvo-launcher";
  char flag[] = "--automation";
  char* argv[] = {program, flag, nullptr};
  EXPECT_EQ(automation_session(2, argv, nullptr), nullptr);

  const auto handler = launcher_invoke_handler(no_program_commands(), AppHandle{}, nullptr);
  const auto answer = commands::invoke_once(handler, "test_echo", R"({"a":1})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.printed(), "Command test_echo not found");
}

TEST(ReleaseLauncherTest, ATestTreeTakesItsCommandsOnlyInAnAutomationSession) {
  const Automation automation{nullptr, [](const AppHandle&) -> InvokeHandler {
                                return [](Invocation&& call) {
                                  if (call.name != "test_echo") return false;
                                  call.responder.resolve(call.payload.json);
                                  return true;
                                };
                              },
                              nullptr};
  char program[] = "zarvo-launcher";
  char flag[] = "--automation";
  char* with_flag[] = {program, flag, nullptr};
  char* without_flag[] = {program, nullptr};
  EXPECT_EQ(automation_session(1, without_flag, &automation), nullptr);
  ASSERT_EQ(automation_session(2, with_flag, &automation), &automation);

  const auto handler = launcher_invoke_handler(no_program_commands(), AppHandle{}, &automation);
  EXPECT_EQ(commands::invoke_once(handler, "test_echo", R"({"a":1})").printed(), R"({"a":1})");
  EXPECT_EQ(commands::invoke_once(handler, "other", "{}").printed(), "Command other not found");
}

}  // namespace
}  // namespace zl
