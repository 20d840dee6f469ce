// The real mouse of a test display (XTest), for what only a window manager
// does: moving and resizing a window by its page's title bar or its edges.
#pragma once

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
  void press();
  void release();

 private:
  Display* display_ = nullptr;
};

}  // namespace zl::e2e
