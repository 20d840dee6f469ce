// Small commands about the machine.
#pragma once

#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/os.hpp"

namespace zl {

// Total physical memory in MiB, read afresh on every call, saturated at the
// 32-bit maximum. Never fails.
Result<nlohmann::json> get_system_ram_mb(const std::function<std::uint64_t()>& total_memory_bytes = os::total_memory_bytes);

}  // namespace zl
