/*
 * Sorts a caught exception by type into a LauncherError and writes failures to the log without
 * letting a second exception out. `catching` calls the first function from its catch block and
 * turns to the second when that one throws.
 */
#include "platform/no_throw.hpp"

#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace zl::platform {

LauncherError current_exception_error() {
  try {
    // Rethrows the exception in flight so that the handlers can pick it by type. filesystem_error
    // derives from system_error, and that from std::exception, so the narrower handlers must stand
    // first.
    throw;
  } catch (const std::bad_alloc&) {
    return LauncherError::message("The launcher ran out of memory.");
  } catch (const std::filesystem::filesystem_error& e) {
    return LauncherError::from_filesystem(e);
  } catch (const std::system_error& e) {
    return LauncherError::from_error_code(e.code());
  } catch (const std::exception& e) {
    return LauncherError::message(fmt::format("Internal error: {}", e.what()));
  } catch (...) {
    return LauncherError::message("Internal error: an unknown exception");
  }
}

LauncherError undescribed_failure() noexcept {
  // The text fits in the string's own room, so making it allocates nothing and cannot fail.
  static_assert(std::char_traits<char>::length(kUndescribedFailureText) <= 15);
  return LauncherError::message(kUndescribedFailureText);
}

void log_failure(std::string_view target, spdlog::level::level_enum level, std::string_view what,
                 const LauncherError& error) noexcept {
  try {
    log::get(std::string(target))->log(level, "{}: {}", what, error.display());
  } catch (...) {
  }
}

}  // namespace zl::platform
