/*
 * Records the boxes an X server reports as damaged on its root window. The damage events queue up
 * on the connection; drain() moves them into repaints_, and restart(), repaints() and, through it,
 * the two area methods call it first. So the answers reach up to the moment of the call.
 */
#include "harness/repaints.hpp"

#include <algorithm>
#include <stdexcept>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "harness/x_display.hpp"

namespace zl::e2e {

RepaintWatch::RepaintWatch(const std::string& display) : display_(open_display(display)) {
  int error_base = 0;
  if (!XDamageQueryExtension(display_, &event_base_, &error_base)) {
    XCloseDisplay(display_);
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  // Raw rectangles report each damage as it happens, so nothing has to be subtracted to hear of
  // the next.
  damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportRawRectangles);
  XSync(display_, False);
}

RepaintWatch::~RepaintWatch() {
  XDamageDestroy(display_, damage_);
  XCloseDisplay(display_);
}

void RepaintWatch::restart() {
  drain();
  repaints_.clear();
}

const std::vector<ScreenBox>& RepaintWatch::repaints() {
  drain();
  return repaints_;
}

double RepaintWatch::area() {
  double total = 0;
  for (const ScreenBox& b : repaints()) total += static_cast<double>(b.width()) * b.height();
  return total;
}

// Boxes (0,0)-(10,10) and (20,0)-(30,10) give 300 here, gap included, while area() gives 200.
double RepaintWatch::box_area() {
  ScreenBox all;
  for (const ScreenBox& b : repaints()) {
    all = all.empty() ? b
                      : ScreenBox{std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                                  std::max(all.bottom, b.bottom)};
  }
  return all.empty() ? 0 : static_cast<double>(all.width()) * all.height();
}

void RepaintWatch::drain() {
  // The round trip brings in the events the server has already sent.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != event_base_ + XDamageNotify) continue;
    const auto& d = reinterpret_cast<XDamageNotifyEvent&>(event);
    repaints_.push_back({d.area.x, d.area.y, d.area.x + d.area.width, d.area.y + d.area.height});
  }
}

}  // namespace zl::e2e
