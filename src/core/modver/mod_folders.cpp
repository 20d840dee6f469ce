/*
 * Works out which folder holds a build's mods and lists the jars lying directly in it. The choice
 * goes by folder names first and falls back on the jar listing only when no candidate folder
 * exists. Listing is split in two: one function owns the directory stream and turns each read into
 * a name, an empty name or the end, while the other filters and sorts the names it is handed.
 */
#include "core/modver/mod_folders.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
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
  // A dot at position 0 marks a hidden file, not an extension: ".jar" is refused, "a.b.JAR"
  // passes.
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
  // Trailing slashes had to go first, since filename() of "/x/mods/" is empty. A lone "/" stays.
  const fs::path build_dir(text);
  const fs::path last = build_dir.filename();
  if (equals_ascii_nocase(last.native(), "mods")) return build_dir;
  for (const fs::path& candidate : {build_dir / "mods", build_dir / "minecraft" / "mods", build_dir / ".minecraft" / "mods"}) {
    if (is_folder(candidate)) return candidate;
  }
  if (!list_jars(build_dir).empty()) return build_dir;
  return build_dir / "mods";
}

std::vector<fs::path> jars_among(const fs::path& folder, const NextEntry& next) {
  std::vector<fs::path> jars;
  int unreadable_in_a_row = 0;
  while (const auto name = next()) {
    if (name->empty()) {
      if (++unreadable_in_a_row >= kMaxUnreadableEntriesInARow) break;
      continue;
    }
    unreadable_in_a_row = 0;
    if (*name == "." || *name == "..") continue;
    const fs::path path = folder / *name;
    std::error_code type_ec;
    // With an error code this gives false for a dangling link instead of throwing.
    if (!fs::is_regular_file(path, type_ec)) continue;
    if (has_jar_extension(*name)) jars.push_back(path);
  }
  std::sort(jars.begin(), jars.end());
  return jars;
}

std::vector<fs::path> list_jars(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  // An entry the system cannot read (an I/O error, a damaged folder block)
  // is skipped: the next read goes on past it.
  auto jars = jars_among(folder, [dir]() -> std::optional<std::string> {
    // readdir() returns null both at the end and on an error, so only errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry) return std::string(entry->d_name);
    if (errno != 0) return std::string();
    return std::nullopt;
  });
  ::closedir(dir);
  return jars;
}

}  // namespace zl::core::modver
