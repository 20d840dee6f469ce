/*
 * Maps request paths to content types and combines lookups with their script hashes. Layering two
 * tables gives another ordinary table, whose functions hold copies of the originals' functions, so
 * it can be layered again.
 */
#include "config/assets.hpp"

#include <array>
#include <utility>

namespace zl::config {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // Only the last segment counts, so a dot in a folder name is ignored: "/v1.2/readme" has no
  // extension and gets the fallback type.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // The match is case-sensitive and uses the last dot: "app.min.js" is JavaScript, while
      // "LOGO.PNG" falls through.
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

// Parameters are cut off first, so "text/html; charset=utf-8" counts as HTML.
bool is_html_type(std::string_view content_type) {
  return content_type.substr(0, content_type.find(';')) == "text/html";
}

std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view path) {
  std::vector<std::string> hashes = table.global_script_hashes;
  if (table.page_script_hashes) {
    for (auto& h : table.page_script_hashes(path)) hashes.push_back(std::move(h));
  }
  return hashes;
}

AssetTable layered_assets(AssetTable top, AssetTable base) {
  AssetTable out;
  out.get = [top = top.get, base = base.get](std::string_view path) -> Result<std::optional<Asset>> {
    if (top) {
      auto found = top(path);
      // An error from `top` is returned as it is. Only a successful but empty answer reaches
      // `base`, so a damaged file is not hidden by an older layer's copy.
      if (!found.ok() || found->has_value()) return found;
    }
    if (base) return base(path);
    return std::optional<Asset>();
  };
  // Hashes of both layers are joined whichever one serves the page, base first; duplicates stay.
  out.global_script_hashes = base.global_script_hashes;
  for (auto& h : top.global_script_hashes) out.global_script_hashes.push_back(std::move(h));
  out.page_script_hashes = [top = top.page_script_hashes, base = base.page_script_hashes](std::string_view path) {
    std::vector<std::string> hashes;
    if (base) hashes = base(path);
    if (top) {
      for (auto& h : top(path)) hashes.push_back(std::move(h));
    }
    return hashes;
  };
  return out;
}

}  // namespace zl::config
