/*
 * Builds ZIP bytes in memory in two ways. make_zip lets libzip write the archive and then patches
 * header bytes for what libzip won't produce, such as wrong checksums; make_jar and the entry
 * lists supply its input. RawZip writes the records by hand: adding an entry appends its local
 * block and notes a central record, and finish joins the blocks, the directory and the end record.
 */
#include "standin/zip_builder.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <stdexcept>

namespace zl::standin {

namespace {

// Pass a null archive once the handle is gone; the message then ends in "libzip" instead of the
// archive's own error text.
[[noreturn]] void fail(const std::string& what, zip_t* za) {
  throw std::runtime_error(what + ": " + (za ? zip_strerror(za) : "libzip"));
}

// Guessing lets libzip take bytes that are not valid UTF-8, such as a lone 0x82, which the UTF-8
// flag would make it refuse.
zip_flags_t name_flags(ZipEntry::Name stored) {
  return stored == ZipEntry::Name::Utf8Flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

// The bytes go through unsigned char because a plain char may be signed, and 0x82 would then turn
// negative and set the upper bits. The caller must make sure that at + 1 lies within the string.
std::uint16_t le16(const std::string& b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The upper half is widened before the shift so that it stays unsigned: 50 4B 01 02 gives 0x4B50 |
// 0x0201 << 16 = 0x02014B50.
std::uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16; }

// libzip marks every name that looks like UTF-8; old archivers did not, so
// clear the mark (general-purpose bit 11) in the local and central headers
// of the entries that ask for an unmarked name. Entries that ask for a
// broken checksum get their stored CRC-32 changed in both headers.
void patch_headers(std::string& zip, const std::vector<ZipEntry>& entries) {
  // The end record comes last, so the search runs from the back and is not misled by the same four
  // bytes inside an entry's content.
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("zip without an end record");
  // The end record holds the total entry count at offset 10 and the start of the central directory
  // at offset 16.
  const size_t count = le16(zip, end + 10);
  size_t at = le32(zip, end + 16);
  for (size_t i = 0; i < count; ++i) {
    if (zip.compare(at, 4, "PK\x01\x02", 4) != 0) throw std::runtime_error("zip central header");
    const size_t name_length = le16(zip, at + 28);
    const size_t local = le32(zip, at + 42);
    // Index i matches because make_zip adds the entries in order, one archive entry for each.
    if (i < entries.size() && entries[i].stored == ZipEntry::Name::Unflagged) {
      // The flags are a little-endian pair at offset 8 of the central header and 6 of the local
      // one, so bit 11 is bit 3 (0x08) of the second byte, at 9 and 7.
      zip[at + 9] = static_cast<char>(zip[at + 9] & ~0x08);
      zip[local + 7] = static_cast<char>(zip[local + 7] & ~0x08);
    }
    if (i < entries.size() && entries[i].broken_crc) {
      // XOR with a nonzero value changes the byte whatever it was, for example 0x11 to 0x4B.
      zip[at + 16] = static_cast<char>(zip[at + 16] ^ 0x5a);
      zip[local + 14] = static_cast<char>(zip[local + 14] ^ 0x5a);
    }
    // A central header is 46 fixed bytes followed by name, extra field and comment; a 20-byte name
    // with neither of the others moves on by 66.
    at += 46 + name_length + le16(zip, at + 30) + le16(zip, at + 32);
  }
}

// 1 January 2026, in the DOS date form of ZIP headers.
constexpr zip_uint16_t kFixedDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // The archive takes over the source only when opening succeeds, so on failure it must be freed
  // here.
  if (!za) {
    zip_source_free(buffer);
    throw std::runtime_error(std::string("zip open: ") + zip_error_strerror(&error));
  }
  zip_source_keep(buffer);  // read back after zip_close
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.kind == ZipEntry::Kind::Directory) {
      index = zip_dir_add(za, e.name.c_str(), name_flags(e.stored));
    } else {
      // The source reads from `entries`, which outlives zip_close below.
      zip_source_t* data = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
      if (!data) fail(e.name, za);
      index = zip_file_add(za, e.name.c_str(), data, name_flags(e.stored));
      // A source that was not accepted still belongs to the caller; an accepted one is freed by
      // the archive.
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) fail(e.name, za);
    const auto i = static_cast<zip_uint64_t>(index);
    if (e.kind == ZipEntry::Kind::Link) {
      // The Unix mode sits in the upper 16 bits of the attributes: S_IFLNK | 0777 is 0xA1FF,
      // stored as 0xA1FF0000. This is what marks the entry as a link.
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    } else if (e.kind == ZipEntry::Kind::File) {
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
    }
    // One fixed time for every entry: the same entries make the same bytes
    // whenever they are made, so digests taken from an earlier run still hold.
    zip_file_set_dostime(za, i, 0, kFixedDosDate, 0);
    if (!e.compress) zip_set_file_compression(za, i, ZIP_CM_STORE, 0);
    if (!e.password.empty() && zip_file_set_encryption(za, i, ZIP_EM_AES_256, e.password.c_str()) != 0) {
      fail(e.name, za);
    }
  }
  // libzip reads the contents and writes the archive here. A failed close leaves the archive open,
  // so it is discarded, after which it can't be asked for its error.
  if (zip_close(za) != 0) {
    zip_discard(za);
    fail("zip close", nullptr);
  }
  std::string out;
  if (zip_source_open(buffer) != 0) throw std::runtime_error("zip reopen");
  // Seeking to the end and asking for the position gives the size; the second seek goes back to
  // read from the start.
  zip_source_seek(buffer, 0, SEEK_END);
  out.resize(static_cast<size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  if (zip_source_read(buffer, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) {
    throw std::runtime_error("zip read back");
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  // Patching has to wait until now, because libzip writes the headers itself on closing.
  patch_headers(out, entries);
  return out;
}

// Names must be unique across all the parts: a second "META-INF/MANIFEST.MF" in `more` makes
// libzip refuse the entry and make_zip throw.
std::string make_jar(const std::string& fabric_mod_json, std::vector<ZipEntry> more,
                     const std::vector<NestedJar>& nested) {
  std::vector<ZipEntry> entries;
  entries.push_back(ZipEntry::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"));
  if (!fabric_mod_json.empty()) entries.push_back(ZipEntry::file("fabric.mod.json", fabric_mod_json));
  for (auto& e : more) entries.push_back(std::move(e));
  for (const auto& jar : nested) {
    ZipEntry e = ZipEntry::file(jar.path, jar.bytes);
    e.compress = false;  // jars inside jars are stored, as build tools do
    entries.push_back(std::move(e));
  }
  return make_zip(entries);
}

// The arguments are pasted in unescaped, so a quote in `id` or `version` would end the string
// early.
std::string fabric_json(const std::string& id, const std::string& version, const std::string& members) {
  std::string text = "{\"schemaVersion\": 1, \"id\": \"" + id + "\", \"version\": \"" + version + "\"";
  if (!members.empty()) text += ", " + members;
  return text + "}";
}

// The two copies of the library differ in content, so a test can tell which one was written.
std::vector<ZipEntry> plain_native_jar_entries() {
  return {
      ZipEntry::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"),
      ZipEntry::file("Meta-Inf/x", "mixed-case manifest folder\n"),
      ZipEntry::folder("linux/"),
      ZipEntry::file("liblwjgl.so", std::string(3000, 'L')),
      ZipEntry::file("linux/x64/org/lwjgl/liblwjgl.so", "nested native"),
      ZipEntry::file("excluded/a", "kept out by the exclude rule"),
  };
}

// The harmless entry stands last, so an extraction that stops at the first refusal would miss it.
std::vector<ZipEntry> hostile_native_jar_entries() {
  return {
      ZipEntry::file("../x", "climbs out"),
      ZipEntry::file("sub/../../up.so", "climbs through a folder"),
      ZipEntry::file("/abs.so", "absolute"),
      ZipEntry::file("\\\\server\\share.so", "absolute with backslashes"),
      ZipEntry::file("C:\\win.so", "drive letter"),
      ZipEntry::file("..\\back.so", "backslash climb"),
      ZipEntry::link("link.so", "/etc/passwd"),
      ZipEntry::link("rel-link.so", "../../outside"),
      ZipEntry::file("safe.so", "the one entry that is written"),
  };
}

// Content shows the expected path: "/abs/x" loses its leading slash, and "dir\file" becomes
// "dir/file".
std::vector<ZipEntry> hostile_build_archive_entries() {
  return {
      ZipEntry::file("../bad-up", "climbs out"),
      ZipEntry::file("a/../../bad-through", "climbs through a folder"),
      ZipEntry::file("C:\\bad-drive", "drive letter"),
      ZipEntry::file("~/bad-home", "home folder"),
      ZipEntry::file("..\\bad-back", "backslash climb"),
      ZipEntry::file("/abs/x", "abs/x"),
      ZipEntry::file("dir\\file", "dir/file"),
      ZipEntry::link("link-abs", "/etc/passwd"),
      ZipEntry::link("link-up", "../../outside"),
      ZipEntry::file("unflagged-\xc3\xbc.txt", "unflagged-\xc3\xbc.txt"),
      ZipEntry::file("caf\x82.txt", "caf\xc3\xa9.txt"),  // 0x82 is an e acute in code page 437
  };
}

namespace {

// Writes the lowest byte first, so 0x04034b50 in 4 bytes becomes 50 4B 03 04. Bits above `width`
// bytes are dropped.
void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// Works bit by bit without a table; 0u - (crc & 1) is all ones when the low bit is set and zero
// otherwise, so it switches the polynomial on or off. Empty data gives 0.
std::uint32_t RawZip::crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Only the uncompressed size follows `declared`; checksum and compressed size come from the real
// data. The header is 30 bytes, so a 5-byte name with 10 bytes of data makes a block of 45.
std::string RawZip::local_block(const std::string& name, std::string_view data, std::uint32_t declared) {
  std::string out;
  put(out, 0x04034b50, 4);
  put(out, 20, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2);
  put(out, crc32(data), 4), put(out, data.size(), 4), put(out, declared, 4);
  put(out, name.size(), 2), put(out, 0, 2);
  return out + name + std::string(data);
}

void RawZip::add_declaring(const std::string& name, std::string_view data, std::uint32_t declared) {
  // The offset must be taken before the block is appended: after a first block of 45 bytes, the
  // second entry gets 45.
  central.push_back({name, static_cast<std::uint32_t>(bytes.size()), crc32(data),
                     static_cast<std::uint32_t>(data.size()), declared});
  bytes += local_block(name, data, declared);
}

// Works on a copy of the blocks, so more entries can be added afterwards and the archive finished
// again.
std::string RawZip::finish() const {
  std::string out = bytes;
  const std::size_t directory = out.size();
  for (const Central& c : central) {
    put(out, 0x02014b50, 4);
    put(out, 20, 2), put(out, 20, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2);
    put(out, c.crc, 4), put(out, c.compressed, 4), put(out, c.uncompressed, 4);
    put(out, c.name.size(), 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 4);
    // The offset is written as listed, which lets two records share one block, as after
    // list_first_again.
    put(out, c.offset, 4);
    out += c.name;
  }
  const std::size_t size = out.size() - directory;
  put(out, 0x06054b50, 4);
  // The entry count appears twice, for this disk and for the whole archive, and is cut to 16 bits.
  put(out, 0, 2), put(out, 0, 2), put(out, central.size(), 2), put(out, central.size(), 2);
  put(out, size, 4), put(out, directory, 4), put(out, 0, 2);
  return out;
}

}  // namespace zl::standin
