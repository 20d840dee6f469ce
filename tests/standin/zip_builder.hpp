// ZIP archives made by tests (jars, native jars, build archives), written in
// memory with libzip. Entries can be folders, Unix symbolic links, and names
// stored in any of the encodings readers meet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zl::standin {

struct ZipEntry {
  enum class Kind { File, Directory, Link };
  // How the name is stored: marked as UTF-8; unmarked (the bytes as given,
  // which may be UTF-8 or code page 437).
  enum class Name { Utf8Flag, Unflagged };

  std::string name;
  std::string content;  // a link's content is its target
  Kind kind = Kind::File;
  Name stored = Name::Unflagged;
  bool compress = true;
  bool broken_crc = false;  // the stored checksum does not match the content
  std::string password;     // when not empty: encrypted (AES-256) with it

  static ZipEntry file(std::string name, std::string content) {
    ZipEntry e;
    e.name = std::move(name);
    e.content = std::move(content);
    return e;
  }
  static ZipEntry folder(std::string name) {
    ZipEntry e;
    e.name = std::move(name);
    e.kind = Kind::Directory;
    return e;
  }
  static ZipEntry link(std::string name, std::string target) {
    ZipEntry e = file(std::move(name), std::move(target));
    e.kind = Kind::Link;
    return e;
  }
};

// Hand-made ZIP bytes with stored entries, for layouts no archiver writes:
// central entries may point anywhere and declare any size.
struct RawZip {
  struct Central {
    std::string name;
    std::uint32_t offset, crc, compressed, uncompressed;
  };
  std::string bytes;  // the local blocks so far
  std::vector<Central> central;

  static std::uint32_t crc32(std::string_view data);
  // A local header with its name and data, as it would stand at some offset.
  static std::string local_block(const std::string& name, std::string_view data, std::uint32_t declared);
  // Appends an entry's block and lists it, declaring its true size or another.
  void add(const std::string& name, std::string_view data) { add_declaring(name, data, data.size()); }
  void add_declaring(const std::string& name, std::string_view data, std::uint32_t declared);
  // Lists the first entry's stored bytes once more, under `name`.
  void list_first_again(const std::string& name) {
    central.push_back(central.front());
    central.back().name = name;
  }
  // The archive: the blocks, the central directory as listed, the end record.
  std::string finish() const;
};

// The archive's bytes. Throws when libzip refuses an entry.
std::string make_zip(const std::vector<ZipEntry>& entries);

// A mod jar: "fabric.mod.json" with the given text (none when empty), then
// `more` entries, then each nested jar stored under its path (list those
// paths in the metadata's "jars" member to have them read).
struct NestedJar {
  std::string path;   // e.g. "META-INF/jars/lib.jar"
  std::string bytes;  // another make_jar
};
std::string make_jar(const std::string& fabric_mod_json, std::vector<ZipEntry> more = {},
                     const std::vector<NestedJar>& nested = {});

// A fabric.mod.json with the id and version, and `members` (JSON text
// without braces, e.g. "\"depends\": {\"a\": \">=1\"}") after them.
std::string fabric_json(const std::string& id, const std::string& version, const std::string& members = "");

// A native jar as old game versions ship them: one library at the top, the
// same one in a platform folder, a manifest, a folder entry, and an entry
// under "excluded/" for an exclude rule.
std::vector<ZipEntry> plain_native_jar_entries();

// Entries no extraction may write: a climb out ("../x"), absolute paths, a
// drive letter, backslash climbs, a climb through a folder, and symbolic
// links (to an outside file and to a relative climb).
std::vector<ZipEntry> hostile_native_jar_entries();

// A build archive that tries every way out of its destination: climbs
// ("../x", "a/../../x"), a drive letter, a home folder, a rooted name, links
// (to an absolute and to a climbing target), beside names an unpacker must
// write: backslash separators, unflagged UTF-8 and code page 437 names.
// Entries that must be skipped have names starting with "bad" after their
// climb; every other file's content is its expected relative path (a
// link's content is its target).
std::vector<ZipEntry> hostile_build_archive_entries();

}  // namespace zl::standin
