// Bringing the player's client folder in line with the server's manifest:
// check every listed file, download the missing and outdated ones, remove
// what the managed folders hold beyond the manifest, and report progress.
//
//   ZL_TRY(SyncSummary summary, run_sync(state.http_client, app, manifest, paths.client,
//                                        sync_host_for(os::this_os())));
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "core/download.hpp"
#include "core/sync/manifest.hpp"
#include "core/sync/progress.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "platform/http.hpp"

namespace zl::sync {

inline constexpr size_t kChecksInFlight = 6;
inline constexpr size_t kDownloadsInFlight = 6;
inline constexpr size_t kHashBlockBytes = 131072;

inline constexpr const char* kCheckingMessage = "Checking client files\u2026";
inline constexpr const char* kCleaningMessage = "Removing outdated files\u2026";
inline constexpr const char* kUpToDateMessage = "Client is up to date";
inline constexpr const char* kSyncStoppedText = "The sync was stopped before the client folder was complete.";

struct SyncSummary {
  std::uint64_t downloaded = 0;
  std::uint64_t removed = 0;
  std::uint64_t verified = 0;
  std::uint64_t skipped = 0;
};
constexpr auto describe_json(json::Tag<SyncSummary>) {
  using namespace json;
  return record<SyncSummary>("struct SyncSummary", required("downloaded", &SyncSummary::downloaded),
                             required("removed", &SyncSummary::removed),
                             required("verified", &SyncSummary::verified),
                             required("skipped", &SyncSummary::skipped));
}

// One entry of the manifest that applies to this system.
struct FileJob {
  size_t position = 0;          // among the applicable entries, in manifest order
  std::string relative_path;    // the normalised path, as events and messages show it
  std::filesystem::path target;
  std::string key;              // expected_file_key of the target
  const ManifestFile* entry = nullptr;
};

// Waits and periods the sync is given, so a benchmark can leave the ticker's
// floor out and tests need not wait out download retries.
struct SyncOptions {
  std::chrono::milliseconds ticker_period = kTickerPeriod;
  download::Pause pause = download::sleep_pause;
  // Whether the player asked the sync to stop; looked at before each file. Unset: never.
  std::function<bool()> stop_requested;
};

// The applicable entries as jobs, every path joined under the client folder;
// the first path safe_join refuses fails the whole list.
Result<std::vector<FileJob>> prepare_jobs(const ClientManifest& manifest, const std::filesystem::path& client_dir,
                                          const SyncHost& host);

// Whether a job's file is already as the manifest says: a regular file of the
// given length (when one is given) whose SHA-256 matches.
bool is_up_to_date(const FileJob& job);

// The whole sync. Sends the phases' events and the final done event; the
// caller sends the error event when it fails (see sync_error_progress). A
// stop ends it between files with kSyncStoppedText: the files in flight are
// finished whole, none is left half written, and nothing is cleaned.
Result<SyncSummary> run_sync(const http::Client& client, const AppHandle& app, const ClientManifest& manifest,
                             const std::filesystem::path& client_dir, const SyncHost& host,
                             const SyncOptions& options = {});

// The error event: every entry counts in totalFiles, only this system's in totalBytes.
SyncProgress sync_error_progress(const ClientManifest& manifest, const SyncHost& host, std::string message);

}  // namespace zl::sync
