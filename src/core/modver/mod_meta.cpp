/*
 * Reads a mod jar's metadata and collects the Fabric mods nested in it. The reader looks for the
 * Fabric entry first and settles for naming the loader when there is none; otherwise it parses the
 * JSON, fills the fields and hands the "jars" list to a helper, which opens each nested jar in
 * memory and calls the reader again one level deeper. One budget travels by reference through that
 * whole recursion. An error at the top reaches the caller, while one in a nested jar only drops
 * that jar.
 */
#include "core/modver/mod_meta.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "text.hpp"

namespace zl::core::modver {

namespace {

// What is left for nested jars, shared by all levels and siblings below one starting jar. Amounts
// are not given back when a nested jar turns out useless, so the total work stays bounded.
struct NestedBudget {
  std::uint64_t jars = kMaxNestedJarsPerFile;
  std::uint64_t bytes = kMaxNestedBytesPerFile;
};

Result<ModMeta> read_meta(const zip::Archive& archive, int depth, NestedBudget& budget);

constexpr std::string_view kFabricEntry = "fabric.mod.json";
constexpr std::string_view kQuiltEntry = "quilt.mod.json";
constexpr std::string_view kForgeEntry = "META-INF/mods.toml";
constexpr std::string_view kNeoForgeEntry = "META-INF/neoforge.mods.toml";

bool entry_opens(const zip::Archive& archive, std::string_view name) {
  const zip::Entry* entry = archive.find_raw(name);
  return entry && archive.check_opens(*entry).ok();
}

// A member of the wrong type counts as missing: "version": 3 gives the fallback, not "3".
std::string string_or(const nlohmann::json& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::vector<std::string> strings_of(const nlohmann::json& array) {
  std::vector<std::string> out;
  for (const auto& element : array) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// nlohmann::json keeps object members in ascending byte order of their keys.
std::vector<ModDependency> dependencies_of(const nlohmann::json& object, const char* key) {
  std::vector<ModDependency> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return out;
  for (const auto& [id, value] : it->items()) {
    ModDependency dependency{id, {}};
    // A string gives one alternative and an array gives its strings, so {"a": ">=1", "b": ["1.x",
    // "2.x"]} yields one for a and two for b. Any other value, such as a number or an object,
    // becomes "*", which keeps the dependency but accepts every readable version.
    if (value.is_string()) dependency.requirements.push_back(value.get<std::string>());
    else if (value.is_array()) dependency.requirements = strings_of(value);
    else dependency.requirements.push_back("*");
    out.push_back(std::move(dependency));
  }
  return out;
}

void add_nested(const zip::Archive& archive, const nlohmann::json& object, int depth, NestedBudget& budget,
                ModMeta& meta) {
  // The starting file is depth 0, so with a limit of 3 jars are opened from depths 0, 1 and 2. A
  // jar at depth 3 still has its own metadata read, but its "jars" list is ignored.
  if (depth >= kMaxNestingDepth) return;
  auto jars = object.find("jars");
  if (jars == object.end() || !jars->is_array()) return;
  for (const auto& element : *jars) {
    if (!element.is_object()) continue;
    auto file = element.find("file");
    if (file == element.end() || !file->is_string()) continue;
    if (budget.jars == 0 || budget.bytes == 0) return;  // the rest is left out, as unreadable ones are
    // Charged before the read, so a name that is missing or damaged uses up a place too, and a
    // list of bad names cannot run on past the count.
    --budget.jars;
    const std::string path = file->get<std::string>();
    // The cap never exceeds the bytes left, so the unsigned subtraction below cannot wrap. With 10
    // MiB left, a 20 MiB jar is skipped although it is under the limit for a single jar.
    auto bytes = read_jar_entry(archive, path, std::min(kMaxNestedJarBytes, budget.bytes));
    if (!bytes) continue;
    budget.bytes -= bytes->size();
    auto inner = zip::Archive::open_memory(std::move(*bytes), path);
    if (!inner.ok()) continue;
    auto nested = read_meta(*inner, depth + 1, budget);
    if (!nested.ok() || nested->kind != ModKind::Fabric) continue;
    // The tree is flattened: a nested mod comes first, then its provided ids under the same
    // version, then what it carries itself.
    meta.nested.push_back({nested->id, nested->version});
    for (const auto& provided : nested->provides) meta.nested.push_back({provided, nested->version});
    for (auto& deeper : nested->nested) meta.nested.push_back(std::move(deeper));
  }
}

Result<nlohmann::json> parse_fabric_json(const std::string& bytes) {
  const std::string text = utf8_lossy(bytes);
  auto first = json::read<nlohmann::json>(text);
  if (first.ok()) return first;
  // Tried only after the plain text has failed; if this fails too, its error is the one returned.
  return json::read<nlohmann::json>(strip_comment_lines(text));
}

}  // namespace

std::optional<std::string> read_jar_entry(const zip::Archive& archive, std::string_view name,
                                          std::uint64_t max_bytes) {
  const zip::Entry* entry = archive.find_raw(name);
  if (!entry) return std::nullopt;
  auto content = archive.read(*entry, max_bytes);
  if (!content.ok()) return std::nullopt;
  return std::move(content).value();
}

std::string strip_comment_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only whole comment lines go; a "//" after other content on a line stays. The line break is
    // kept in both cases, so later lines keep their numbers.
    if (!trim_unicode(line).starts_with("//")) out += line;
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

namespace {

// The metadata entry `name`: nothing when there is none or it cannot be read
// to its end; an error when it is larger than `cap`, since the jar has one.
Result<std::optional<std::string>> read_metadata_entry(const zip::Archive& archive, std::string_view name,
                                                       std::uint64_t cap) {
  const zip::Entry* entry = archive.find_raw(name);
  if (!entry) return std::optional<std::string>();
  const LauncherError too_large = LauncherError::message(
      fmt::format("{} is larger than the {} bytes the launcher reads of it", name, cap));
  // This refuses by the declared size before anything is unpacked; the running count in the
  // callback then holds the bytes that really arrive to the same cap.
  if (entry->size > cap) return too_large;
  std::string content;
  bool over = false;
  const Status read = archive.read_stream(*entry, [&](std::string_view piece) -> Status {
    if (content.size() + piece.size() > cap) {
      over = true;
      return too_large;
    }
    content.append(piece);
    return ok_status();
  });
  // Going over the cap also stops the stream with a failed status, so the flag is needed to tell
  // "too large", an error, from "unreadable", which counts as no entry.
  if (over) return too_large;
  if (!read.ok()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(content));
}

Result<ModMeta> read_meta(const zip::Archive& archive, int depth, NestedBudget& budget) {
  ModMeta meta;
  ZL_TRY(auto fabric, read_metadata_entry(archive, kFabricEntry,
                                          depth == 0 ? kMaxMetadataBytes : std::min(kMaxMetadataBytes, budget.bytes)));
  // The nested cap was at most budget.bytes, so this cannot go below zero. The starting jar's own
  // metadata is not charged.
  if (fabric && depth > 0) budget.bytes -= fabric->size();
  if (!fabric) {
    // The order decides for jars written for several loaders: a readable Fabric entry wins, then
    // Quilt, then Forge. NeoForge metadata is reported as Forge.
    if (entry_opens(archive, kQuiltEntry)) meta.kind = ModKind::Quilt;
    else if (entry_opens(archive, kForgeEntry) || entry_opens(archive, kNeoForgeEntry)) meta.kind = ModKind::Forge;
    return meta;
  }
  meta.kind = ModKind::Fabric;
  ZL_TRY(const nlohmann::json value, parse_fabric_json(*fabric));
  if (!value.is_object()) return meta;
  meta.id = string_or(value, "id", "");
  // The id must be read first, as it stands in for a missing name.
  meta.name = string_or(value, "name", meta.id);
  meta.version = string_or(value, "version", "");
  if (auto provides = value.find("provides"); provides != value.end() && provides->is_array()) {
    meta.provides = strings_of(*provides);
  }
  meta.depends = dependencies_of(value, "depends");
  meta.breaks = dependencies_of(value, "breaks");
  add_nested(archive, value, depth, budget, meta);
  return meta;
}

}  // namespace

Result<ModMeta> read_mod_meta(const zip::Archive& archive, int depth) {
  // Each call starts with a full budget, so separate jar files do not use up each other's share.
  NestedBudget budget;
  return read_meta(archive, depth, budget);
}

Result<ModMeta> read_mod_meta(const std::filesystem::path& jar) {
  ZL_TRY(const zip::Archive archive, zip::Archive::open_file(jar));
  return read_mod_meta(archive, 0);
}

}  // namespace zl::core::modver
