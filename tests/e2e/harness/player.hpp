// A player at the launcher's window: finds what they read on screen (a
// button's label, a field's label, a heading) and clicks and types through
// WebDriver, as a person would.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "harness/launcher_session.hpp"
#include "harness/standins.hpp"

namespace zl::e2e {

class Keyboard;

class Player {
 public:
  explicit Player(LauncherSession& session) : s_(session) {}

  // Waits until a button with this label (or aria-label) is on screen; its element.
  std::string await_button(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void click_button(const std::string& name);
  // Types into the field its label names.
  void type_into(const std::string& label, const std::string& text);
  bool heading_shown(const std::string& text);
  // Whether any element's own text reads exactly `text`.
  bool text_shown(const std::string& text);
  // All the text the page shows, for failure messages.
  std::string page_text();
  // The text under PLAY: the progress bar's label and the line below it.
  std::string progress_text();
  // The messages of the error toasts on screen.
  nlohmann::json error_toasts();
  // The screen on top: its layer's data-screen.
  std::string shown_screen();
  bool home_shown();
  // Signs in by nickname and password on the sign-in screen; waits for home.
  void sign_in(const std::string& nickname, const std::string& password);
  // Opens a section through the side navigation.
  void open_section(const std::string& label);
  // Waits until `screen` alone is shown, has come in and has loaded what it shows.
  void await_screen(const std::string& screen);

 private:
  std::string await_element(const char* finder, const std::string& name, std::chrono::milliseconds timeout);
  LauncherSession& s_;
};

// A player's road: the stand-in launcher against the fake back end and
// zl-standin, with a Secret Service on the desktop's bus.
SessionOptions road_options(const FakeBackEnd& backend, const VendorStandin& vendor);

// The on-screen centre of the element `finder` puts in `el` (a script's first
// lines), scrolled just into view when it is out of it; for the desktop's own
// pointer. Throws when there is none.
std::pair<int, int> centre_on_screen(LauncherSession& session, const std::string& finder);

// Gives the launcher's window the input focus, brings the desktop's pointer to
// the control `finder` puts in `el` and clicks it once a press at its centre
// would hit it, and waits until the page saw the press land in it and its
// focus is there; returns where it clicked. A screen still taking in its data
// can move the control between the aim and the click (the shop's panels come
// in above the grant row): a click that finds no focus is made once more where
// the control is now, and what it hit is told. Throws when the focus never came.
std::pair<int, int> click_to_focus(LauncherSession& session, Keyboard& keys, const std::string& finder);

// Holds the page busy for a second at the next key it takes, so that the keys
// typed after it wait in the window, as on a machine that falls behind the typing.
void hold_page_busy_at_next_key(LauncherSession& session);

// Fails the test when a screenshot is one flat colour (black corners under Xvfb are fine).
void expect_drawn(const std::string& png, const std::string& name);

// How many requests with this method and path the back end logged.
size_t count_requests(const nlohmann::json& requests, const std::string& method, const std::string& path);

}  // namespace zl::e2e
