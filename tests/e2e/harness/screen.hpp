// The whole test display as PNG: the real window as the X server shows it,
// including what lies above the web view.
#pragma once

#include <string>
#include <vector>

namespace zl::e2e {

std::string capture_screen_png(const std::string& display);

// A small part of the display, read as often as asked: what the window shows
// there from moment to moment, whatever the page reports of itself.
class ScreenRegion {
 public:
  ScreenRegion(const std::string& display, int x, int y, int width, int height);
  ~ScreenRegion();
  ScreenRegion(const ScreenRegion&) = delete;
  ScreenRegion& operator=(const ScreenRegion&) = delete;
  // Its pixels now, as packed RGB rows.
  std::vector<unsigned char> rgb() const;

 private:
  void* display_;
  int x_, y_, width_, height_;
};

// RGB (alpha false) or RGBA rows, packed, as PNG.
std::string encode_png(const unsigned char* pixels, int width, int height, bool alpha);

}  // namespace zl::e2e
