// The real keyboard of a test display (XTest), for windows the web view does
// not own, such as a native file dialog, and a look-up of those windows.
#pragma once

#include <chrono>
#include <string>

typedef struct _XDisplay Display;

namespace zl::e2e {

class Keyboard {
 public:
  explicit Keyboard(const std::string& display);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Whether a viewable window with this title exists; when it does, it gets
  // the input focus, so the keys that follow reach it.
  bool focus_window(const std::string& title);
  // Presses and releases one key, named by its X keysym ("Return", "Escape").
  void tap(const std::string& keysym);
  // The same with a modifier held ("Control_L", "l").
  void tap_with(const std::string& modifier, const std::string& keysym);
  // Types printable ASCII text key by key, holding Shift where the layout needs it.
  void type_text(const std::string& text);
  // The same at a steady pace: one key each `pace`.
  void type_text(const std::string& text, std::chrono::milliseconds pace);

 private:
  void type_char(char c);
  Display* display_ = nullptr;
};

}  // namespace zl::e2e
