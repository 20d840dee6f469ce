/*
 * Works out which bytes of a ZIP archive each entry occupies, and whether two entries claim the
 * same ones. The end record at the tail gives the place of the central directory, whose headers
 * are walked in order; each leads to a local header that fixes where the entry's data ends. The
 * resulting spans keep directory order, so a position in the list serves as the entry's index in
 * the overlap search. Offsets and lengths come from the archive and are checked against its size
 * before they are used for a read.
 */
#include "platform/zip_layout.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

namespace zl::zip {

namespace {

// Signatures as little-endian numbers: 0x06054b50 is stored as the bytes 50 4B 05 06.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kEnd64LocatorBytes = 20;
constexpr std::uint64_t kEnd64RecordBytes = 56;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kMaxCommentBytes = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// The central directory is read whole; libzip holds it in memory as well.
constexpr std::uint64_t kMaxDirectoryBytes = 512ull * 1024 * 1024;

// Reads a little-endian number of up to 8 bytes: 34 12 gives 0x1234. There is no bounds check, so
// the caller must make sure `at + width` lies within `bytes`. Each byte is widened before the
// shift, which can reach 56 bits.
std::uint64_t le(std::string_view bytes, size_t at, size_t width) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

LauncherError inconsistent(std::string_view what) { return LauncherError::archive(std::string(what)); }

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The end record nearest the end of the archive, widened by its zip64 record.
Result<Directory> read_directory_location(const ArchiveReader& read, std::uint64_t archive_size) {
  if (archive_size < kEndRecordBytes) return inconsistent("no end of central directory record");
  // A comment of up to 65535 bytes may follow the 22-byte record, so the record starts within the
  // last 65557 bytes.
  const std::uint64_t tail_size = std::min(archive_size, kEndRecordBytes + kMaxCommentBytes);
  const std::uint64_t tail_start = archive_size - tail_size;
  ZL_TRY(const std::string tail, read(tail_start, tail_size));
  // Counts down to 0 inclusive without wrapping the unsigned index: for a 22-byte archive `at`
  // starts at 1 and the body runs once, with 0.
  for (std::uint64_t at = tail_size - kEndRecordBytes + 1; at-- > 0;) {
    if (le(tail, at, 4) != kEndSignature) continue;
    Directory dir{le(tail, at + 10, 2), le(tail, at + 12, 4), le(tail, at + 16, 4)};
    const std::uint64_t record = tail_start + at;
    // All ones in a field means the value did not fit and stands in the zip64 record, whose
    // locator sits directly before this one.
    if (dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF) {
      if (record < kEnd64LocatorBytes) return inconsistent("no zip64 end of central directory locator");
      ZL_TRY(const std::string locator, read(record - kEnd64LocatorBytes, kEnd64LocatorBytes));
      if (le(locator, 0, 4) != kEnd64LocatorSignature) return inconsistent("no zip64 end of central directory locator");
      const std::uint64_t end64 = le(locator, 8, 8);
      // Subtracting after the first test avoids `end64 + 56`, which could wrap for a huge stored
      // value.
      if (end64 > archive_size || archive_size - end64 < kEnd64RecordBytes) {
        return inconsistent("the zip64 end of central directory record lies outside the archive");
      }
      ZL_TRY(const std::string wide, read(end64, kEnd64RecordBytes));
      if (le(wide, 0, 4) != kEnd64Signature) return inconsistent("no zip64 end of central directory record");
      dir = Directory{le(wide, 32, 8), le(wide, 40, 8), le(wide, 48, 8)};
    }
    if (dir.offset > archive_size || dir.size > archive_size - dir.offset) {
      return inconsistent("the central directory lies outside the archive");
    }
    return dir;
  }
  return inconsistent("no end of central directory record");
}

// The zip64 extra field of a central header replaces the fields that hold all ones.
void widen_from_zip64_extra(std::string_view extra, std::uint64_t& uncompressed, std::uint64_t& compressed,
                            std::uint64_t& offset) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto id = le(extra, at, 2);
    const size_t length = le(extra, at + 2, 2);
    if (at + 4 + length > extra.size()) return;
    if (id == kZip64ExtraId) {
      size_t field = at + 4;
      const size_t end = field + length;
      // The extra field holds only the values that were all ones, in this fixed order. With both
      // sizes all ones and an offset of 100, it supplies 16 bytes and the offset stays 100.
      // Another order would assign values to the wrong fields.
      for (std::uint64_t* value : {&uncompressed, &compressed, &offset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (field + 8 > end) return;
        *value = le(extra, field, 8);
        field += 8;
      }
      return;
    }
    at += 4 + length;
  }
}

}  // namespace

// Walks the central directory and reads one local header per entry. Any inconsistency fails the
// whole call, so a returned list is complete.
Result<std::vector<EntrySpan>> entry_spans(const ArchiveReader& read, std::uint64_t archive_size) {
  ZL_TRY(const Directory dir, read_directory_location(read, archive_size));
  if (dir.size > kMaxDirectoryBytes) return inconsistent("the central directory is too large");
  ZL_TRY(const std::string central, read(dir.offset, dir.size));
  std::vector<EntrySpan> spans;
  size_t at = 0;
  // Stops at the first bytes that are not a full central header; the count check after the loop
  // tells a proper end from a premature one.
  while (at + kCentralHeaderBytes <= central.size() && le(central, at, 4) == kCentralSignature) {
    std::uint64_t compressed = le(central, at + 20, 4);
    std::uint64_t uncompressed = le(central, at + 24, 4);
    const size_t name_length = le(central, at + 28, 2);
    const size_t extra_length = le(central, at + 30, 2);
    const size_t comment_length = le(central, at + 32, 2);
    std::uint64_t offset = le(central, at + 42, 4);
    const size_t next = at + kCentralHeaderBytes + name_length + extra_length + comment_length;
    if (next > central.size()) return inconsistent("a central directory entry is cut off");
    // Must come before the checks below, since until then a zip64 entry's offset and compressed
    // size may be mere all-ones markers.
    widen_from_zip64_extra(std::string_view(central).substr(at + kCentralHeaderBytes + name_length, extra_length),
                           uncompressed, compressed, offset);
    if (offset > archive_size || archive_size - offset < kLocalHeaderBytes) {
      return inconsistent("a local header lies outside the archive");
    }
    ZL_TRY(const std::string local, read(offset, kLocalHeaderBytes));
    if (le(local, 0, 4) != kLocalSignature) return inconsistent("an entry has no local header");
    // The name and extra lengths are taken from the local header, as they may differ from the
    // central ones. With a name of 8, no extra field and 100 bytes of data at offset 0, the header
    // takes 38 and the span is 0 to 138.
    const std::uint64_t header = kLocalHeaderBytes + le(local, 26, 2) + le(local, 28, 2);
    // Subtracting step by step keeps a huge compressed size from wrapping the sum; the first test
    // keeps the second from going below zero.
    if (archive_size - offset < header || archive_size - offset - header < compressed) {
      return inconsistent("an entry's data lies outside the archive");
    }
    spans.push_back({offset, offset + header + compressed});
    at = next;
  }
  if (spans.size() != dir.entries) return inconsistent("the central directory does not hold the entries it counts");
  return spans;
}

// Sorts indices by where their spans begin, then compares each with the furthest end so far. Spans
// 0-50, 80-120 and 40-80 are visited as 0, 2, 1; entry 2 begins at 40, before 50, so the result is
// 0 and 2. An empty list gives nothing.
std::optional<Overlap> first_overlap(const std::vector<EntrySpan>& spans) {
  std::vector<std::uint64_t> order(spans.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
    return spans[a].begin < spans[b].begin;
  });
  std::optional<std::uint64_t> reaching;  // the entry so far that reaches furthest
  for (const std::uint64_t index : order) {
    // Ends are exclusive, so a span that begins exactly where another ends does not overlap it.
    if (reaching && spans[index].begin < spans[*reaching].end) {
      // Sorting by position can put the higher index first, so the pair is put back in index
      // order.
      return Overlap{std::min(*reaching, index), std::max(*reaching, index)};
    }
    if (!reaching || spans[index].end > spans[*reaching].end) reaching = index;
  }
  return std::nullopt;
}

}  // namespace zl::zip
