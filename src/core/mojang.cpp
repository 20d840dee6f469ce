/*
 * Builds the file paths of a version from its id, and flattens a version that inherits from others
 * into one document. Both path builders run check_version_id before an id becomes part of a path.
 * resolve_version_chain loads from the child up to the root, then folds back down with
 * merge_version_json, so the nearer version wins; library_key decides which parent libraries a
 * child replaces.
 */
#include "core/mojang.hpp"

#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text.hpp"

namespace zl::core {

namespace {

template <typename T>
const std::optional<T>& child_else_parent(const std::optional<T>& child, const std::optional<T>& parent) {
  return child ? child : parent;
}

std::vector<Arg> joined(const std::vector<Arg>& first, const std::vector<Arg>& second) {
  std::vector<Arg> out = first;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace

Status check_version_id(std::string_view id) {
  // The length 3 is spelled out because the list ends in a NUL character, at which a view built
  // from a plain C string would stop.
  const bool refused = id.empty() || id == "." || id == ".." ||
                       id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (refused) {
    return LauncherError::message(
        fmt::format("The version id {} cannot be used as a folder name, so it was refused.", quoted_escaped(id)));
  }
  return ok_status();
}

Result<std::filesystem::path> version_json_path(const std::filesystem::path& versions, std::string_view id) {
  ZL_CHECK(check_version_id(id));
  const std::string name(id);
  return versions / name / (name + ".json");
}

Result<std::filesystem::path> client_jar_path(const std::filesystem::path& versions, std::string_view jar_id) {
  ZL_CHECK(check_version_id(jar_id));
  const std::string name(jar_id);
  return versions / name / (name + ".jar");
}

// The version, part(2), is left out so that two versions of a library share a key, while the
// fourth part keeps variants apart: "g:a:1.0:linux@zip" gives "g:a:linux" and "g:a:2.0" gives
// "g:a:".
std::string library_key(std::string_view name) {
  name = name.substr(0, name.find('@'));
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = name.find(':', start);
    parts.push_back(name.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  const auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
  return fmt::format("{}:{}:{}", part(0), part(1), part(3));
}

VersionJson merge_version_json(const VersionJson& child, const VersionJson& parent) {
  VersionJson out;
  out.id = child.id.empty() ? parent.id : child.id;
  // A parent without a jar of its own is its own jar, so the chain's root id
  // is the fallback all the way down.
  out.jar = child.jar ? *child.jar : parent.jar.value_or(parent.id);
  out.type = child_else_parent(child.type, parent.type);
  out.main_class = child_else_parent(child.main_class, parent.main_class);
  out.minecraft_arguments = child_else_parent(child.minecraft_arguments, parent.minecraft_arguments);
  out.asset_index = child_else_parent(child.asset_index, parent.asset_index);
  out.assets = child_else_parent(child.assets, parent.assets);
  out.downloads = child_else_parent(child.downloads, parent.downloads);
  out.java_version = child_else_parent(child.java_version, parent.java_version);

  const Arguments none;
  const Arguments& child_args = child.arguments ? *child.arguments : none;
  const Arguments& parent_args = parent.arguments ? *parent.arguments : none;
  // Parent arguments come first, and the result is set even when neither side has any.
  out.arguments = Arguments{joined(parent_args.game, child_args.game), joined(parent_args.jvm, child_args.jvm)};

  out.libraries = child.libraries;
  // A parent library is added only if its key is new: with g:a:2 in the child, the parent's g:a:1
  // is dropped. Child libraries are all kept, repeats included.
  std::set<std::string> keys;
  for (const auto& library : child.libraries) keys.insert(library_key(library.name));
  for (const auto& library : parent.libraries) {
    if (keys.insert(library_key(library.name)).second) out.libraries.push_back(library);
  }
  return out;
}

Result<VersionJson> resolve_version_chain(const VersionLoader& load, const std::string& id) {
  std::vector<VersionJson> chain;
  std::string current = id;
  while (true) {
    // Checked before each load, so at most kMaxVersionChain documents are read. This also ends
    // longer loops such as A to B to A, which the self-inheritance test below does not see.
    if (chain.size() >= kMaxVersionChain) {
      return LauncherError::message(fmt::format(
          "Version {} has an inheritance chain deeper than {} levels and was rejected.", id, kMaxVersionChain));
    }
    ZL_TRY(VersionJson version, load(current));
    chain.push_back(std::move(version));
    const auto& parent = chain.back().inherits_from;
    if (!parent || trim_unicode(*parent).empty()) break;
    if (*parent == current) {
      return LauncherError::message(fmt::format("Version {} inherits from itself, so it cannot be installed.", current));
    }
    current = *parent;
  }

  VersionJson merged = std::move(chain.back());
  // For a chain of A, B and C, with C the root, i takes 1 and then 0: B is merged over C, then A
  // over that result.
  for (size_t i = chain.size() - 1; i-- > 0;) merged = merge_version_json(chain[i], merged);
  return merged;
}

}  // namespace zl::core
