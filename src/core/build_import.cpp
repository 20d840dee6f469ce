#include "core/build_import.hpp"

#include <fmt/format.h>

#include "core/unpack.hpp"
#include "platform/log.hpp"
#include "platform/zip.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

constexpr std::string_view kCannotOpen = "Не удалось открыть архив {}: {}";

bool is_folder_entry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

}  // namespace

Result<std::uint64_t> extract_build_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest) {
  auto opened = zip::Archive::open_file(zip_path);
  if (!opened.ok()) {
    if (opened.error().kind() != LauncherError::Kind::Io) return std::move(opened).error();
    return LauncherError::message(
        fmt::format(fmt::runtime(kCannotOpen), utf8_lossy(zip_path.native()), opened.error().description()));
  }
  const zip::Archive& archive = *opened;

  std::vector<std::string> names;
  for (const auto& entry : archive.entries()) {
    if (archive.check_opens(entry).ok()) names.push_back(entry.name);
  }
  const std::string top = common_top_folder(names).value_or("");

  ZL_TRY(UnpackFolder folder, UnpackFolder::create(dest));
  std::uint64_t written = 0;
  for (const auto& entry : archive.entries()) {
    ZL_CHECK(archive.check_opens(entry));
    if (is_folder_entry(entry.name)) continue;
    std::string_view relative = entry.name;
    if (!top.empty() && relative.starts_with(top)) relative.remove_prefix(top.size());
    if (relative.empty()) continue;
    ZL_TRY(const Placement placed, folder.write_entry(relative, archive, entry));
    if (placed != Placement::Written) {
      log::get(kBuildsLogTarget)->warn("skipping unsafe zip entry: {}", entry.name);
      continue;
    }
    ++written;
  }
  return written;
}

}  // namespace zl::core
