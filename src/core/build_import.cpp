/*
 * Unpacks a ZIP archive into a build folder in two passes over its entries. The first writes
 * nothing: it adds up the declared sizes against the cap and gathers the names that give the
 * common top folder. The second creates the destination and writes the files, charging their real
 * bytes against the same cap.
 */
#include "core/build_import.hpp"

#include <fmt/format.h>

#include "core/unpack.hpp"
#include "platform/log.hpp"
#include "platform/zip.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

constexpr std::string_view kCannotOpen = "Не удалось открыть архив {}: {}";
constexpr std::string_view kSharedBytes =
    "Архив {} не импортирован: его файлы ссылаются на одни и те же данные ({}).";
constexpr std::string_view kTooLarge = "Архив {} не импортирован: распакованные файлы заняли бы больше {}.";

bool is_folder_entry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// "16 ГиБ", "512 МиБ", "700 байт": the cap as a player reads it.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  // The largest unit that divides the cap exactly is used, so nothing is rounded: 1,610,612,736
  // bytes is no whole number of GiB and reads "1536 МиБ".
  if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} ГиБ", bytes / kGiB);
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} МиБ", bytes / kMiB);
  return fmt::format("{} байт", bytes);
}

}  // namespace

Result<std::uint64_t> extract_build_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest,
                                        std::uint64_t max_written_bytes) {
  const std::string shown = utf8_lossy(zip_path.native());
  auto opened = zip::Archive::open_file(zip_path);
  if (!opened.ok()) {
    // Only an Io error is reworded to name the archive; other kinds reach the caller unchanged.
    if (opened.error().kind() != LauncherError::Kind::Io) return std::move(opened).error();
    return LauncherError::message(fmt::format(fmt::runtime(kCannotOpen), shown, opened.error().description()));
  }
  const zip::Archive& archive = *opened;
  const auto too_large = [&] {
    return LauncherError::message(fmt::format(fmt::runtime(kTooLarge), shown, size_text(max_written_bytes)));
  };

  // Both refusals come before the destination is made.
  if (Status apart = archive.check_entries_apart(); !apart.ok()) {
    if (apart.error().kind() != LauncherError::Kind::Archive) return std::move(apart).error();
    return LauncherError::message(fmt::format(fmt::runtime(kSharedBytes), shown, apart.error().description()));
  }
  std::vector<std::string> names;
  std::uint64_t declared = 0;
  for (const auto& entry : archive.entries()) {
    // An entry that cannot be opened adds neither name nor size here; the second pass returns its
    // error on reaching it.
    if (!archive.check_opens(entry).ok()) continue;
    names.push_back(entry.name);
    if (is_folder_entry(entry.name)) continue;
    // The sum stays within the cap, so this subtraction cannot wrap, while adding first could
    // overflow. With a cap of 100 and 70 declared, an entry of 40 is refused, as 40 > 30.
    if (entry.size > max_written_bytes - declared) return too_large();
    declared += entry.size;
  }
  const std::string top = common_top_folder(names).value_or("");

  ZL_TRY(UnpackFolder folder, UnpackFolder::create(dest));
  std::uint64_t written = 0;
  // The declared sizes are the archive's word; the bytes themselves are counted too.
  std::uint64_t budget = max_written_bytes;
  // One budget is shared by all entries, and comparing before subtracting keeps it from wrapping.
  const ByteSink spend = [&](std::string_view piece) -> Status {
    if (piece.size() > budget) return too_large();
    budget -= piece.size();
    return ok_status();
  };
  for (const auto& entry : archive.entries()) {
    ZL_CHECK(archive.check_opens(entry));
    if (is_folder_entry(entry.name)) continue;
    std::string_view relative = entry.name;
    if (!top.empty() && relative.starts_with(top)) relative.remove_prefix(top.size());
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
