#include "config/assets.hpp"

#include <array>
#include <map>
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
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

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
      if (!found.ok() || found->has_value()) return found;
    }
    if (base) return base(path);
    return std::optional<Asset>();
  };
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

namespace {

constexpr std::string_view kIndexHtml = R"(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <meta http-equiv="X-Content-Type-Options" content="nosniff">
    <title>Zarvo Launcher</title>
    <script type="module" crossorigin src="/assets/placeholder.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/placeholder.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
)";

constexpr std::string_view kScript = R"(const root = document.getElementById('root');
const shell = window.__ZL__;

const bar = document.createElement('header');
bar.className = 'titlebar';
bar.setAttribute('data-zl-drag-region', '');
const brand = document.createElement('span');
brand.className = 'titlebar__brand';
brand.setAttribute('data-zl-drag-region', '');
brand.textContent = 'ZL';
const actions = document.createElement('div');
actions.className = 'titlebar__actions';
for (const [label, command, extra] of [
  ['Minimize window', 'plugin:window|minimize', ''],
  ['Close window', 'plugin:window|close', ' titlebar__btn--close'],
]) {
  const button = document.createElement('button');
  button.className = 'titlebar__btn' + extra;
  button.setAttribute('aria-label', label);
  button.textContent = command.endsWith('close') ? '\u00d7' : '\u2013';
  button.addEventListener('click', () => shell && shell.invoke(command, {}).catch(() => {}));
  actions.append(button);
}
bar.append(brand, actions);

const main = document.createElement('main');
main.className = 'placeholder';
main.textContent = 'Zarvo Launcher';
root.append(bar, main);
)";

constexpr std::string_view kStyle = R"(html, body { margin: 0; height: 100%; background: transparent; }
body { font: 14px system-ui, sans-serif; color: #f2eeff; }
#root { height: 100%; display: flex; flex-direction: column; border-radius: 12px; overflow: hidden;
  background: rgba(24, 16, 44, 0.92); }
.titlebar { height: 40px; display: flex; align-items: center; justify-content: space-between;
  padding: 0 8px 0 16px; background: rgba(124, 58, 237, 0.35); user-select: none; }
.titlebar__brand { font-weight: 700; letter-spacing: 0.1em; }
.titlebar__actions { display: flex; gap: 4px; }
.titlebar__btn { width: 32px; height: 28px; border: 0; border-radius: 6px; background: transparent;
  color: inherit; font-size: 16px; }
.titlebar__btn:hover { background: rgba(255, 255, 255, 0.12); }
.titlebar__btn--close:hover { background: #e5484d; }
.placeholder { flex: 1; display: grid; place-items: center; font-size: 22px; opacity: 0.8; }
)";

}  // namespace

AssetTable placeholder_assets() {
  AssetTable table;
  table.get = [](std::string_view path) -> Result<std::optional<Asset>> {
    static const std::map<std::string_view, std::string_view> files = {
        {"/index.html", kIndexHtml},
        {"/assets/placeholder.js", kScript},
        {"/assets/placeholder.css", kStyle},
    };
    auto it = files.find(path);
    if (it == files.end()) return std::optional<Asset>();
    return std::optional<Asset>(Asset{std::string(it->second), std::string(content_type_for(path))});
  };
  return table;
}

}  // namespace zl::config
