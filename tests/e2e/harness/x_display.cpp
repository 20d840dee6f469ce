/*
 * Opens X connections whose protocol errors don't end the process; the caller owns the returned
 * Display and must close it.
 */
#include "harness/x_display.hpp"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <X11/Xlib.h>

namespace zl::e2e {

namespace {

int tolerate_vanished_windows(Display*, XErrorEvent* error) {
  if (error->error_code != BadWindow && error->error_code != BadDrawable) {
    std::fprintf(stderr, "X error %d (request %d) ignored\n", error->error_code, error->request_code);
  }
  // Xlib ignores this value.
  return 0;
}

}  // namespace

Display* open_display(const std::string& name) {
  static std::once_flag handler_set;
  // Xlib keeps one handler per process, not per display, so setting it once covers later
  // connections too.
  std::call_once(handler_set, [] { XSetErrorHandler(tolerate_vanished_windows); });
  Display* display = XOpenDisplay(name.c_str());
  if (!display) throw std::runtime_error("cannot open display " + name);
  return display;
}

}  // namespace zl::e2e
