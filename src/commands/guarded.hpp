// File work of a command run so that nothing it throws leaves the command:
// an exception becomes the command's own message, the prefix followed by
// what was thrown.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "error.hpp"

namespace zl::commands {

template <typename Work>
auto guarded(std::string_view prefix, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    return LauncherError::message(std::string(prefix) + e.what());
  } catch (...) {
    return LauncherError::message(std::string(prefix) + "unknown failure");
  }
}

}  // namespace zl::commands
