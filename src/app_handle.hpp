// What native code may ask of the running application. The shell fills it in
// for the window; the command-line driver and tests fill it in their own way.
#pragma once

#include <functional>
#include <string>

#include "error.hpp"

namespace zl {

struct AppHandle {
  // Delivers a compact JSON payload on an event channel ("launch://state") to
  // every listener. May be called from any thread. Fails when nothing could
  // be delivered; callers that must not care drop the error.
  std::function<Status(const std::string& channel, const std::string& payload_json)> emit;
};

}  // namespace zl
