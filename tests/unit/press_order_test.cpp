#include "shell/press_order.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace zl::shell {
namespace {

using namespace std::chrono_literals;

// Plays what the window sees, one step a character, and returns what reached
// the page in order: keys given, held inputs let go. The script:
//   k  a key arrives     p  a press arrives     r  its release     m  a motion
//   o  another button's press (the page does not count it)
//   1..9  the page reports that many keys taken in all
//   A..I  the page reports that many presses and releases taken in all
//   c  the oldest check on its way comes back   x  it is lost (never comes back)
//   n  a new document begins
//   t  the wait runs out                        h  half the wait passes
//   .  the window looks again
struct Window {
  using Held = char;
  using Order = InputOrder<Window>;

  Order order{*this};
  Order::Clock::time_point now{};
  std::string page;  // what the page got, in order
  int checks_sent = 0;
  std::deque<std::uint64_t> checks_on_their_way;  // the document each was sent in, oldest first
  std::vector<std::chrono::milliseconds> presses_waited;

  void hand_over(char c) { page += c; }
  void send_check(std::uint64_t document) {
    ++checks_sent;
    checks_on_their_way.push_back(document);
  }
  void press_waited(std::chrono::milliseconds waited) { presses_waited.push_back(waited); }

  void arrive(char c, Input input) {
    if (order.admit(input, now, [c] { return c; })) page += c;
  }
  std::string play(const std::string& script) {
    for (const char c : script) {
      if (c == 'k') arrive(c, Input::Key);
      if (c == 'p') arrive(c, Input::Press);
      if (c == 'r') arrive(c, Input::Release);
      if (c == 'm') arrive(c, Input::Pointer);
      if (c == 'o') arrive(c, Input::OtherPress);
      if (c >= '1' && c <= '9') order.page_took_keys(static_cast<std::uint64_t>(c - '0'), now);
      if (c >= 'A' && c <= 'I') order.page_took_presses(static_cast<std::uint64_t>(c - 'A' + 1), now);
      if ((c == 'c' || c == 'x') && !checks_on_their_way.empty()) {
        if (c == 'c') order.check_returned(checks_on_their_way.front(), now);
        checks_on_their_way.pop_front();
      }
      if (c == 'n') order.new_page();
      if (c == 't') now += Window::Order::kLongestWait;
      if (c == 'h') now += Window::Order::kLongestWait / 2;
      order.release(now);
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
      // sent behind them lets the press go. Its count no longer tells which
      // keys it took, so the next press goes on a check of its own.
      {"kkkp2c", "kkkp", 1},
      {"kkkp2cAkk4p", "kkkpkk", 2},
      {"kkkp2cAkk4pc", "kkkpkkp", 2},
      // A page that stops answering gets its clicks once the wait runs out, and
      // its old keys hold no later press.
      {"kkprt", "kkpr", 1},
      {"kkprtp", "kkprp", 1},
      // A slow page that goes on taking keys is waited for as long as it does:
      // the bound counts from what it last took.
      {"kkkph1h2h", "kkk", 1},
      {"kkkph1h2hh", "kkkp", 1},
      {"kkkph1h1h", "kkkp", 1},
      // What a wait forgave or learnt early never loosens the next one: a
      // page that catches up after the bound and falls behind again ...
      {"kkprt3Bkkp", "kkprkk", 2},
      {"kkprt3Bkkp5", "kkprkk", 2},
      {"kkprt3Bkkp6", "kkprkkp", 2},
      // ... a check that comes back before the page's counts ...
      {"kkkpcr4Bkkp", "kkkprkk", 2},
      {"kkkpcr4Bkkp6", "kkkprkk", 2},
      {"kkkpcr4Bkkpc", "kkkprkkp", 2},
      // ... and presses the page never counts: the keys behind them go at the
      // bound, and no key waits for those presses again; a later press is
      // waited for until the page's count comes to it.
      {"prkk", "pr", 0},
      {"prkkt", "prkk", 0},
      {"prkktk", "prkkk", 0},
      {"prkktkp", "prkkk", 1},
      {"prkktkpc", "prkkkp", 1},
      {"prkktkpckA", "prkkkp", 1},
      {"prkktkpckD", "prkkkpk", 1},
      // A new document lets go what waited for the old one. A check of the
      // old one lost on its way vouches for nothing later: the next check
      // lets its press go when it comes back, behind keys the page never
      // counts ...
      {"kkpxn", "kkp", 1},
      {"kkpxnAkkp", "kkpkk", 2},
      {"kkpxnAkkpc", "kkpkkp", 2},
      // ... and one that comes back late, after the new document began, lets
      // no press of the new one overtake its keys.
      {"kkpnAkkpc", "kkpkk", 2},
      {"kkpnAkkpcc", "kkpkkp", 2},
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
  EXPECT_EQ(reloaded.play("."), "kkp");
  EXPECT_EQ(reloaded.play("kA1p"), "kkpkp");
}

TEST(PressOrderTest, EveryPressThatWaitedSaysHowLong) {
  Window window;
  const auto start = window.now;
  window.play("kprp");
  EXPECT_EQ(window.order.deadline(), start + Window::Order::kLongestWait);
  window.now += 120ms;
  EXPECT_EQ(window.play("2"), "kprp");
  EXPECT_EQ(window.presses_waited, (std::vector<std::chrono::milliseconds>{120ms, 120ms}));
  EXPECT_FALSE(window.order.deadline().has_value());
}

}  // namespace
}  // namespace zl::shell
