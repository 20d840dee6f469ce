#include "platform/no_throw.hpp"

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace zl::platform {

LauncherError current_exception_error() {
  try {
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

void log_thrown(std::string_view where, const LauncherError& error) noexcept {
  try {
    log::get(log::kRootTarget)->error("{} failed: {}", where, error.display());
  } catch (...) {
  }
}

}  // namespace zl::platform
