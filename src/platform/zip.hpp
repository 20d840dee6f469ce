// Reading ZIP archives (jars, build archives) from a file or from memory,
// over libzip. Entry names come decoded to UTF-8: a name flagged as UTF-8 is
// taken as it is; an unflagged one is taken as UTF-8 when it is valid UTF-8,
// else as code page 437. Every failure of the facility is an Archive error.
//
// An `Archive` is used from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace zl::zip {

// How an entry's name was stored.
enum class NameEncoding {
  Ascii,          // plain ASCII: the same in every encoding
  Utf8Flagged,    // marked as UTF-8 by the archive
  Utf8Unflagged,  // not marked, but valid UTF-8
  Cp437,          // not marked and not UTF-8: decoded from code page 437
};

struct Entry {
  std::uint64_t index = 0;
  std::string name;      // decoded, UTF-8
  std::string raw_name;  // the bytes as stored
  NameEncoding encoding = NameEncoding::Ascii;
  std::uint64_t size = 0;             // uncompressed, as the archive states it
  std::uint64_t compressed_size = 0;
  bool is_directory = false;  // the name ends with "/"
  bool is_link = false;       // a Unix symbolic link; its content is the link's target
  std::optional<std::uint32_t> unix_mode;  // when the entry was made on a Unix system
};

class Archive {
 public:
  // An Io error when the file cannot be opened, an Archive error when it is
  // not a readable ZIP archive.
  static Result<Archive> open_file(const std::filesystem::path& path);
  // The archive keeps its own copy of the bytes. `label` names it in errors.
  static Result<Archive> open_memory(std::string bytes, std::string label = "archive in memory");

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // Every entry in the archive's order.
  const std::vector<Entry>& entries() const;
  // The first entry with exactly this decoded name.
  const Entry* find(std::string_view name) const;
  // The first entry whose name is stored as exactly these bytes.
  const Entry* find_raw(std::string_view raw_name) const;

  // The first two entries (by index) whose bytes in the archive (local
  // header and data) overlap, or nothing when each entry's bytes are its
  // own. Entries that share bytes let a small archive unpack to any size. An
  // Archive error says what keeps the layout from being read.
  using SharedEntries = std::optional<std::pair<const Entry*, const Entry*>>;
  Result<SharedEntries> first_shared_entries() const;

  // Whether the entry's data can be opened (a known compression method, not
  // encrypted); nothing is read. An Archive error says why not.
  Status check_opens(const Entry& entry) const;

  // The whole content of one entry; one larger than `max_bytes` is refused
  // (outside data is never read into memory without a cap).
  Result<std::string> read(const Entry& entry, std::uint64_t max_bytes) const;
  // The content in pieces, for writing to disk; an error from `sink` stops
  // the read and is returned. The checksum is checked at the end.
  Status read_stream(const Entry& entry, const std::function<Status(std::string_view)>& sink) const;

 private:
  struct State;
  explicit Archive(std::unique_ptr<State> state);
  static Result<Archive> from_state(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zl::zip
