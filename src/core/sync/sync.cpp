/*
 * Turns a manifest into jobs and takes them through phases: applicable files are compared with the
 * disk, stale ones are fetched, and leftovers are removed from the managed folders. prepare_jobs
 * resolves paths and keys once; the keys then pick out duplicate targets and form the expected set
 * that cleanup receives. Checks and downloads run several at a time, with a ticker reading
 * counters the workers share. Jobs point into the manifest and the stale list points into the
 * jobs, so neither may move or change during a sync. Cleanup is reached only when no required file
 * failed.
 */
#include "core/sync/sync.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/digests.hpp"
#include "core/sync/cleanup.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::sync {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "zarvo_launcher_lib::core::sync";

std::shared_ptr<spdlog::logger> logger() { return log::get(kLogTarget); }

// An unset callback counts as not stopped. Worker threads call this as well, so the callback must
// bear being called from several threads at once.
bool stopped(const SyncOptions& options) { return options.stop_requested && options.stop_requested(); }

// A job body that throws becomes its error, so no worker thread ends the process.
template <typename Fn>
Status guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return LauncherError::message(e.what());
  } catch (...) {
    return LauncherError::message("unknown failure");
  }
}

// Jobs that write one file must not run at once; a manifest may list a file twice.
std::map<std::string, std::shared_ptr<std::mutex>> shared_target_locks(const std::vector<FileJob>& jobs) {
  std::map<std::string, size_t> counts;
  for (const FileJob& job : jobs) ++counts[job.key];
  // Only a key listed at least twice gets a mutex; a key absent from this map tells the download
  // phase that no lock is needed.
  std::map<std::string, std::shared_ptr<std::mutex>> locks;
  for (const auto& [key, count] : counts) {
    if (count < 2) continue;
    locks.emplace(key, std::make_shared<std::mutex>());
  }
  // The count doubles as a marker: the first job of a shared key logs it and sets it to zero, so a
  // file listed 3 times gives one warning that says 3.
  for (const FileJob& job : jobs) {
    if (locks.contains(job.key) && counts[job.key] > 0) {
      logger()->warn("{} is listed {} times; its downloads run one after another", job.relative_path,
                     counts[job.key]);
      counts[job.key] = 0;
    }
  }
  return locks;
}

std::vector<bool> check_phase(const AppHandle& app, const std::vector<FileJob>& jobs, const SyncOptions& options) {
  std::uint64_t total_bytes = 0;
  for (const FileJob& job : jobs) total_bytes += job.entry->size;
  auto counters = std::make_shared<SyncCounters>(jobs.size(), total_bytes);
  auto ticker = spawn_sync_ticker(app, counters, SyncPhase::Checking, std::string(kCheckingMessage),
                                  options.ticker_period);
  // One char per job instead of vector<bool>, whose packed bits cannot be written from several
  // threads at once. Zero means not proven fresh, so a check that throws leaves its file to be
  // downloaded again.
  std::vector<char> fresh(jobs.size(), 0);
  tasks::for_each_collect(jobs.size(), kChecksInFlight, [&](size_t i) {
    return guarded([&] {
      if (stopped(options)) return ok_status();
      set_current_file(*counters, jobs[i].relative_path);
      fresh[i] = is_up_to_date(jobs[i]);
      counters->completedFiles.fetch_add(1);
      return ok_status();
    });
  });
  // The ticker ends before the results are handed back, so that no checking event arrives among
  // those of the next phase.
  ticker->stop_and_join();
  return {fresh.begin(), fresh.end()};
}

enum class Outcome { Downloaded, Skipped, Failed };
// A download passed over because of a stop keeps these defaults, Failed with no error. run_sync
// therefore has to ask about the stop before it reads the results.
struct Finished {
  Outcome outcome = Outcome::Failed;
  std::optional<LauncherError> error;
  std::uint64_t order = 0;  // when it finished among the downloads
};

std::vector<Finished> download_phase(const http::Client& client, const AppHandle& app,
                                     const std::vector<const FileJob*>& list, const std::vector<FileJob>& jobs,
                                     const SyncOptions& options) {
  std::uint64_t total_bytes = 0;
  for (const FileJob* job : list) total_bytes += job->entry->size;
  auto counters = std::make_shared<SyncCounters>(list.size(), total_bytes);
  // The locks come from all jobs, not just the stale ones, and are complete before the workers
  // start. The map is only read from then on and needs no lock itself.
  const auto locks = shared_target_locks(jobs);
  auto ticker = spawn_sync_ticker(app, counters, SyncPhase::Downloading, std::nullopt, options.ticker_period);
  std::vector<Finished> finished(list.size());
  std::atomic<std::uint64_t> finish_order{0};
  tasks::for_each_collect(list.size(), kDownloadsInFlight, [&](size_t i) {
    const FileJob& job = *list[i];
    if (stopped(options)) return ok_status();
    Status status = guarded([&]() -> Status {
      // Declared outside the if so that the lock lasts until the download is over; for a file
      // listed once it stays empty. The current file is set after the lock is gained, so progress
      // does not name a file that is still waiting its turn.
      std::unique_lock<std::mutex> hold;
      if (auto it = locks.find(job.key); it != locks.end()) hold = std::unique_lock(*it->second);
      set_current_file(*counters, job.relative_path);
      ZL_CHECK(download::download_file(client, job.entry->url, job.target,
                                       download::ExpectedDigest::sha256(job.entry->sha256),
                                       &counters->downloadedBytes, options.pause, job.entry->size));
      return ok_status();
    });
    // Failed and skipped files count as completed too, so the counter can reach the number of
    // listed files whatever the outcomes.
    counters->completedFiles.fetch_add(1);
    Finished& f = finished[i];
    if (status.ok()) {
      f.outcome = Outcome::Downloaded;
    } else if (job.entry->required) {
      // A failure is recorded, not returned, so the other downloads carry on and run_sync decides
      // once they have ended.
      f.error = LauncherError::message(
          fmt::format("Could not download {}: {}", job.relative_path, status.error().display()));
    } else {
      logger()->warn("optional file {} skipped: {}", job.relative_path, status.error().display());
      f.outcome = Outcome::Skipped;
    }
    f.order = finish_order.fetch_add(1);
    return ok_status();
  });
  ticker->stop_and_join();
  // Sorted by finishing order, so the failure reported is the one that happened first. If entries
  // 0 and 2 both fail and entry 2 ends earlier, the user sees the error of entry 2.
  std::sort(finished.begin(), finished.end(), [](const Finished& a, const Finished& b) { return a.order < b.order; });
  return finished;
}

// The managed folders that hold at least one expected file.
Result<std::vector<fs::path>> retained_folders(const ClientManifest& manifest, const fs::path& client_dir,
                                               const ExpectedSet& expected, const SyncHost& host) {
  std::vector<fs::path> retained;
  for (const std::string& managed : manifest.managedPaths) {
    const std::string relative = normalize_manifest_path(managed);
    if (relative.empty()) continue;
    ZL_TRY(fs::path folder, safe_join(client_dir, relative));
    const std::string prefix = expected_file_key(folder, host);
    // The character after the prefix must be a separator, otherwise a neighbour with a longer name
    // would match: for the folder /c/mods the key /c/mods/a.jar counts, while /c/mods2/a.jar does
    // not. Both sides come from expected_file_key, so they are compared in the same form.
    const bool holds_expected = std::any_of(expected.begin(), expected.end(), [&](const std::string& key) {
      return key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
             (key[prefix.size()] == '/' || key[prefix.size()] == '\\');
    });
    if (holds_expected) retained.push_back(std::move(folder));
  }
  return retained;
}

void emit_event(const AppHandle& app, SyncPhase phase, std::uint64_t completed, std::uint64_t total,
                std::string message) {
  SyncProgress p;
  p.phase = phase;
  p.completedFiles = completed;
  p.totalFiles = total;
  p.message = std::move(message);
  emit_sync_progress(app, p);
}

}  // namespace

// The jobs hold pointers to the manifest's entries, so the manifest must outlive them and its file
// list must not change meanwhile.
Result<std::vector<FileJob>> prepare_jobs(const ClientManifest& manifest, const fs::path& client_dir,
                                          const SyncHost& host) {
  std::vector<FileJob> jobs;
  for (const ManifestFile& file : manifest.files) {
    if (!applies_to_this_os(file, host)) continue;
    FileJob job;
    // Taken before the push, so positions have no gaps: with three entries of which the second is
    // for another system, the jobs get 0 and 1.
    job.position = jobs.size();
    job.relative_path = normalize_manifest_path(file.path);
    ZL_TRY(job.target, safe_join(client_dir, job.relative_path));
    job.key = expected_file_key(job.target, host);
    job.entry = &file;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Tests run from cheap to costly: file type, length, then the hash of the whole content. A size of
// 0 in the manifest means no length was given, and the hash alone decides.
bool is_up_to_date(const FileJob& job) {
  struct stat st {};
  if (::stat(job.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A length that differs is reason enough; no need to read the file.
  if (job.entry->size > 0 && static_cast<std::uint64_t>(st.st_size) != job.entry->size) return false;
  auto digest = hash::file_hex_digest(hash::Algorithm::Sha256, job.target, kHashBlockBytes);
  // A file that cannot be read counts as outdated, so it is fetched again instead of failing the
  // sync.
  if (!digest) {
    logger()->warn("could not hash {}: {}", utf8_lossy(job.target.native()), digest.error().display());
    return false;
  }
  return hash::digest_matches(job.entry->sha256, *digest);
}

Result<SyncSummary> run_sync(const http::Client& client, const AppHandle& app, const ClientManifest& manifest,
                             const fs::path& client_dir, const SyncHost& host, const SyncOptions& options) {
  std::error_code ec;
  fs::create_directories(client_dir, ec);
  if (ec) return LauncherError::from_error_code(ec);

  ZL_TRY(const std::vector<FileJob> jobs, prepare_jobs(manifest, client_dir, host));
  ExpectedSet expected;
  for (const FileJob& job : jobs) expected.insert(job.key);

  SyncSummary summary;
  const std::vector<bool> fresh = check_phase(app, jobs, options);
  if (stopped(options)) return LauncherError::message(kSyncStoppedText);
  std::vector<const FileJob*> stale;
  // The stale pointers stay valid because jobs is const and never grows after this.
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (fresh[i]) ++summary.verified;
    else stale.push_back(&jobs[i]);
  }

  if (!stale.empty()) {
    std::optional<LauncherError> failure;
    std::vector<Finished> finished = download_phase(client, app, stale, jobs, options);
    if (stopped(options)) return LauncherError::message(kSyncStoppedText);
    for (Finished& f : finished) {
      if (f.outcome == Outcome::Downloaded) ++summary.downloaded;
      else if (f.outcome == Outcome::Skipped) ++summary.skipped;
      else if (!failure) failure = std::move(f.error);
    }
    // Files fetched meanwhile stay; nothing is cleaned from an incomplete folder.
    if (failure) return std::move(*failure);
  }

  ZL_TRY(const std::vector<fs::path> retained, retained_folders(manifest, client_dir, expected, host));
  if (!retained.empty() && !manifest.files.empty()) {
    // Skipped optional files are missing from this count: with 10 jobs, 7 verified, 2 downloaded
    // and 1 skipped it shows 9 of 10. The final event then reports 10 of 10.
    emit_event(app, SyncPhase::Cleaning, summary.downloaded + summary.verified, jobs.size(), kCleaningMessage);
    try {
      // The expected set is given away here and must not be used below. get() waits for the
      // cleanup, and an exception from it becomes this function's error.
      summary.removed = spawn_managed_cleanup(client_dir, retained, std::move(expected), host).get();
    } catch (const std::exception& e) {
      return LauncherError::message(fmt::format("Cleaning the client folder failed: {}", e.what()));
    }
  }

  emit_event(app, SyncPhase::Done, jobs.size(), jobs.size(),
             summary.downloaded == 0 && summary.removed == 0
                 ? std::string(kUpToDateMessage)
                 : fmt::format("Updated: {} downloaded, {} removed", summary.downloaded, summary.removed));
  return summary;
}

SyncProgress sync_error_progress(const ClientManifest& manifest, const SyncHost& host, std::string message) {
  SyncProgress p;
  p.phase = SyncPhase::Error;
  p.totalFiles = manifest.files.size();
  for (const ManifestFile& file : manifest.files) {
    if (applies_to_this_os(file, host)) p.totalBytes += file.size;
  }
  p.message = std::move(message);
  return p;
}

}  // namespace zl::sync
