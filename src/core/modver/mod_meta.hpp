// What one mod jar says about itself: the loader it is written for and, for
// a Fabric mod, its id, version, provided ids, dependencies, incompatibilities
// and the Fabric mods it carries inside. Only the metadata entries are read;
// nested jars are opened in memory, never unpacked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/zip.hpp"

namespace zl::core::modver {

// Caps on what a jar may make us hold in memory.
inline constexpr std::uint64_t kMaxMetadataBytes = 4ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxNestedJarBytes = 64ull * 1024 * 1024;
// Jars inside jars are followed this many levels below the jar file.
inline constexpr int kMaxNestingDepth = 3;
// One jar file's nested jars together, at every level: a jar whose "jars"
// name the same entry over and over would otherwise be read without end.
// The bytes count each nested jar and its metadata.
inline constexpr std::uint64_t kMaxNestedJarsPerFile = 256;
inline constexpr std::uint64_t kMaxNestedBytesPerFile = 256ull * 1024 * 1024;

enum class ModKind { Fabric, Quilt, Forge, NoMetadata };

struct ModDependency {
  std::string id;
  std::vector<std::string> requirements;
};

struct NestedMod {
  std::string id;
  std::string version;
};

struct ModMeta {
  ModKind kind = ModKind::NoMetadata;
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> provides;
  std::vector<ModDependency> depends;  // ascending id
  std::vector<ModDependency> breaks;   // ascending id
  std::vector<NestedMod> nested;       // depth first, in "jars" order
};

// Reads a jar file. Fails when the file cannot be opened, is not a ZIP
// archive, or holds a "fabric.mod.json" that is larger than kMaxMetadataBytes
// or not JSON even after its comment lines are blanked: the jar is then unreadable.
Result<ModMeta> read_mod_meta(const std::filesystem::path& jar);
// The same for a jar held in memory at `depth` (1 to 3) below the jar file.
Result<ModMeta> read_mod_meta(const zip::Archive& archive, int depth);

// The whole content of the first entry stored under exactly `name`, or
// nothing when there is none, it is larger than `max_bytes`, or it cannot be
// read to its end (unknown method, damaged data, bad checksum, encryption).
std::optional<std::string> read_jar_entry(const zip::Archive& archive, std::string_view name,
                                          std::uint64_t max_bytes = kMaxMetadataBytes);

// The text with every line that starts (after white space) with "//" blanked.
std::string strip_comment_lines(std::string_view text);

}  // namespace zl::core::modver
