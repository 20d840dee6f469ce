/*
 * Guards archive imports against unpacking to too much data. Entries that share archive bytes are
 * refused outright, and ImportBudget then holds both the declared and the actual sizes to one cap.
 * The two totals are kept separately, so a file is not charged twice.
 */
#include "core/modver/import_limits.hpp"

#include <fmt/format.h>

namespace zl::core {

namespace {

constexpr std::string_view kSharedBytes =
    "Архив {} не импортирован: файлы «{}» и «{}» в нём ссылаются на одни и те же данные.";
constexpr std::string_view kTooLarge = "Архив {} не импортирован: распакованные файлы заняли бы больше {}.";

// "16 ГиБ", "512 МиБ", "700 байт": the cap as a player reads it.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kGiB = 1024 * kMiB;
  // Only exact multiples use the larger unit, so 1.5 GiB is shown as 1536 MiB and nothing is
  // rounded.
  if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} ГиБ", bytes / kGiB);
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} МиБ", bytes / kMiB);
  return fmt::format("{} байт", bytes);
}

}  // namespace

Status check_import_entries_apart(const zip::Archive& archive, std::string_view shown) {
  ZL_TRY(const zip::Archive::SharedEntries shared, archive.first_shared_entries());
  if (!shared) return ok_status();
  return LauncherError::message(
      fmt::format(fmt::runtime(kSharedBytes), shown, shared->first->name, shared->second->name));
}

LauncherError ImportBudget::too_large() const {
  return LauncherError::message(fmt::format(fmt::runtime(kTooLarge), shown_, size_text(cap_)));
}

Status ImportBudget::declare(std::uint64_t size) {
  // Subtracting cannot wrap because declared_ never exceeds cap_, whereas declared_ + size could
  // overflow. With cap 100 and 90 declared, 10 passes and 11 is refused.
  if (size > cap_ - declared_) return too_large();
  declared_ += size;
  return ok_status();
}

Status ImportBudget::spend(std::string_view piece) {
  if (piece.size() > cap_ - written_) return too_large();
  written_ += piece.size();
  return ok_status();
}

}  // namespace zl::core
