// The front end the window shows, as the asset scheme sees it: a lookup from
// an exact request path ("/index.html") to bytes and a content type, plus the
// script hashes that HTML pages add to the security policy. The embedded front
// end (embedded_assets.hpp) and the window tests' pages both take this form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zl::config {

struct Asset {
  std::string bytes;
  std::string content_type;
};

struct AssetTable {
  // Nothing at that path: nullopt. An entry that cannot be produced (a stream
  // that does not decompress) is an error, and only that request fails.
  std::function<Result<std::optional<Asset>>(std::string_view path)> get;
  // Script hashes ("'sha256-…'") for every HTML page, and for one page by path.
  std::vector<std::string> global_script_hashes;
  std::function<std::vector<std::string>(std::string_view path)> page_script_hashes;
};

// The content type for a request path, by its extension.
std::string_view content_type_for(std::string_view path);
bool is_html_type(std::string_view content_type);

// Every script hash an HTML page at `path` is served with.
std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view path);

// Serves `top` first and falls back to `base` for paths `top` does not have.
AssetTable layered_assets(AssetTable top, AssetTable base);

}  // namespace zl::config
