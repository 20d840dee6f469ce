// What the launcher's self-update task asks of the update client: check for a
// newer release, download and verify its package, install it, restart. The
// real client lives in core/update/client; tests hand the task their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "error.hpp"
#include "core/update/release.hpp"

namespace zl::update {

struct DownloadCallbacks {
  // Once per received chunk: its length and the announced total length, if any.
  std::function<void(uint64_t chunk_bytes, std::optional<uint64_t> total_bytes)> on_chunk;
  // Once, when the body has ended (before the signature is checked).
  std::function<void()> on_finished;
};

struct UpdaterClient {
  // The release offered for this platform when it is newer than the running launcher.
  std::function<Result<std::optional<UpdateOffer>>()> check;
  // The package's bytes, returned only once its signature has been verified.
  std::function<Result<std::string>(const UpdateOffer& offer, const DownloadCallbacks& callbacks)> download;
  // Puts a verified package in place of the running launcher.
  std::function<Status(const UpdateOffer& offer, const std::string& package)> install;
  // Starts the installed launcher in place of this process; returns only on failure.
  std::function<Status()> restart;
};

}  // namespace zl::update
