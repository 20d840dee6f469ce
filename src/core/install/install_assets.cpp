/*
 * Fetches the asset index, checks it, and then brings the objects it lists into the store in
 * parallel. The index is parsed and its hashes are validated before the first object is requested,
 * since the hashes become both file paths and URLs. The parallel jobs share two atomics, a counter
 * for the progress text and a flag that silences it after a failure. Legacy indexes then get a
 * copying pass, which reads from the store and so must follow the downloads.
 */
#include "core/install/install_assets.hpp"

#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/digests.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChecking = "Checking Minecraft assets\u2026";
constexpr std::string_view kUnpackingLegacy = "Unpacking legacy assets\u2026";
// Real indexes are well under a megabyte; a larger file is not read whole.
constexpr std::uint64_t kMaxIndexBytes = 64ull * 1024 * 1024;

// Plain comparisons do not depend on the locale and, unlike std::isxdigit, are well defined for a
// negative char.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Serves both for JSON that cannot be read and for a readable index that holds an unusable hash.
LauncherError unparsable(std::string_view id, std::string_view reason) {
  return LauncherError::message(fmt::format("The asset index {} could not be parsed: {}", id, reason));
}


// The index file in place and its bytes. A file of the right length is kept
// unhashed by ensure_file; since its bytes are read here anyway, they are
// checked against the reference's SHA-1 too, so a damaged index is fetched
// again instead of failing every launch.
Result<std::string> fetch_index(const http::Client& client, const AssetIndexRef& ref, const fs::path& path,
                                const download::Pause& pause) {
  const auto digest = ref.sha1 ? download::ExpectedDigest::sha1(*ref.sha1) : download::ExpectedDigest::none();
  ZL_TRY(const bool downloaded, download::ensure_file(client, ref.url, path, digest, ref.size, nullptr, pause));
  ZL_TRY(std::string bytes, platform::read_file_capped(path, kMaxIndexBytes));
  // Hashing is skipped for bytes that were just downloaded and for a reference that gives no
  // SHA-1; what remains is a file kept from an earlier run.
  if (downloaded || !ref.sha1 || hash::digest_matches(*ref.sha1, hash::sha1_hex(bytes))) return bytes;
  log::get(kInstallLogTarget)->warn("asset index {} does not match its SHA-1; downloading it again", ref.id);
  // ensure_file would keep the damaged file again because its length is right, so the download is
  // forced here.
  ZL_CHECK(download::download_file(client, ref.url, path, digest, nullptr, pause, ref.size));
  return platform::read_file_capped(path, kMaxIndexBytes);
}

// Lays the stored objects out under their resource names below `target`. The first failure ends
// the pass and leaves the copies already made, which a later run can keep by their length.
Status copy_legacy_assets(const AssetIndex& index, const fs::path& assets_dir, const fs::path& target) {
  for (const auto& [name, object] : index.objects) {
    // Resource names come from the downloaded index, so each must resolve to a place inside
    // `target`.
    ZL_TRY(const fs::path destination, safe_join(target, name));
    std::error_code ec;
    // symlink_status does not follow links, so a link at the destination is not taken for a
    // regular file and goes on to be replaced.
    const auto status = fs::symlink_status(destination, ec);
    // Without a listed size there is nothing to compare, and the object is copied on each run.
    // With size 120, a regular file of 120 bytes is kept and one of 119 is copied again.
    if (!ec && fs::is_regular_file(status) && object.size) {
      const std::uint64_t length = fs::file_size(destination, ec);
      if (!ec && length == *object.size) continue;
    }
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return LauncherError::from_error_code(ec);
    ZL_TRY(const fs::path stored, asset_object_path(assets_dir, object.hash));
    // A link at the destination is replaced, never written through. No fsync:
    // a copy of the right length is kept, any other is made again from the store.
    ZL_CHECK(platform::copy_file_atomically(stored, destination, platform::Sync::None));
  }
  return ok_status();
}

}  // namespace

Result<AssetIndex> parse_asset_index(std::string_view bytes) { return json::read<AssetIndex>(bytes); }

// Upper and lower case digits both pass, and the hash is later used in the case it was written in.
bool is_object_hash(std::string_view hash) {
  return hash.size() == 40 && std::all_of(hash.begin(), hash.end(), is_hex_digit);
}

// The check comes before the path is built, so separators or ".." in a hash cannot reach it. A
// hash starting "ab12" lands in objects/ab under its full 40 digits.
Result<fs::path> asset_object_path(const fs::path& assets_dir, std::string_view hash) {
  if (!is_object_hash(hash)) {
    return LauncherError::message(
        fmt::format("The asset hash {} is not 40 hexadecimal digits and was rejected.", quoted_escaped(hash)));
  }
  return assets_dir / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

Result<fs::path> asset_virtual_folder(const fs::path& assets_dir, std::string_view index_id) {
  return safe_join(assets_dir / "virtual", index_id);
}

// Makes no check of its own; install_assets calls it after the hash has been accepted.
std::string asset_object_url(std::string_view resources_origin, std::string_view hash) {
  return fmt::format("{}/{}/{}", resources_origin, hash.substr(0, 2), hash);
}

Result<AssetStep> install_assets(const VersionJson& version, const LauncherPaths& paths, const http::Client& client,
                                 const Endpoints& endpoints, InstallReporter& reporter,
                                 const download::Pause& pause) {
  if (!version.asset_index) {
    return LauncherError::message(fmt::format(
        "Version {} does not declare an asset index, so its resources cannot be installed.", version.id));
  }
  const AssetIndexRef& ref = *version.asset_index;
  // The id comes from a downloaded file: it must stay a name inside the folder.
  ZL_TRY(const fs::path index_path, safe_join(paths.assets / "indexes", ref.id + ".json"));
  report_install_progress(reporter, std::string(kChecking));
  ZL_TRY(const std::string bytes, fetch_index(client, ref, index_path, pause));
  auto parsed = parse_asset_index(bytes);
  if (!parsed.ok()) return unparsable(ref.id, parsed.error().description());
  const AssetIndex& index = *parsed;
  // One bad hash refuses the whole index before any object is downloaded.
  for (const auto& [name, object] : index.objects) {
    if (!is_object_hash(object.hash)) {
      return unparsable(ref.id, fmt::format("the object {} has the hash {}, which is not 40 hexadecimal digits",
                                            quoted_escaped(name), quoted_escaped(object.hash)));
    }
  }

  // The jobs are picked by number, which a map cannot do, so pointers to its entries are lined up
  // in name order. They stay valid because `index` is not changed while the jobs run.
  std::vector<const AssetObject*> jobs;
  jobs.reserve(index.objects.size());
  for (const auto& entry : index.objects) jobs.push_back(&entry.second);
  const size_t total = jobs.size();
  std::atomic<size_t> done{0};
  std::atomic<bool> failed{false};
  ZL_CHECK(tasks::for_each(total, kParallelAssetDownloads, [&](size_t i) -> Status {
    const AssetObject& object = *jobs[i];
    ZL_CHECK(install_stop_check(reporter));
    ZL_TRY(const fs::path stored, asset_object_path(paths.assets, object.hash));
    auto kept = download::ensure_file(client, asset_object_url(endpoints.vendor_resources, object.hash), stored,
                                      download::ExpectedDigest::sha1(object.hash), object.size, nullptr, pause);
    // Once a job has failed the step is over and reports nothing more.
    if (!failed.load()) {
      // fetch_add returns the count before the addition, hence the + 1: the first of 300 jobs to
      // finish reports 1 / 300.
      report_install_progress_throttled(reporter,
                                        fmt::format("Minecraft assets: {} / {}", done.fetch_add(1) + 1, total));
    }
    if (!kept.ok()) {
      failed = true;
      return std::move(kept).error();
    }
    return ok_status();
  }));
  flush_install_progress(reporter);

  AssetStep step{ref.id, paths.assets};
  // An index with neither legacy flag is done here, and the game reads straight from the shared
  // assets folder.
  if (!index.virtual_copy && !index.map_to_resources) return step;
  fs::path target;
  // map_to_resources decides the target even when both flags are set.
  if (index.map_to_resources) {
    target = paths.client / "resources";
  } else {
    ZL_TRY(target, asset_virtual_folder(paths.assets, ref.id));
  }
  report_install_progress(reporter, std::string(kUnpackingLegacy));
  ZL_CHECK(copy_legacy_assets(index, paths.assets, target));
  // With map_to_resources alone the copies are made but assets_root stays the shared assets
  // folder; the virtual flag is what redirects it to the copies.
  if (index.virtual_copy) step.assets_root = target;
  return step;
}

}  // namespace zl::core
