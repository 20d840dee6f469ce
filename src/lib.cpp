#include "lib.hpp"

#include "platform/log.hpp"

namespace zl {

int run(int, char**) {
  log::get(log::kRootTarget)->info("Zarvo Launcher {} starting on {} ({})", "1.0.0", "macos", "x86_64");
  log::flush();
  return 0;
}

}  // namespace zl
