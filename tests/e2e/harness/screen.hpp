// The whole test display as PNG: the real window as the X server shows it,
// including what lies above the web view.
#pragma once

#include <string>

namespace zl::e2e {

std::string capture_screen_png(const std::string& display);

// RGB (alpha false) or RGBA rows, packed, as PNG.
std::string encode_png(const unsigned char* pixels, int width, int height, bool alpha);

}  // namespace zl::e2e
