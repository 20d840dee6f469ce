// What the display repaints, as the X server's damage reports it.
#pragma once

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace zl::e2e {

// A box of the screen.
struct ScreenBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool meets(const ScreenBox& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

class RepaintWatch {
 public:
  explicit RepaintWatch(const std::string& display);
  ~RepaintWatch();
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;

  // Forgets what was repainted so far.
  void restart();
  // Every box repainted since the restart, in order.
  const std::vector<ScreenBox>& repaints();
  // The pixels repainted since the restart (a pixel repainted twice counts
  // twice), and the box around all of them.
  double area();
  double box_area();

 private:
  void drain();
  Display* display_;
  int event_base_ = 0;
  unsigned long damage_ = 0;
  std::vector<ScreenBox> repaints_;
};

}  // namespace zl::e2e
