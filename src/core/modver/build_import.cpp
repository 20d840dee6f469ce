/*
 * Unpacks a ZIP archive into a destination folder in two passes. The first only inspects the
 * entries: it collects names to find a shared top folder and charges the declared sizes to the
 * budget. The second writes the files, with each decompressed piece charged to the same budget
 * through a callback. A failure in the second pass returns at once without undoing earlier files.
 */
#include "core/modver/build_import.hpp"

#include <fmt/format.h>

#include "core/modver/import_limits.hpp"
#include "core/unpack.hpp"
#include "platform/log.hpp"
#include "platform/zip.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

constexpr std::string_view kCannotOpen = "Не удалось открыть архив {}: {}";

bool is_folder_entry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

}  // namespace

Result<std::uint64_t> extract_build_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                                        std::uint64_t max_written_bytes) {
  const std::string shown = utf8_lossy(zip_path.native());
  auto opened = zip::Archive::open_file(zip_path);
  if (!opened.ok()) {
    // Only I/O errors are reworded to name the archive; other kinds pass through unchanged, so
    // callers can still tell them apart.
    if (opened.error().kind() != LauncherError::Kind::Io) return std::move(opened).error();
    return LauncherError::message(fmt::format(fmt::runtime(kCannotOpen), shown, opened.error().description()));
  }
  const zip::Archive& archive = *opened;

  // Both refusals come before the destination is made.
  ZL_CHECK(check_import_entries_apart(archive, shown));
  ImportBudget budget(shown, max_written_bytes);
  std::vector<std::string> names;
  for (const auto& entry : archive.entries()) {
    // An entry that cannot be opened is left out of the planning here; the second pass returns its
    // error.
    if (!archive.check_opens(entry).ok()) continue;
    names.push_back(entry.name);
    if (!is_folder_entry(entry.name)) ZL_CHECK(budget.declare(entry.size));
  }
  const std::string top = common_top_folder(names).value_or("");

  ZL_TRY(UnpackFolder folder, UnpackFolder::create(dest));
  std::uint64_t written = 0;
  // The declared sizes are the archive's word; the bytes themselves are counted too.
  const ByteSink spend = [&budget](std::string_view piece) { return budget.spend(piece); };
  for (const auto& entry : archive.entries()) {
    ZL_CHECK(archive.check_opens(entry));
    // Folder entries are not written themselves, though their names did count towards the common
    // top folder.
    if (is_folder_entry(entry.name)) continue;
    std::string_view relative = entry.name;
    if (!top.empty() && relative.starts_with(top)) relative.remove_prefix(top.size());
    // Nothing is left when the name was just the top folder, so there is no file to write.
    if (relative.empty()) continue;
    ZL_TRY(const Placement placed, folder.write_entry(relative, archive, entry, spend));
    if (placed != Placement::Written) {
      log::get(kBuildsLogTarget)->warn("skipping unsafe zip entry: {}", entry.name);
      continue;
    }
    ++written;
  }
  return written;
}

}  // namespace zl::core
