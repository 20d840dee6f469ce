/*
 * Turns a version's library list into files on disk and a classpath. Selection applies the rules
 * and builds items with path, URL and checksum; duplicates are then merged by path, so that two
 * parallel jobs do not work on the same file. After the downloads succeed, items carrying an
 * exclusion list are unpacked, and the classpath is drawn from the same merged items. An item's
 * `extract` and `classpath` fields are independent, so one jar can be unpacked, put on the
 * classpath, or both.
 */
#include "core/install/install_libraries.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

#include <fmt/format.h>

#include "core/install/mojang.hpp"
#include "core/install/natives.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChecking = "Checking libraries\u2026";
constexpr std::string_view kUnpacking = "Unpacking native libraries\u2026";

bool blank(const std::optional<std::string>& text) { return !trimmed_nonempty(text); }

// Empty parts are kept, so positions stay meaningful: "g:a::c" gives "g", "a", "" and "c", and an
// empty text gives one empty part. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty match would be found without end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The classifier of a coordinate: its fourth part, before any "@".
std::string_view classifier_of(std::string_view name) {
  // For "g:a:1:natives-linux@jar" the text before "@" splits into four parts and "natives-linux"
  // is returned; "g:a:1" has three and gives an empty view.
  const auto parts = split(name.substr(0, name.find('@')), ':');
  return parts.size() >= 4 ? parts[3] : std::string_view();
}

// Strips the slashes on both sides of the joint, so a base ending in "/" and a path starting with
// "/" still meet with exactly one.
std::string join_url(std::string_view base, std::string_view relative) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return fmt::format("{}/{}", base, relative);
}

}  // namespace

// "com.foo:bar:1.2:natives-linux@zip" becomes "com/foo/bar/1.2/bar-1.2-natives-linux.zip". Dots
// turn into folders in the group alone, so the version keeps its own. An empty classifier is left
// out of the file name, and parts after the fourth are ignored.
Result<std::string> maven_relative_path(std::string_view coordinate) {
  std::string_view coords = coordinate;
  std::string_view extension = "jar";
  if (const size_t at = coordinate.find('@'); at != std::string_view::npos && at + 1 < coordinate.size()) {
    coords = coordinate.substr(0, at);
    extension = coordinate.substr(at + 1);
  }
  const auto parts = split(coords, ':');
  if (parts.size() < 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
    return LauncherError::message(
        fmt::format("Library \"{}\" is not a valid Maven coordinate, so it cannot be installed.", coordinate));
  }
  const std::string_view group = parts[0], artifact = parts[1], version = parts[2];
  std::string file = fmt::format("{}-{}", artifact, version);
  if (parts.size() >= 4 && !parts[3].empty()) file += fmt::format("-{}", parts[3]);
  std::string group_path(group);
  std::replace(group_path.begin(), group_path.end(), '.', '/');
  return fmt::format("{}/{}/{}/{}.{}", group_path, artifact, version, file, extension);
}

// Path and URL fall back separately: an artifact with a URL but a blank path still gets its path
// from the coordinate, and one with a path but no URL is fetched from the repository under that
// path.
Result<LibraryItem> library_item(const fs::path& libraries_dir, const Library& library, std::string_view coordinate,
                                 const Artifact* artifact, bool classpath, bool native,
                                 std::string_view default_repository) {
  std::string relative;
  if (artifact && !blank(artifact->path)) {
    relative = *artifact->path;
  } else {
    ZL_TRY(relative, maven_relative_path(coordinate));
  }
  LibraryItem item;
  // The path may come straight from the version's JSON, so it is accepted only as a place inside
  // the libraries folder.
  ZL_TRY(item.path, safe_join(libraries_dir, relative));
  if (artifact && !blank(artifact->url)) {
    item.url = *artifact->url;
  } else {
    item.url = join_url(library.url ? std::string_view(*library.url) : default_repository, relative);
  }
  // Checksum and size come from the same source as each other. When an artifact exists but lacks a
  // SHA-1, the library's own is not used in its place.
  item.sha1 = artifact ? artifact->sha1 : library.sha1;
  item.size = artifact ? artifact->size : library.size;
  // An empty list still means that the jar is unpacked, with nothing excluded; leaving `extract`
  // unset is what marks a jar that is not unpacked.
  if (native) item.extract = library.extract ? library.extract->exclude : std::vector<std::string>{};
  item.name = std::string(coordinate);
  item.classpath = classpath;
  return item;
}

Result<std::vector<LibraryItem>> select_libraries(const fs::path& libraries_dir, const std::vector<Library>& libraries,
                                                  const RuleHost& host, std::string_view default_repository) {
  std::vector<LibraryItem> items;
  for (const auto& library : libraries) {
    if (!evaluate_rules(library.rules, {}, host)) continue;
    if (const auto key = library.natives.find(host.os.rule_os_name); key != library.natives.end()) {
      // A value such as "natives-windows-${arch}" becomes "natives-windows-64", which is then
      // looked up among the classifiers.
      const std::string classifier = replace_all(key->second, "${arch}", "64");
      const Artifact* jar = nullptr;
      if (library.downloads) {
        if (const auto found = library.downloads->classifiers.find(classifier);
            found != library.downloads->classifiers.end()) {
          jar = &found->second;
        }
      }
      if (jar) {
        // Such a jar is unpacked but kept off the classpath. The classifier is added to the name
        // so that the coordinate can supply the file path if the artifact gives none.
        ZL_TRY(auto item, library_item(libraries_dir, library, fmt::format("{}:{}", library.name, classifier), jar,
                                       false, true, default_repository));
        items.push_back(std::move(item));
      } else {
        // A missing natives download is logged and does not end the selection; the library's main
        // jar is still considered below.
        log::get(kInstallLogTarget)
            ->warn("{} declares {} natives but provides no download for them", library.name, classifier);
      }
    }
    // Natives can also be listed as ordinary libraries whose own name carries the classifier.
    // Those are unpacked and stay on the classpath too.
    const bool native = classifier_of(library.name).starts_with("natives-");
    const Artifact* artifact =
        library.downloads && library.downloads->artifact ? &*library.downloads->artifact : nullptr;
    if (!artifact && !library.natives.empty()) continue;  // a natives-only library
    ZL_TRY(auto item, library_item(libraries_dir, library, library.name, artifact, true, native, default_repository));
    items.push_back(std::move(item));
  }
  return items;
}

// If a jar is listed first for unpacking only and then for the classpath, one item remains that
// does both. Its URL, checksum and size are those of the first listing.
std::vector<LibraryItem> distinct_files(std::vector<LibraryItem> items) {
  std::vector<LibraryItem> kept;
  for (auto& item : items) {
    auto same = std::find_if(kept.begin(), kept.end(), [&](const LibraryItem& k) { return k.path == item.path; });
    if (same == kept.end()) {
      kept.push_back(std::move(item));
      continue;
    }
    same->classpath = same->classpath || item.classpath;
    if (!same->extract && item.extract) same->extract = std::move(item.extract);
  }
  return kept;
}

Result<fs::path> natives_dir(const fs::path& versions_dir, std::string_view version_id) {
  ZL_CHECK(check_version_id(version_id));
  return versions_dir / std::string(version_id) / "natives";
}

std::vector<fs::path> library_classpath(const std::vector<LibraryItem>& items) {
  std::vector<fs::path> classpath;
  for (const auto& item : items) {
    if (!item.classpath) continue;
    // Repeats are dropped here as well, so the result holds for a list that has not been through
    // distinct_files.
    if (std::find(classpath.begin(), classpath.end(), item.path) == classpath.end()) classpath.push_back(item.path);
  }
  return classpath;
}

Result<LibraryStage> install_libraries(const http::Client& client, const Endpoints& endpoints,
                                       const LauncherPaths& paths, const VersionJson& version,
                                       std::string_view version_id, InstallReporter& reporter, const RuleHost& host,
                                       const download::Pause& pause) {
  LibraryStage stage;
  // Built first, so an unacceptable version id ends the step before anything is downloaded.
  ZL_TRY(stage.natives_dir, natives_dir(paths.versions, version_id));
  report_install_progress(reporter, std::string(kChecking));
  ZL_TRY(auto selected, select_libraries(paths.libraries, version.libraries, host, endpoints.vendor_libraries));
  // One download, one unpacking and one count per file, however often it is listed.
  const auto items = distinct_files(std::move(selected));

  // Shared by the parallel jobs, which is why both are atomic. They must outlive the loop, since
  // the jobs capture them by reference.
  std::atomic<size_t> done{0};
  std::atomic<bool> failed{false};
  const size_t total = items.size();
  ZL_CHECK(tasks::for_each(total, kParallelLibraryDownloads, [&](size_t i) -> Status {
    const LibraryItem& item = items[i];
    // Asked again in each job, so a stop takes effect among the downloads and need not wait for
    // the end of the step.
    ZL_CHECK(install_stop_check(reporter));
    const auto digest = item.sha1 ? download::ExpectedDigest::sha1(*item.sha1) : download::ExpectedDigest::none();
    auto installed = download::ensure_file(client, item.url, item.path, digest, item.size, nullptr, pause);
    // Once an item has failed the step is over and reports nothing more.
    if (!failed.load()) {
      report_install_progress_throttled(reporter, fmt::format("Libraries: {} / {}", done.fetch_add(1) + 1, total));
    }
    if (!installed.ok()) {
      failed = true;
      // The item's name is added because the download error alone need not tell which library it
      // belongs to.
      return LauncherError::message(
          fmt::format("Could not install library {}: {}", item.name, installed.error().display()));
    }
    return ok_status();
  }));
  flush_install_progress(reporter);

  std::vector<NativesJob> jobs;
  for (const auto& item : items) {
    if (item.extract) jobs.push_back({item.path, *item.extract});
  }
  if (jobs.empty()) {
    // The folder is handed out in the stage even when nothing is unpacked, so its creation is
    // attempted here. A failure to create it does not end the step.
    std::error_code ignored;
    fs::create_directories(stage.natives_dir, ignored);
  } else {
    report_install_progress(reporter, std::string(kUnpacking));
    // Unpacking that ends abnormally (no memory, a facility that throws)
    // still ends the step with a message instead of the launcher.
    Status unpacked = ok_status();
    try {
      unpacked = unpack_natives(stage.natives_dir, jobs);
    } catch (const std::exception& e) {
      // Returning here skips the classpath, so a stage is given out only after unpacking has
      // succeeded.
      return LauncherError::message(fmt::format("Unpacking native libraries failed: {}", e.what()));
    }
    ZL_CHECK(unpacked);
  }
  stage.classpath = library_classpath(items);
  return stage;
}

}  // namespace zl::core
