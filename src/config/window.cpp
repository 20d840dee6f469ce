#include "config/window.hpp"

#include <algorithm>
#include <cmath>

namespace zl::config {

WindowConfig main_window_config() {
  WindowConfig c;
  c.icon_rgba = default_icon_rgba();
  return c;
}

std::vector<std::uint8_t> default_icon_rgba() {
  // A violet rounded square (the default accent, hue 262) with a light bar:
  // drawn here rather than stored, until the bundle's icon files exist.
  constexpr int kSize = 32;
  constexpr double kRadius = 7.0;
  std::vector<std::uint8_t> rgba(kSize * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double cx = std::clamp(x + 0.5, kRadius, kSize - kRadius);
      const double cy = std::clamp(y + 0.5, kRadius, kSize - kRadius);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double coverage = std::clamp(kRadius - d + 0.5, 0.0, 1.0);
      if (coverage <= 0) continue;
      const bool bar = y >= 14 && y < 18 && x >= 8 && x < 24;
      std::uint8_t* px = &rgba[(y * kSize + x) * 4];
      px[0] = bar ? 0xF2 : 0x7C;
      px[1] = bar ? 0xEE : 0x3A;
      px[2] = bar ? 0xFF : 0xED;
      px[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return rgba;
}

}  // namespace zl::config
