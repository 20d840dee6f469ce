// The skin preview command: checks a picked file is a skin the game accepts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace zl::commands {

struct SkinPreview {
  std::string dataUrl;
  uint32_t width = 64;
  uint32_t height = 64;
  std::string model = "classic";
};

nlohmann::ordered_json skin_preview_to_json(const SkinPreview& preview);

Result<SkinPreview> read_skin_preview(const std::string& path);

}  // namespace zl::commands
