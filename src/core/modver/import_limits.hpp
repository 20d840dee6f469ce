// The limits of one archive import (a build archive, a preset archive): an
// archive made to unpack to far more than its size is refused, with a
// message naming it, before or while its files are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/zip.hpp"

namespace zl::core {

// What one import may write.
inline constexpr std::uint64_t kMaxImportBytes = 16ull * 1024 * 1024 * 1024;

// Refuses an archive whose entries share bytes (one stream listed under many
// names, or entries nested in each other's data) with a message naming it
// (`shown`) and the two entries; an Archive error when its layout cannot be read.
Status check_import_entries_apart(const zip::Archive& archive, std::string_view shown);

// The bytes one import may still write: first by the archive's word (the
// sizes its entries declare), then by the bytes themselves as they arrive.
class ImportBudget {
 public:
  ImportBudget(std::string shown, std::uint64_t cap) : shown_(std::move(shown)), cap_(cap) {}

  // Before writing: one entry's declared size.
  Status declare(std::uint64_t size);
  // While writing: one piece of decompressed data.
  Status spend(std::string_view piece);

 private:
  LauncherError too_large() const;
  std::string shown_;
  std::uint64_t cap_;
  std::uint64_t declared_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace zl::core
