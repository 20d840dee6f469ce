// The verified download: every file fetched for the game goes through
// `download_file`, which streams the body into a private temporary file
// beside the target, hashes it on the way, and renames it over the target
// only when the digest matches. Failed attempts are retried.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/http.hpp"

namespace zl::download {

inline constexpr const char* kLogTarget = "zarvo_launcher_lib::core::download";
inline constexpr int kAttempts = 3;
// The pause after failed attempt n is n times this.
inline constexpr std::chrono::milliseconds kRetryStep{400};
// `fetch_bytes` serves metadata documents; none comes near this.
inline constexpr size_t kMaxFetchBytes = 32 * 1024 * 1024;

// What the body must hash to. The text is borrowed for the call.
struct ExpectedDigest {
  enum class Kind { None = 0, Sha1 = 1, Sha256 = 2 };
  Kind kind = Kind::None;
  std::string_view hex;

  static ExpectedDigest none() { return {}; }
  static ExpectedDigest sha1(std::string_view hex) { return {Kind::Sha1, hex}; }
  static ExpectedDigest sha256(std::string_view hex) { return {Kind::Sha256, hex}; }
};

// Bytes written so far, shared by concurrent downloads that report progress.
using ProgressCounter = std::atomic<std::uint64_t>;

// Waits between attempts. Tests pass one that records instead of sleeping.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds delay);

// Fetches `url` to `target` through `client`, checking `digest`. Up to 3
// attempts. Returns the bytes written by the successful attempt. With a
// `declared_size`, an attempt whose body grows past it fails at once (a
// Network error), before more of it reaches the disk; 0 declares nothing.
Result<std::uint64_t> download_file(const http::Client& client, std::string_view url,
                                    const std::filesystem::path& target, ExpectedDigest digest,
                                    ProgressCounter* progress = nullptr, const Pause& pause = sleep_pause,
                                    std::optional<std::uint64_t> declared_size = std::nullopt);

// A small document into memory (at most kMaxFetchBytes), with the same retries.
Result<std::string> fetch_bytes(const http::Client& client, std::string_view url,
                                const Pause& pause = sleep_pause);

// Keeps a regular file whose size is `size` (or above zero when no size is
// given) without hashing it; otherwise downloads, no further than `size`.
// True when it downloaded.
Result<bool> ensure_file(const http::Client& client, std::string_view url, const std::filesystem::path& target,
                         ExpectedDigest digest, std::optional<std::uint64_t> size,
                         ProgressCounter* progress = nullptr, const Pause& pause = sleep_pause);

// Subtracts `amount`, stopping at zero.
void take_back(ProgressCounter& counter, std::uint64_t amount);

}  // namespace zl::download
