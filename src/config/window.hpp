// The settings of the launcher's one window. Sizes are logical points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::config {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // served by the shell's asset scheme
  std::string title = "ZL";
  int width = 1120;
  int height = 720;
  int min_width = 1000;
  int min_height = 660;
  bool center = true;
  bool decorations = false;
  bool transparent = true;
  bool resizable = true;
  // The window icon: icon_size × icon_size pixels, 8-bit RGBA, rows from the top.
  int icon_size = 32;
  std::vector<std::uint8_t> icon_rgba;
};

WindowConfig main_window_config();

// The default window icon: 32 × 32 RGBA, 4,096 bytes.
std::vector<std::uint8_t> default_icon_rgba();

}  // namespace zl::config
