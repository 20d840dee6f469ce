#include "core/download.hpp"

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/digests.hpp"
#include "platform/log.hpp"
#include "text.hpp"

namespace zl::download {

namespace {

namespace fs = std::filesystem;

// The name a Verification error gives the file.
std::string display_name(const fs::path& target) {
  return target.has_filename() ? utf8_lossy(target.filename().native()) : utf8_lossy(target.native());
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// One attempt; on failure nothing of it is left on disk or in the counter.
Result<std::uint64_t> attempt_download(const http::Client& client, std::string_view url, const fs::path& target,
                                       ExpectedDigest digest, ProgressCounter* progress,
                                       std::optional<std::uint64_t> declared_size) {
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return LauncherError::from_error_code(ec);
  }
  std::optional<hash::Hasher> hasher;
  if (digest.kind == ExpectedDigest::Kind::Sha1) hasher.emplace(hash::Algorithm::Sha1);
  if (digest.kind == ExpectedDigest::Kind::Sha256) hasher.emplace(hash::Algorithm::Sha256);

  std::optional<platform::AtomicFile> file;
  std::uint64_t written = 0;
  // A body longer than its file is declared to be cannot pass the digest:
  // it is stopped there, before it fills the disk.
  auto too_long = [&] {
    return LauncherError::network(
        fmt::format("the response from {} is larger than the {} bytes declared", url, *declared_size));
  };
  auto on_head = [&](const http::ResponseHead& head) -> Status {
    if (!is_success(head.status)) {
      return LauncherError::message(fmt::format("Download failed with HTTP {} \u2014 {}", head.status, url));
    }
    if (const auto announced = head.announced_length(); declared_size && announced && *announced > *declared_size) {
      return too_long();
    }
    ZL_TRY(auto created, platform::AtomicFile::create(target));
    file.emplace(std::move(created));
    return ok_status();
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    if (declared_size && chunk.size() > *declared_size - written) return too_long();
    if (hasher) hasher->update(chunk);
    ZL_CHECK(file->write(chunk));
    written += chunk.size();
    if (progress) progress->fetch_add(chunk.size(), std::memory_order_relaxed);
    return ok_status();
  };
  // The temporary file goes with `file`; only the counter needs putting back.
  auto fail = [&](LauncherError error) -> LauncherError {
    if (file) file->discard();
    if (progress) take_back(*progress, written);
    return error;
  };

  auto sent = client.send(http::Request::get(std::string(url)), on_head, on_chunk);
  if (!sent.ok()) return fail(std::move(sent).error());
  if (!file) return fail(LauncherError::network(fmt::format("{} sent no response head", url)));

  if (hasher) {
    std::string got = hasher->finish_hex();
    if (!hash::digest_matches(digest.hex, got)) {
      return fail(LauncherError::verification(display_name(target), std::string(digest.hex), std::move(got)));
    }
  }
  // The rename replaces a file atomically, so an old file is never deleted
  // first; only an empty folder in the way has to go.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(target, ec))) fs::remove(target, ec);
  // No fsync: every downloaded file is checked (digest or size) before it is
  // used again, so one lost to a power cut is simply fetched anew.
  if (auto committed = file->commit(platform::Sync::None); !committed) return fail(std::move(committed).error());
  return written;
}

Result<std::string> attempt_fetch(const http::Client& client, std::string_view url) {
  std::string body;
  auto on_head = [&](const http::ResponseHead& head) -> Status {
    if (!is_success(head.status)) {
      return LauncherError::message(fmt::format("{} responded with HTTP {}", url, head.status));
    }
    return ok_status();
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    if (body.size() + chunk.size() > kMaxFetchBytes) {
      return LauncherError::network(fmt::format("the response from {} is larger than {} bytes", url, kMaxFetchBytes));
    }
    body.append(chunk);
    return ok_status();
  };
  ZL_CHECK(client.send(http::Request::get(std::string(url)), on_head, on_chunk));
  return body;
}

}  // namespace

void sleep_pause(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

void take_back(ProgressCounter& counter, std::uint64_t amount) {
  std::uint64_t current = counter.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t next = current < amount ? 0 : current - amount;
    if (counter.compare_exchange_weak(current, next, std::memory_order_relaxed)) return;
  }
}

Result<std::uint64_t> download_file(const http::Client& client, std::string_view url, const fs::path& target,
                                    ExpectedDigest digest, ProgressCounter* progress, const Pause& pause,
                                    std::optional<std::uint64_t> declared_size) {
  // Manifests write 0 for a length they do not know.
  if (declared_size == 0u) declared_size.reset();
  for (int attempt = 1;; ++attempt) {
    auto result = attempt_download(client, url, target, digest, progress, declared_size);
    if (result.ok() || attempt == kAttempts) return result;
    log::get(kLogTarget)->warn("{} failed (attempt {}/{}): {}", url, attempt, kAttempts, result.error().display());
    pause(attempt * kRetryStep);
  }
}

Result<std::string> fetch_bytes(const http::Client& client, std::string_view url, const Pause& pause) {
  for (int attempt = 1;; ++attempt) {
    auto result = attempt_fetch(client, url);
    if (result.ok() || attempt == kAttempts) return result;
    pause(attempt * kRetryStep);
  }
}

Result<bool> ensure_file(const http::Client& client, std::string_view url, const fs::path& target,
                         ExpectedDigest digest, std::optional<std::uint64_t> size, ProgressCounter* progress,
                         const Pause& pause) {
  std::error_code ec;
  const auto status = fs::status(target, ec);
  if (!ec && fs::is_regular_file(status)) {
    const std::uint64_t length = fs::file_size(target, ec);
    if (!ec && (size ? length == *size : length > 0)) return false;
  }
  ZL_CHECK(download_file(client, url, target, digest, progress, pause, size));
  return true;
}

}  // namespace zl::download
