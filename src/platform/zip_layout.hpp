// Where the entries of a ZIP archive lie in its bytes, read from the central
// directory and each local header. libzip does not say, and an archive whose
// entries share bytes (one stored stream listed many times, or each entry's
// data holding the next entry) unpacks to far more than its size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.hpp"

namespace zl::zip {

// The bytes one entry occupies: its local header, name, extra field and data.
struct EntrySpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // exclusive
};

// Reads exactly `length` bytes at `offset` of the archive, or fails.
using ArchiveReader = std::function<Result<std::string>(std::uint64_t offset, std::uint64_t length)>;

// The span of every entry in central-directory order (libzip's index order).
// An Archive error names what is inconsistent: no end record, a directory or
// header outside the archive, a missing signature.
Result<std::vector<EntrySpan>> entry_spans(const ArchiveReader& read, std::uint64_t archive_size);

// The first pair of entries (by index) whose spans overlap, if any.
struct Overlap {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};
std::optional<Overlap> first_overlap(const std::vector<EntrySpan>& spans);

}  // namespace zl::zip
