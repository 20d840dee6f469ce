/*
 * Turns a version id into one merged version description and a client jar on disk. The chain
 * resolver follows inherits_from upward, getting each file from the versions folder or else
 * through the manifest, then folds the files together from the root down. The jar step takes that
 * merged result, so the chain has to be resolved first. Ids become folder and file names, so the
 * path helpers check an id before building a path from it. Nothing is kept in memory between
 * calls; what one call leaves in the versions folder is what the next one finds.
 */
#include "platform/file_io.hpp"
#include "core/install/mojang.hpp"

#include <cerrno>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

// Chooses the field as a whole and never mixes the two values. The result refers to one of the
// arguments, so it must be copied before either goes away.
template <typename T>
const std::optional<T>& child_else_parent(const std::optional<T>& child, const std::optional<T>& parent) {
  return child ? child : parent;
}


// A version file may list no SHA-1; that becomes an explicit "none" digest, not an error.
download::ExpectedDigest sha1_or_none(const std::optional<std::string>& sha1) {
  return sha1 ? download::ExpectedDigest::sha1(*sha1) : download::ExpectedDigest::none();
}

// The client download of a version, when it names a URL.
const Artifact* client_download(const VersionJson& version) {
  // The URL is tested here because ensure_client_jar dereferences it unchecked. The returned
  // pointer points into `version`, which must outlive it.
  if (!version.downloads || !version.downloads->client || !version.downloads->client->url) return nullptr;
  return &*version.downloads->client;
}

Result<fs::path> ensure_client_jar(const http::Client& client, const Artifact& artifact, const fs::path& jar,
                                   const download::Pause& pause) {
  ZL_CHECK(download::ensure_file(client, *artifact.url, jar, sha1_or_none(artifact.sha1), artifact.size, nullptr,
                                 pause));
  return jar;
}

std::vector<Arg> joined(const std::vector<Arg>& first, const std::vector<Arg>& second) {
  std::vector<Arg> out = first;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace

Status check_version_id(std::string_view id) {
  // The length 3 is given explicitly because a view built from the bare literal would end at the
  // NUL and leave that byte out of the refused set.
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

std::string library_key(std::string_view name) {
  // Without an "@", find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find('@'));
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = name.find(':', start);
    parts.push_back(name.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Part 2, the version, is skipped and missing parts read as empty: "g:a:1.0" gives "g:a:", while
  // "g:a:1.0:natives@zip" gives "g:a:natives".
  const auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
  return fmt::format("{}:{}:{}", part(0), part(1), part(3));
}

// inherits_from is not carried over, since the result already contains the parent.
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
  // Taken whole: a child whose downloads lack a client entry still hides the parent's.
  // install_client_jar makes up for this by reading the jar's own version file.
  out.downloads = child_else_parent(child.downloads, parent.downloads);
  out.java_version = child_else_parent(child.java_version, parent.java_version);

  const Arguments none;
  const Arguments& child_args = child.arguments ? *child.arguments : none;
  const Arguments& parent_args = parent.arguments ? *parent.arguments : none;
  // Set even when neither side has arguments, so a merged version holds a value here, possibly
  // with empty lists.
  out.arguments = Arguments{joined(parent_args.game, child_args.game), joined(parent_args.jvm, child_args.jvm)};

  out.libraries = child.libraries;
  std::set<std::string> keys;
  for (const auto& library : child.libraries) keys.insert(library_key(library.name));
  for (const auto& library : parent.libraries) {
    // insert reports whether the key was new. With "g:a:2.0" in the child, the parent's "g:a:1.0"
    // has the same key "g:a:" and is left out.
    if (keys.insert(library_key(library.name)).second) out.libraries.push_back(library);
  }
  return out;
}

Result<VersionJson> resolve_version_chain(const VersionLoader& load, const std::string& id) {
  std::vector<VersionJson> chain;
  std::string current = id;
  while (true) {
    // Tested before loading, so a ninth file is never requested. Two versions that name each other
    // pass the self-parent test below and stop here after eight loads.
    if (chain.size() >= kMaxVersionChain) {
      return LauncherError::message(fmt::format(
          "Version {} has an inheritance chain deeper than {} levels and was rejected.", id, kMaxVersionChain));
    }
    ZL_TRY(VersionJson version, load(current));
    chain.push_back(std::move(version));
    const auto& parent = chain.back().inherits_from;
    // A blank parent counts as none, which makes this version the root. `parent` refers into the
    // vector, so its text is copied to `current` before the next push_back can move the elements.
    if (!parent || trim_unicode(*parent).empty()) break;
    if (*parent == current) {
      return LauncherError::message(fmt::format("Version {} inherits from itself, so it cannot be installed.", current));
    }
    current = *parent;
  }

  VersionJson merged = std::move(chain.back());
  // The root is already in `merged`, so the loop starts just below it: with three files it merges
  // chain[1], then chain[0], the requested version. With a single file it does not run, and that
  // version is returned unmerged, possibly with no jar set.
  for (size_t i = chain.size() - 1; i-- > 0;) merged = merge_version_json(chain[i], merged);
  return merged;
}

Result<VersionJson> load_version_json(const http::Client& client, const Endpoints& endpoints,
                                      const LauncherPaths& paths, const std::string& id,
                                      const download::Pause& pause) {
  ZL_TRY(const fs::path path, version_json_path(paths.versions, id));

  // A file that is missing or over the size cap falls through to the manifest silently; one that
  // reads but does not parse is logged first.
  if (auto cached = platform::read_file_capped(path, kMaxVersionFileBytes); cached.ok()) {
    auto parsed = parse_version_json(*cached);
    if (parsed.ok()) return parsed;
    log::get(kMojangLogTarget)
        ->warn("cached {}.json is unreadable ({}); refetching", id, parsed.error().description());
  }

  const std::string manifest_url = endpoints.vendor_meta + std::string(kVersionManifestPath);
  ZL_TRY(const std::string manifest_text, download::fetch_bytes(client, manifest_url, pause));
  auto manifest = parse_version_manifest(manifest_text);
  if (!manifest.ok()) {
    return LauncherError::message(
        fmt::format("{} returned unexpected JSON: {}", manifest_url, manifest.error().description()));
  }
  // Points into `manifest`, which stays alive until the download below is done.
  const VersionEntry* entry = nullptr;
  for (const auto& candidate : manifest->versions) {
    if (candidate.id == id) {
      entry = &candidate;
      break;
    }
  }
  // An id the manifest does not know, such as a mod loader profile's, can therefore only come from
  // a readable file already in the versions folder.
  if (!entry) {
    return LauncherError::message(
        fmt::format("Minecraft {} is not listed in Mojang's version manifest, so it cannot be installed.", id));
  }

  // The download goes to the same path the cache is read from, so it replaces an unreadable copy
  // and serves later calls.
  ZL_CHECK(download::download_file(client, entry->url, path, sha1_or_none(entry->sha1), nullptr, pause));
  ZL_TRY(const std::string bytes, platform::read_file_capped(path, kMaxVersionFileBytes));
  auto parsed = parse_version_json(bytes);
  if (!parsed.ok()) {
    return LauncherError::message(fmt::format("Mojang returned a version file for {} that could not be parsed: {}",
                                              id, parsed.error().description()));
  }
  return parsed;
}

Result<VersionJson> resolve_version_chain(const http::Client& client, const Endpoints& endpoints,
                                          const LauncherPaths& paths, const std::string& id,
                                          const download::Pause& pause) {
  // The lambda holds its captures by reference, which is enough because the loader is used only
  // during this call.
  return resolve_version_chain(
      [&](const std::string& name) { return load_version_json(client, endpoints, paths, name, pause); }, id);
}

Result<fs::path> install_client_jar(const http::Client& client, const Endpoints& endpoints,
                                    const LauncherPaths& paths, const VersionJson& merged,
                                    const download::Pause& pause) {
  // A version without a parent was never merged and may have no jar, or a blank one; its own id
  // then names the jar.
  const std::string& jar_id =
      merged.jar && !trim_unicode(*merged.jar).empty() ? *merged.jar : merged.id;
  ZL_TRY(const fs::path jar, client_jar_path(paths.versions, jar_id));

  if (const Artifact* artifact = client_download(merged)) return ensure_client_jar(client, *artifact, jar, pause);

  std::error_code ec;
  // Without a listed download there is no size or digest to compare, so an existing regular file
  // is accepted. The error_code form makes a missing file a plain "no" instead of an exception.
  if (fs::is_regular_file(fs::status(jar, ec))) return jar;

  // A loader profile hides or lacks the game's download: the jar's own version names it.
  ZL_TRY(const VersionJson own, load_version_json(client, endpoints, paths, jar_id, pause));
  if (const Artifact* artifact = client_download(own)) return ensure_client_jar(client, *artifact, jar, pause);
  return LauncherError::message(
      fmt::format("Minecraft {} does not list a client download, so the game jar cannot be installed.", jar_id));
}

}  // namespace zl::core
