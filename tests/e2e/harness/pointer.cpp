/*
 * Feeds fake motion and button events into an X server through XTest. Each event is followed by
 * XSync, so the server has taken it before the method returns. The gestures are built from
 * move_to(), press() and release(), and released_ carries the time of the last release into the
 * next press.
 */
#include "harness/pointer.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "harness/launcher_session.hpp"
#include "harness/x_display.hpp"

namespace zl::e2e {

Pointer::Pointer(const std::string& display) : display_(open_display(display)) {}

Pointer::~Pointer() {
  if (display_) XCloseDisplay(display_);
}

void Pointer::move_to(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void Pointer::press(unsigned button) {
  // On a new Pointer released_ is the clock's zero, so the first press goes out at once.
  std::this_thread::sleep_until(released_ + kAfterRelease);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XSync(display_, False);
}

void Pointer::release(unsigned button) {
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
  released_ = std::chrono::steady_clock::now();
}

void Pointer::click(int x, int y, unsigned button) {
  move_to(x, y);
  press(button);
  release(button);
}

void Pointer::double_press(int x, int y, std::chrono::milliseconds hold, std::chrono::milliseconds gap) {
  move_to(x, y);
  for (int i = 0; i < 2; ++i) {
    press();
    std::this_thread::sleep_for(hold);
    release();
    std::this_thread::sleep_for(gap);
  }
}

bool Pointer::drag(int x, int y, int dx, int dy, int steps, const std::function<bool()>& followed,
                   std::chrono::milliseconds timeout) {
  move_to(x, y);
  press();
  int step = 0;
  const bool done = LauncherSession::wait_until(
      [&] {
        // With dx 5 and steps 3 the looks go to x+5, x+10 and x+15; later looks stay there.
        step = std::min(step + 1, steps);
        move_to(x + dx * step, y + dy * step);
        return followed();
      },
      timeout);
  release();
  return done;
}

}  // namespace zl::e2e
