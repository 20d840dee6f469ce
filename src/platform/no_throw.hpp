// No C++ exception may unwind through C code (libcurl, GLib, GTK, WebKit
// call back into ours) or end a thread: such edges run their body through
// `catching`, which turns a throw into a LauncherError the caller stores,
// reports or logs, and then ends the call cleanly.
#pragma once

#include <optional>
#include <string_view>

#include "error.hpp"

namespace zl::platform {

// The error of the exception being handled; call only inside a catch block.
LauncherError current_exception_error();

// Runs `body`; nothing when it returned, its error when it threw.
template <typename Body>
std::optional<LauncherError> catching(Body&& body) noexcept {
  try {
    body();
    return std::nullopt;
  } catch (...) {
    try {
      return current_exception_error();
    } catch (...) {
      return std::nullopt;  // not even the error could be made; the call still ends cleanly
    }
  }
}

void log_thrown(std::string_view where, const LauncherError& error) noexcept;

// Runs `body` at an edge with no caller to hand a failure to: a throw is logged
// under `where` and otherwise ignored.
template <typename Body>
void logging_throws(std::string_view where, Body&& body) noexcept {
  if (auto error = catching(std::forward<Body>(body))) log_thrown(where, *error);
}

}  // namespace zl::platform
