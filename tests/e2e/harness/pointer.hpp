// The real mouse of a test display (XTest), for what only a window manager
// does: moving and resizing a window by its page's title bar or its edges.
#pragma once

#include <chrono>
#include <functional>
#include <string>

typedef struct _XDisplay Display;

namespace zl::e2e {

class Pointer {
 public:
  explicit Pointer(const std::string& display);
  ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  // Screen coordinates.
  void move_to(int x, int y);
  // The primary button (1) unless another is named (2 middle, 3 secondary).
  // A press comes at least `kAfterRelease` after the last release, as from a
  // hand: the window manager grabs each press and hands it on to the window,
  // and a press sent before it has handed on the one before is taken by it and
  // never reaches the window.
  static constexpr std::chrono::milliseconds kAfterRelease{50};
  void press(unsigned button = 1);
  void release(unsigned button = 1);
  // Moves to (x, y) and presses and releases there.
  void click(int x, int y, unsigned button = 1);
  // Two presses at (x, y) at a hand's pace: each held for `hold`, each
  // followed by `gap` before whatever comes next.
  void double_press(int x, int y, std::chrono::milliseconds hold, std::chrono::milliseconds gap);
  // Presses at (x, y) and moves by (dx, dy) at each look, at most `steps`
  // times, until `followed` holds or `timeout` passes; then releases. A
  // drag the page starts begins only after it has asked for it, so the
  // pointer keeps moving until the window follows. Whether it followed.
  bool drag(int x, int y, int dx, int dy, int steps, const std::function<bool()>& followed,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  Display* display_ = nullptr;
  std::chrono::steady_clock::time_point released_{};
};

}  // namespace zl::e2e
