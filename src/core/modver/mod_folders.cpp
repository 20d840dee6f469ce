#include "core/modver/mod_folders.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace zl::core::modver {

namespace fs = std::filesystem;

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool has_jar_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return equals_ascii_nocase(std::string_view(name).substr(dot + 1), "jar");
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

fs::path resolve_mods_dir(const fs::path& given) {
  // "…/Mods/" names the folder Mods: its parent is the one beside it.
  std::string text = given.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path build_dir(text);
  const fs::path last = build_dir.filename();
  if (equals_ascii_nocase(last.native(), "mods")) return build_dir;
  for (const fs::path& candidate : {build_dir / "mods", build_dir / "minecraft" / "mods", build_dir / ".minecraft" / "mods"}) {
    if (is_folder(candidate)) return candidate;
  }
  if (!list_jars(build_dir).empty()) return build_dir;
  return build_dir / "mods";
}

std::vector<fs::path> list_jars(const fs::path& folder) {
  std::vector<fs::path> jars;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return jars;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = folder / it->path().filename();
    std::error_code type_ec;
    if (!fs::is_regular_file(path, type_ec)) continue;
    if (has_jar_extension(it->path().filename().native())) jars.push_back(path);
  }
  std::sort(jars.begin(), jars.end());
  return jars;
}

}  // namespace zl::core::modver
