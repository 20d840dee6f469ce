/*
 * Installs a Java runtime from a downloaded index and manifest, and picks the Java a launch will
 * use. resolve_launch_java takes the configured path or calls install_managed_runtime, and turns
 * to the machine's own runtimes when that yields nothing that starts. The installer compares a
 * marker file with the index, checks the manifest's digest, lays out folders and links, and then
 * downloads the regular files in parallel. The marker is written last, so its presence stands for
 * a finished installation. Paths from the manifest are tested against the resolved runtime folder,
 * because links already on disk can lead elsewhere.
 */
#include "core/install/runtime.hpp"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/digests.hpp"
#include "core/install/install_log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::core {

namespace fs = std::filesystem;

namespace {

// Holds just the tag, so that read_json can learn which form an object has before it reads the
// same text again as that form.
struct RuntimeFileType {
  std::string type;
};
constexpr auto describe_json(json::Tag<RuntimeFileType>) {
  using namespace json;
  return record<RuntimeFileType>("internally tagged enum RuntimeFile", required("type", &RuntimeFileType::type));
}

// Reads the value [begin, end) as T with a reader of its own, carrying a
// failure (and its position) back to `r`.
template <typename T>
bool read_span(json::Reader& r, size_t begin, size_t end, T& out) {
  json::Reader part = r.sub_reader(begin, end);
  if (json::read_value(part, out)) return true;
  return r.fail_at(part.stop(), part.message());
}

// Text made of whitespace alone counts as absent, so a configured path or component of spaces is
// treated like one that was not given.
bool blank(const std::optional<std::string>& text) { return !text || trim_unicode(*text).empty(); }

// Whether `p`, with every link on its way resolved, lies inside `root_real`
// (itself resolved). Parts that do not exist yet are taken as written.
bool resolves_inside(const fs::path& root_real, const fs::path& p) {
  std::error_code ec;
  // With the root /d/r, /d/r/bin/java gives bin/java and passes, while /d/x gives ../x and is
  // refused. The root itself gives "." and passes, which files placed directly in it rely on. A
  // path that cannot be resolved counts as outside.
  const fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(root_real);
  return !rel.empty() && *rel.begin() != "..";
}

Result<fs::path> real_root(const fs::path& runtime_dir) {
  std::error_code ec;
  // canonical fails on a path that does not exist, so the runtime folder has to be created before
  // this is called.
  fs::path real = fs::canonical(runtime_dir, ec);
  if (ec) return LauncherError::from_error_code(ec);
  return real;
}

LauncherError outside_runtime(const fs::path& p) {
  return LauncherError::message(
      fmt::format("The Java runtime manifest places {} outside the runtime folder.", p.string()));
}

Status create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return LauncherError::from_error_code(ec);
  return ok_status();
}

// The marker's text, or nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_marker(const fs::path& marker) {
  auto text = platform::read_file_capped(marker, kMaxRuntimeMarkerBytes);
  // utf8_lossy changes the text only where it is not valid UTF-8, so a difference reveals a
  // malformed marker.
  if (!text.ok() || utf8_lossy(*text) != *text) return std::nullopt;
  return std::move(*text);
}

Status remove_folder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);  // removes links, never what they point at
  if (ec) return LauncherError::from_error_code(ec);
  return ok_status();
}

Status put_file_in_place(const http::Client& client, const fs::path& root_real, const RuntimeFileJob& job,
                         const download::Pause& pause) {
  const fs::path parent = job.target.parent_path();
  if (!parent.empty()) ZL_CHECK(create_folders(parent));
  // Links inside the folder are checked, but a folder left by someone else may
  // hold anything: never write through a link that leads out of it.
  if (!resolves_inside(root_real, parent)) return outside_runtime(job.target);
  // The manifest says a file goes here: a link in its place is replaced, not followed.
  struct stat st {};
  // A failing lstat, as when nothing is there yet, simply leads on to the download.
  if (::lstat(job.target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::remove(job.target, ec);
    if (ec) return LauncherError::from_error_code(ec);
  }
  ZL_CHECK(download::ensure_file(client, job.url, job.target, download::ExpectedDigest::sha1(job.sha1), job.size,
                                 nullptr, pause));
  // Runs for a kept file as well as a fresh one, so an executable whose earlier run ended between
  // download and chmod still gets its mode.
  if (job.executable && ::chmod(job.target.c_str(), 0755) != 0) return LauncherError::from_errno(errno);
  return ok_status();
}

}  // namespace

bool read_json(json::Tag<RuntimeFile>, json::Reader& r, RuntimeFile& out) {
  size_t begin, end;
  // The value is captured as a span because the tag may stand anywhere among the members. The span
  // is then read once for the tag and, for files and links, a second time for the content.
  if (!r.capture_value(begin, end)) return false;
  RuntimeFileType tag;
  if (!read_span(r, begin, end, tag)) return false;
  if (tag.type == "file") {
    RuntimeFile::File file;
    if (!read_span(r, begin, end, file)) return false;
    out.form = std::move(file);
  } else if (tag.type == "directory") {
    // A directory carries no data beyond its tag, so there is no second read.
    out.form = RuntimeFile::Directory{};
  } else if (tag.type == "link") {
    RuntimeFile::Link link;
    if (!read_span(r, begin, end, link)) return false;
    out.form = std::move(link);
  } else {
    return r.fail(fmt::format("unknown variant `{}`, expected one of `file`, `directory`, `link`", tag.type));
  }
  return true;
}

Result<RuntimeIndex> parse_runtime_index(std::string_view bytes) { return json::read<RuntimeIndex>(bytes); }

Result<RuntimeManifest> parse_runtime_manifest(std::string_view bytes) {
  auto manifest = json::read<RuntimeManifest>(bytes);
  if (!manifest.ok()) {
    return LauncherError::message(fmt::format(kRuntimeManifestUnexpected, manifest.error().description()));
  }
  return manifest;
}

std::string_view runtime_platform_key(const os::OsIdentity& host) {
  return host.rule_os_name == "osx" ? "mac-os" : "linux";
}

// A major version outside this table, such as 11, gives nothing; resolve_launch_java then goes
// straight to the machine's own Java.
std::optional<std::string> runtime_component_for_major(std::uint32_t major) {
  switch (major) {
    case 8: return "jre-legacy";
    case 16: return "java-runtime-alpha";
    case 17: return "java-runtime-gamma";
    case 21: return "java-runtime-delta";
    case 25: return "java-runtime-epsilon";
    default: return std::nullopt;
  }
}

Result<fs::path> runtime_folder(const fs::path& data_root, std::string_view component) {
  // The result is a folder that install_managed_runtime may delete whole, so the name must stay
  // one level below "runtime": an empty name or "." would mean "runtime" itself, and ".." the data
  // root. The explicit length 3 keeps the NUL in the searched set; without it the literal would
  // end before that character.
  const bool refused = component.empty() || component == "." || component == ".." ||
                       component.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (refused) {
    return LauncherError::message(fmt::format(
        "The Java runtime component {} cannot be used as a folder name, so it was refused.", quoted_escaped(component)));
  }
  return data_root / "runtime" / std::string(component);
}

// Both parts matter: a manifest reissued under the same version name has another digest, which
// makes the old marker stale.
std::string runtime_marker_text(const IndexEntry& entry) { return entry.version.name + "\n" + entry.manifest.sha1; }

std::optional<fs::path> locate_runtime_java(const fs::path& runtime_dir) {
  for (const fs::path& candidate :
       {runtime_dir / "bin" / "java", runtime_dir / "jre.bundle" / "Contents" / "Home" / "bin" / "java"}) {
    std::error_code ec;
    // The error code overload turns a missing or unreadable candidate into a plain no, and the
    // next one is tried.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

Status create_runtime_link(const fs::path& runtime_dir, const fs::path& link, std::string_view target) {
  const fs::path folder = link.parent_path();
  const fs::path content{std::string(target)};
  // An absolute content has to be refused before the join below, since `folder / content` would
  // then drop the folder altogether.
  if (content.empty() || content.is_absolute()) return outside_runtime(link);
  // As written, and with the links already on disk resolved.
  const fs::path rel = (folder / content).lexically_normal().lexically_relative(runtime_dir.lexically_normal());
  // For a link /r/jre/bin/a, the content ../lib/b normalizes to /r/jre/lib/b, which is lib/b from
  // the runtime folder and passes. The content ../../c gives /r/c, which is ../c and is refused.
  if (rel.empty() || *rel.begin() == "..") return outside_runtime(link);
  if (!folder.empty()) ZL_CHECK(create_folders(folder));
  ZL_TRY(const fs::path root_real, real_root(runtime_dir));
  // The test on the written path cannot see that a folder on the way is itself a link, so both the
  // place of the link and what it points at are resolved on disk too.
  if (!resolves_inside(root_real, folder) || !resolves_inside(root_real, folder / content)) {
    return outside_runtime(link);
  }
  std::error_code ignored;
  fs::remove(link, ignored);  // a file or link in the way; a folder stays and fails below
  // The content is stored as the manifest wrote it, not in the normalized form used for the
  // checks.
  if (::symlink(std::string(target).c_str(), link.c_str()) != 0) return LauncherError::from_errno(errno);
  return ok_status();
}

std::vector<Status> download_runtime_files(const http::Client& client, const fs::path& runtime_dir,
                                           const std::vector<RuntimeFileJob>& jobs,
                                           RuntimeDownloadProgress& progress, InstallReporter& reporter,
                                           const download::Pause& pause) {
  // Resolved once and then only read by the parallel jobs. The runtime folder must already exist.
  auto root = real_root(runtime_dir);
  if (!root.ok()) {
    progress.first_failure = root.error();
    // Each job gets the same error, so the result still has one status per job.
    return std::vector<Status>(jobs.size(), root.error());
  }
  auto results = tasks::for_each_collect(jobs.size(), kParallelRuntimeDownloads, [&](size_t i) -> Status {
    // Asked at the start of each job, so once a stop is requested the jobs that have not begun end
    // without downloading.
    Status placed = install_stop_check(reporter);
    if (placed.ok()) placed = put_file_in_place(client, *root, jobs[i], pause);
    if (!placed.ok()) {
      // Jobs fail on several threads at once; the lock makes the test and the assignment one step,
      // so a later failure cannot replace the first.
      std::lock_guard lock(progress.mutex);
      if (!progress.first_failure) progress.first_failure = placed.error();
      return placed;
    }
    // fetch_add returns the count before the addition, so adding 1 gives each job its own number:
    // the first to succeed reports 1. Failed jobs are not counted.
    const auto finished = progress.finished.fetch_add(1) + 1;
    report_install_progress_throttled(reporter,
                                      fmt::format(kRuntimeFileProgress, progress.version_name, finished, progress.total));
    return ok_status();
  });
  flush_install_progress(reporter);
  return results;
}

Result<fs::path> install_managed_runtime(const http::Client& client, const RuntimeSource& source,
                                         const fs::path& data_root, std::string_view component,
                                         InstallReporter& reporter, const download::Pause& pause) {
  ZL_TRY(const fs::path dir, runtime_folder(data_root, component));
  const fs::path marker_path = dir / kRuntimeMarkerName;
  // Read before any network access, because both the offline fallback and the up-to-date check
  // depend on it.
  const auto marker = read_marker(marker_path);

  const std::string index_url = source.launcher_meta + std::string(kRuntimeIndexPath);
  // A placeholder error, replaced in each branch below. A failed fetch and an unparsable answer
  // both end up in `index`, so they share one fallback.
  Result<RuntimeIndex> index = LauncherError::message("");
  if (auto bytes = download::fetch_bytes(client, index_url, pause); !bytes.ok()) {
    index = std::move(bytes).error();
  } else if (auto parsed = parse_runtime_index(*bytes); !parsed.ok()) {
    index = LauncherError::message(fmt::format(kRuntimeIndexUnexpected, index_url, parsed.error().description()));
  } else {
    index = std::move(parsed);
  }
  if (!index.ok()) {
    // Any marker will do here, even an outdated one, since there is no index to compare it with.
    // Without a marker, a java executable could belong to a half-finished installation, so it is
    // not used.
    if (marker) {
      if (auto java = locate_runtime_java(dir)) {
        log::get(kRuntimeLogTarget)
            ->warn("runtime index unreachable ({}); using the installed {}", index.error().display(), component);
        return *java;
      }
    }
    return std::move(index).error();
  }

  const auto platform = index->find(source.platform_key);
  // Stays null when the platform or the component is not listed; both cases, and an empty list,
  // end in the same message. The pointer leads into `index`, which must outlive it.
  const std::vector<IndexEntry>* entries = nullptr;
  if (platform != index->end()) {
    if (auto found = platform->second.find(std::string(component)); found != platform->second.end()) {
      entries = &found->second;
    }
  }
  if (!entries || entries->empty()) {
    return LauncherError::message(fmt::format(kNoRuntimeForPlatform, component, source.platform_key));
  }
  const IndexEntry& entry = entries->front();
  const std::string expected_marker = runtime_marker_text(entry);
  if (marker && *marker == expected_marker) {
    // A current marker without a java executable does not end the call: the code goes on, and the
    // marker causes the folder to be removed and installed afresh.
    if (auto java = locate_runtime_java(dir)) return *java;
  }

  report_install_progress(reporter, fmt::format(kRuntimeDownloading, entry.version.name));
  ZL_TRY(const std::string manifest_bytes, download::fetch_bytes(client, entry.manifest.url, pause));
  // Exact length and ASCII case only: the listed digest is not trimmed.
  const std::string digest = hash::sha1_hex(manifest_bytes);
  if (entry.manifest.sha1.size() != digest.size() || !hash::digest_matches(entry.manifest.sha1, digest)) {
    return LauncherError::message(kRuntimeManifestChecksum);
  }
  ZL_TRY(const RuntimeManifest manifest, parse_runtime_manifest(manifest_bytes));

  std::error_code ec;
  // By now the new manifest has been fetched, checked and parsed, so a failure in those steps
  // leaves the old installation untouched. Only a folder with a marker is removed. One without it
  // is taken as partial and kept, so that its files of the right size need not be downloaded
  // again.
  if (marker && fs::exists(fs::symlink_status(dir, ec))) ZL_CHECK(remove_folder(dir));
  ZL_CHECK(create_folders(dir));

  // Folders and links first, so every file job finds its place.
  std::vector<RuntimeFileJob> jobs;
  for (const auto& [relative, file] : manifest.files) {
    // The relative path comes from the manifest; one that safe_join refuses ends the whole
    // installation.
    ZL_TRY(const fs::path target, safe_join(dir, relative));
    if (const auto* link = std::get_if<RuntimeFile::Link>(&file.form)) {
      ZL_CHECK(create_runtime_link(dir, target, link->target));
    } else if (std::holds_alternative<RuntimeFile::Directory>(file.form)) {
      ZL_CHECK(create_folders(target));
    } else {
      const auto& raw = std::get<RuntimeFile::File>(file.form).downloads.raw;
      // Regular files are only collected here and downloaded after the link check below, so no
      // file is written while a link may still lead outward.
      jobs.push_back({target, raw.sha1, raw.url, raw.size, std::get<RuntimeFile::File>(file.form).executable});
    }
  }
  // A link made early can be turned outward by one made after it (a link
  // through a link): check them all once every one exists.
  ZL_TRY(const fs::path root_real, real_root(dir));
  for (const auto& [relative, file] : manifest.files) {
    if (!std::holds_alternative<RuntimeFile::Link>(file.form)) continue;
    ZL_TRY(const fs::path link, safe_join(dir, relative));
    // Say a points to p/q/../../c, which reads as c inside the folder while p/q is absent. If p/q
    // then becomes a link to ../r, the same path climbs from r by two levels and reaches a c
    // beside the runtime folder. When that c exists, this second look refuses a.
    if (!resolves_inside(root_real, link)) {
      std::error_code ignored;
      fs::remove(link, ignored);
      return outside_runtime(link);
    }
  }

  RuntimeDownloadProgress progress;
  // The total and the name are set before the jobs start, because the workers read them without
  // taking the lock.
  progress.total = jobs.size();
  progress.version_name = entry.version.name;
  // The statuses per job are not needed here: one failure is enough to give up, and first_failure
  // holds it. It can be read without the lock once this call has returned.
  download_runtime_files(client, dir, jobs, progress, reporter, pause);
  if (progress.first_failure) return *progress.first_failure;

  const auto java = locate_runtime_java(dir);
  if (!java) return LauncherError::message(kRuntimeWithoutJava);
  // Must stay the last step. Any earlier return leaves the folder without a marker, so the next
  // run treats it as partial and fills it instead of trusting it.
  ZL_CHECK(platform::write_file_atomically(marker_path, expected_marker, platform::Sync::Data));
  return *java;
}

JavaStepHost this_java_step_host(const fs::path& data_root, const std::optional<fs::path>& home) {
  JavaStepHost host;
  host.runtime_platform = std::string(runtime_platform_key(os::this_os()));
  host.places = platform::java_search_places(data_root, home);
  return host;
}

Result<JavaInstallation> resolve_launch_java(const http::Client& client, const Endpoints& endpoints,
                                             const LauncherPaths& paths, InstallReporter& reporter,
                                             const std::optional<std::string>& configured,
                                             const std::optional<JavaVersion>& java_version,
                                             const JavaStepHost& host) {
  // Empty both when the version has no Java entry and when that entry names no major version.
  const std::optional<std::uint32_t> major = java_version ? java_version->major_version : std::nullopt;
  Result<JavaInstallation> chosen = LauncherError::message("");
  // With a configured path, the managed runtime is neither installed nor probed.
  if (!blank(configured)) {
    chosen = choose_java(major, configured, host.places, host.probe_limits);
  } else {
    std::optional<std::string> component;
    // A component named by the version wins over the table. With none named, major 17 gives
    // java-runtime-gamma; with neither, `component` stays empty and nothing is downloaded.
    if (java_version && !blank(java_version->component)) {
      component = std::string(trim_unicode(*java_version->component));
    } else if (major) {
      component = runtime_component_for_major(*major);
    }
    std::optional<JavaInstallation> managed;
    if (component) {
      const RuntimeSource source{endpoints.vendor_launcher_meta, host.runtime_platform};
      auto java = install_managed_runtime(client, source, paths.root, *component, reporter, host.pause);
      if (java.ok()) {
        // An installed runtime still has to start. If the probe yields nothing, `managed` stays
        // empty and the machine's own runtimes are searched.
        managed = probe_java(*java, host.probe_limits);
        if (!managed) log::get(kInstallLogTarget)->warn("managed runtime at {} does not start", java->string());
      } else if (!install_stop_check(reporter).ok()) {
        return java.error();  // stopped: no other Java is looked for
      } else {
        // Any other failure is not final: it is logged and shown to the user, and the search goes
        // on with `managed` empty.
        const std::string why = java.error().display();
        log::get(kInstallLogTarget)->warn("could not install the managed Java runtime: {}", why);
        report_install_line(reporter, fmt::format(kRuntimeFallbackLine, why));
      }
    }
    chosen = managed ? Result<JavaInstallation>(std::move(*managed))
                     : choose_java(major, std::nullopt, host.places, host.probe_limits);
  }
  if (!chosen.ok()) return chosen;
  report_install_line(reporter, fmt::format(kChosenJavaLine, chosen->version, chosen->path));
  return chosen;
}

}  // namespace zl::core
