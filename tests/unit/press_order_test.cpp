#include "shell/press_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zl::shell {
namespace {

using namespace std::chrono_literals;
using Order = PressOrder<char>;
using Input = Order::Input;

// Plays what the window sees, one step a character, and returns what reached
// the page in order: keys given, held inputs let go. The script:
//   k  a key arrives     p  a press arrives     r  its release     m  a motion
//   o  another button's press (the page does not count it)
//   1..9  the page reports that many keys taken in all
//   A..I  the page reports that many presses and releases taken in all
//   c  the oldest check comes back              t  the wait runs out
//   h  half the wait passes
struct Window {
  Order order;
  Order::Clock::time_point now{};
  std::vector<std::uint64_t> checks;
  std::string page;  // what the page got, in order
  int checks_sent = 0;

  void arrive(char c, Input input) {
    if (order.admit(input, now, [c] { return c; })) page += c;
    checks_wanted();
  }
  void checks_wanted() {
    if (order.take_check_wanted()) {
      checks.push_back(order.check_sent());
      ++checks_sent;
    }
  }
  void let_go() {
    order.release(now, [this](char c) { page += c; });
    checks_wanted();
  }
  std::string play(const std::string& script) {
    for (const char c : script) {
      if (c == 'k') arrive(c, Input::Key);
      if (c == 'p') arrive(c, Input::Press);
      if (c == 'r') arrive(c, Input::Release);
      if (c == 'm') arrive(c, Input::Pointer);
      if (c == 'o') arrive(c, Input::OtherPress);
      if (c >= '1' && c <= '9') {
        order.page_took_keys(static_cast<std::uint64_t>(c - '0'), now);
        let_go();
      }
      if (c >= 'A' && c <= 'I') {
        order.page_took_presses(static_cast<std::uint64_t>(c - 'A' + 1), now);
        let_go();
      }
      if (c == 'c' && !checks.empty()) {
        order.check_returned(checks.front(), now);
        checks.erase(checks.begin());
        let_go();
      }
      if (c == 't') {
        now += Order::kLongestWait;
        let_go();
      }
      if (c == 'h') {
        now += Order::kLongestWait / 2;
        let_go();
      }
    }
    return page;
  }
};

TEST(PressOrderTest, KeysAndPressesReachThePageInTheOrderTheyWereMade) {
  struct Case {
    const char* script;
    const char* page;  // what reached the page, in order
    int checks;        // checks sent behind the keys
  };
  const std::vector<Case> cases = {
      // The page kept up: the press goes at once, nothing added.
      {"kkk3pr", "kkkpr", 0},
      {"pr", "pr", 0},
      // Behind: the press and its release wait for the last key and for the
      // check sent behind it, whether the page counts the check or not.
      {"kkkpr", "kkk", 1},
      {"kkkpr3", "kkk", 1},
      {"kkkpr34", "kkkpr", 1},
      {"kkkpr3c", "kkkpr", 1},
      // The keys typed after the press stay behind it, and go once the page has
      // taken the press: the view would hand them over ahead of it.
      {"kkpkkr3", "kkp", 1},
      {"kkpkkr3A", "kkpkkr", 1},
      {"pk", "p", 0},
      {"prkA", "pr", 0},
      {"prkB", "prk", 0},
      // A second press behind keys typed after the first waits for those keys too.
      {"kkpkkp3A", "kkpkk", 2},
      {"kkpkkp3A6", "kkpkkp", 2},
      // Another button's press (a paste, a focus moved) waits for the keys as
      // well, checked behind them; keys after it never wait for it.
      {"kkkom", "kkk", 1},
      {"kkkom34", "kkkom", 1},
      {"kkkomc", "kkkom", 1},
      {"kkkomckk", "kkkomkk", 1},
      {"okk", "okk", 0},
      // The pointer's motion waits only behind what waits.
      {"kkpm", "kk", 1},
      {"m", "m", 0},
      // The page never counts some keys (an input method kept them): the check
      // sent behind them lets the press go, and the next one is not held.
      {"kkkp2c", "kkkp", 1},
      {"kkkp2cAkk4p", "kkkpkkp", 1},
      // A page that stops answering gets its clicks once the wait runs out, and
      // its old keys hold no later press.
      {"kkprt", "kkpr", 1},
      {"kkprtp", "kkprp", 1},
      // A slow page that goes on taking keys is waited for as long as it does:
      // the bound counts from what it last took.
      {"kkkph1h2h", "kkk", 1},
      {"kkkph1h2hh", "kkkp", 1},
      {"kkkph1h1h", "kkkp", 1},
  };
  for (const auto& c : cases) {
    Window window;
    EXPECT_EQ(window.play(c.script), c.page) << c.script;
    EXPECT_EQ(window.checks_sent, c.checks) << c.script;
  }
}

TEST(PressOrderTest, CountsThatDoNotMatchNeverHoldAPressForGoodOrLetOneOvertake) {
  // A key the page counts that the window did not (a driver's key handed back)
  // moves the count's origin: the next key not yet taken still holds the press.
  Window ahead;
  EXPECT_EQ(ahead.play("kk3k"), "kkk");
  EXPECT_EQ(ahead.play("p"), "kkk");
  EXPECT_EQ(ahead.play("4"), "kkk");
  EXPECT_EQ(ahead.play("c"), "kkkp");

  // A key the view did not pass to its page is not waited for.
  Window declined;
  declined.play("kk");
  declined.order.key_not_given();
  EXPECT_EQ(declined.play("1p"), "kkp");

  // A new document starts its count again; what was held goes.
  Window reloaded;
  reloaded.play("kkp");
  reloaded.order.new_page();
  reloaded.let_go();
  EXPECT_EQ(reloaded.page, "kkp");
  EXPECT_EQ(reloaded.play("kA1p"), "kkpkp");
}

TEST(PressOrderTest, ThePressThatWaitedSaysHowLong) {
  Order order;
  const Order::Clock::time_point start{};
  const auto keep = [] { return 'p'; };
  ASSERT_TRUE(order.admit(Input::Key, start, keep));
  ASSERT_FALSE(order.admit(Input::Press, start, keep));
  EXPECT_EQ(order.deadline(), start + Order::kLongestWait);
  order.page_took_keys(1, start + 120ms);
  std::string page;
  const auto waited = order.release(start + 120ms, [&](char c) { page += c; });
  EXPECT_EQ(page, "p");
  EXPECT_EQ(waited, std::vector<std::chrono::milliseconds>{120ms});
  EXPECT_FALSE(order.deadline().has_value());
}

}  // namespace
}  // namespace zl::shell
