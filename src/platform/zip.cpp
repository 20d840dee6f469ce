/*
 * Opens a ZIP archive through libzip and lists its entries once, decoding each name and noting
 * sizes and Unix mode. Opening from a file or from memory builds a State, whose entry list is then
 * filled before the Archive exists; lookups scan that list in order. Content is fetched by an
 * entry's index, so an Entry must come from the same archive it is read from. The check for shared
 * bytes goes past the libzip handle and reads the raw archive itself.
 */
#include "platform/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/zip_layout.hpp"
#include "text.hpp"

namespace zl::zip {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) { return utf8_lossy(text) == text; }

// The message belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// Everything an open archive owns. It stays at one heap address while the Archive around it moves,
// so libzip's pointer into `bytes` and the pointers handed out into `entries` survive a move.
struct Archive::State {
  std::string label;
  std::string bytes;  // the archive itself when it lives in memory
  int fd = -1;        // the archive file, for reading its layout; -1 in memory
  std::uint64_t file_size = 0;
  zip_t* handle = nullptr;
  std::vector<Entry> entries;

  // The body runs before the members are destroyed, so the handle is gone before the `bytes` it
  // may read from.
  ~State() {
    if (handle) zip_discard(handle);  // read-only: nothing to write back
    if (fd >= 0) ::close(fd);
  }
  LauncherError error(std::string_view what) const {
    return LauncherError::archive(fmt::format("{}: {}", label, what));
  }
  LauncherError handle_error() const { return error(zip_strerror(handle)); }
};

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here because the header only declares State, and
// unique_ptr needs the complete type to delete it.
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK a FIFO in the archive's place would hold the open forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LauncherError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LauncherError::io("not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto state = std::make_unique<State>();
  state->label = utf8_lossy(path.native());
  state->file_size = static_cast<std::uint64_t>(st.st_size);
  // libzip takes over `fd`, so the layout reads need a descriptor that State closes itself. Both
  // share one file offset, which pread leaves untouched.
  state->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (state->fd < 0) {
    // close may overwrite errno, so it is saved first.
    const int err = errno;
    ::close(fd);
    return LauncherError::from_errno(err);
  }
  int code = 0;
  // zip_fdopen reads through a copy of the descriptor and closes ours only on success.
  state->handle = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!state->handle) {
    ::close(fd);
    return state->error(zip_error_text(code));
  }
  return from_state(std::move(state));
}

Result<Archive> Archive::open_memory(std::string bytes, std::string label) {
  auto state = std::make_unique<State>();
  state->label = std::move(label);
  // The bytes must reach their final place before the source is made: the 0 passed below for freep
  // means libzip borrows the buffer and neither copies nor frees it.
  state->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error);
  if (source) {
    state->handle = zip_open_from_source(source, ZIP_RDONLY, &error);
    // The archive takes over the source only when opening succeeds; after a failure it is still
    // ours to free.
    if (!state->handle) zip_source_free(source);
  }
  if (!state->handle) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return state->error(text);
  }
  zip_error_fini(&error);
  return from_state(std::move(state));
}

// Fills the entry list in libzip's index order, so an entry's position in the list equals its
// `index`. One unreadable name or stat fails the whole open. On failure the State goes out of
// scope and closes everything.
Result<Archive> Archive::from_state(std::unique_ptr<State> state) {
  zip_t* za = state->handle;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return state->handle_error();
  state->entries.reserve(static_cast<size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    // The strict form converts every name the archive does not mark as
    // UTF-8 from code page 437, so it equals the raw bytes exactly when the
    // name is ASCII or marked.
    const char* strict = zip_get_name(za, i, ZIP_FL_ENC_STRICT);
    if (!raw || !strict) return state->handle_error();
    Entry entry;
    entry.index = i;
    entry.raw_name = raw;
    // The order of the tests matters. An unmarked "é" stored as C3 A9 differs from its strict form
    // but is valid UTF-8, so it is kept as Utf8Unflagged. A lone 82 is not valid UTF-8, so it
    // becomes Cp437 and takes the strict form, again "é".
    if (is_ascii(entry.raw_name)) {
      entry.encoding = NameEncoding::Ascii;
      entry.name = entry.raw_name;
    } else if (entry.raw_name == strict) {
      entry.encoding = NameEncoding::Utf8Flagged;
      entry.name = entry.raw_name;
    } else if (is_valid_utf8(entry.raw_name)) {
      entry.encoding = NameEncoding::Utf8Unflagged;
      entry.name = entry.raw_name;
    } else {
      entry.encoding = NameEncoding::Cp437;
      entry.name = strict;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) return state->handle_error();
    // A size libzip does not know stays 0, so a 0 here does not prove the entry empty.
    if (st.valid & ZIP_STAT_SIZE) entry.size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) entry.compressed_size = st.comp_size;
    entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      // For Unix entries the upper 16 bits hold st_mode: 0xA1FF0000 gives 0xA1FF, a symbolic link
      // with permissions 0777.
      const std::uint32_t mode = attributes >> 16;
      entry.unix_mode = mode;
      entry.is_link = S_ISLNK(mode);
    }
    state->entries.push_back(std::move(entry));
  }
  return Archive(std::move(state));
}

const std::vector<Entry>& Archive::entries() const { return state_->entries; }

const Entry* Archive::find(std::string_view name) const {
  for (const auto& e : state_->entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const Entry* Archive::find_raw(std::string_view raw_name) const {
  for (const auto& e : state_->entries) {
    if (e.raw_name == raw_name) return &e;
  }
  return nullptr;
}

// Gives entry_spans a reader over the memory or the file, then maps the overlapping pair of
// indices back to entries. The returned pointers last as long as the State does.
Result<Archive::SharedEntries> Archive::first_shared_entries() const {
  const State& s = *state_;
  const bool in_memory = s.fd < 0;
  const std::uint64_t size = in_memory ? s.bytes.size() : s.file_size;
  const ArchiveReader reader = [&s, in_memory](std::uint64_t offset, std::uint64_t length) -> Result<std::string> {
    if (in_memory) {
      // Comparing against the remaining size avoids `offset + length`, which could wrap round.
      if (offset > s.bytes.size() || length > s.bytes.size() - offset) return s.error("read past the end");
      return s.bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    }
    std::string out(static_cast<size_t>(length), '\0');
    size_t done = 0;
    // pread may return less than asked, so it is repeated until the block is full; reaching the
    // end early is an error.
    while (done < out.size()) {
      const ssize_t n = ::pread(s.fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LauncherError::from_errno(errno);
      if (n == 0) return s.error("read past the end");
      done += static_cast<size_t>(n);
    }
    return out;
  };
  auto spans = entry_spans(reader, size);
  if (!spans.ok()) {
    // Read failures keep their own kind; only layout errors get the archive's label put in front.
    if (spans.error().kind() != LauncherError::Kind::Archive) return std::move(spans).error();
    return s.error(spans.error().description());
  }
  // The overlap's indices are used on `s.entries` below, so both lists must have the same length.
  if (spans->size() != s.entries.size()) return s.error("the central directory does not hold the entries it counts");
  const auto overlap = first_overlap(*spans);
  if (!overlap) return SharedEntries{};
  return SharedEntries{std::pair(&s.entries[overlap->first], &s.entries[overlap->second])};
}

Status Archive::check_opens(const Entry& entry) const {
  zip_file_t* file = zip_fopen_index(state_->handle, entry.index, 0);
  if (!file) return state_->error(fmt::format("{}: {}", entry.name, zip_strerror(state_->handle)));
  zip_fclose(file);
  return ok_status();
}

// Feeds the sink blocks of at most 64 KiB. Each view points into one reused buffer and holds only
// during that call. The sink gets data before the checksum is known, so after an error the caller
// must discard what was already delivered.
Status Archive::read_stream(const Entry& entry, const std::function<Status(std::string_view)>& sink) const {
  zip_file_t* file = zip_fopen_index(state_->handle, entry.index, 0);
  if (!file) return state_->error(fmt::format("{}: {}", entry.name, zip_strerror(state_->handle)));
  std::string buffer(kReadBlock, '\0');
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      // The message is taken from `file`, so it has to be built before the file is closed.
      LauncherError error = state_->error(fmt::format("{}: {}", entry.name, zip_file_strerror(file)));
      zip_fclose(file);
      return error;
    }
    if (n == 0) break;
    Status fed = sink(std::string_view(buffer.data(), static_cast<size_t>(n)));
    if (!fed.ok()) {
      zip_fclose(file);
      return fed;
    }
  }
  // Closing reports a checksum mismatch found at the end of the data.
  const int closed = zip_fclose(file);
  if (closed != 0) return state_->error(fmt::format("{}: {}", entry.name, zip_error_text(closed)));
  return ok_status();
}

Result<std::string> Archive::read(const Entry& entry, std::uint64_t max_bytes) const {
  auto too_large = [&] {
    return state_->error(fmt::format("{} is larger than the {} bytes allowed", entry.name, max_bytes));
  };
  // Refuses early on the stated size, which also bounds the reserve below by `max_bytes`.
  if (entry.size > max_bytes) return too_large();
  std::string content;
  content.reserve(static_cast<size_t>(entry.size));
  // The stated size is the archive's word; the cap holds whatever it says.
  ZL_CHECK(read_stream(entry, [&](std::string_view piece) -> Status {
    // Tested before appending, so the content never exceeds the cap. With 100000 allowed, a first
    // piece of 65536 fits; a second of the same size would make 131072 and ends the read.
    if (content.size() + piece.size() > max_bytes) return too_large();
    content.append(piece);
    return ok_status();
  }));
  return content;
}

}  // namespace zl::zip
