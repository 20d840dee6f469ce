#include "commands/system.hpp"

namespace zl {

Result<nlohmann::json> get_system_ram_mb(const std::function<std::uint64_t()>& total_memory_bytes) {
  return nlohmann::json(os::mib_saturated(total_memory_bytes()));
}

}  // namespace zl
