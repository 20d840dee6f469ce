// No C++ exception may unwind through C code (libcurl, GLib, GTK, WebKit
// call back into ours) or end a thread: such edges run their body through
// `catching`, which turns a throw into a LauncherError the caller stores,
// reports or logs, and then ends the call cleanly.
#pragma once

#include <optional>
#include <string_view>

#include "error.hpp"
#include "platform/log.hpp"

namespace zl::platform {

// The error of the exception being handled; call only inside a catch block.
LauncherError current_exception_error();

// What a throw becomes when not even its error can be made (no memory for its
// text, a description that throws itself). Short enough to need no allocation.
inline constexpr const char* kUndescribedFailureText = "Internal error";
LauncherError undescribed_failure() noexcept;

// Runs `body`; nothing when it returned, its error when it threw: always an
// error then, one that says nothing more when its own could not be made.
template <typename Body>
[[nodiscard]] std::optional<LauncherError> catching(Body&& body) noexcept {
  try {
    body();
    return std::nullopt;
  } catch (...) {
    try {
      return current_exception_error();
    } catch (...) {
      return undescribed_failure();
    }
  }
}

// Logs "{what}: {error}" under `target` at `level`; a log that fails is dropped.
void log_failure(std::string_view target, spdlog::level::level_enum level, std::string_view what,
                 const LauncherError& error) noexcept;

// Runs `body`, a step that may fail without ending the work around it: a
// throw is logged as "{what}: {error}" under `target` at `level`, and the
// work goes on. Whether the body returned.
template <typename Body>
bool logging_failure(std::string_view target, spdlog::level::level_enum level, std::string_view what,
                     Body&& body) noexcept {
  const auto error = catching(std::forward<Body>(body));
  if (error) log_failure(target, level, what, *error);
  return !error;
}

// The same at an edge with no caller to hand a failure to (a thread's body,
// a C callback): logged as an error under the root target.
template <typename Body>
void logging_throws(std::string_view what, Body&& body) noexcept {
  logging_failure(log::kRootTarget, spdlog::level::err, what, std::forward<Body>(body));
}

}  // namespace zl::platform
