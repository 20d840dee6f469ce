// Commands that hand a link or one of the launcher's folders to the desktop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/os.hpp"

namespace zl {

struct AppState;

namespace commands {

// Opens a secure web link in the default browser.
Result<void> open_url(AppState& state, const std::string& url);
// Shows one of the launcher's own folders (data root, client, a build's folder).
Result<void> open_dir(AppState& state, const std::filesystem::path& data_root, const std::string& path);

// Whether a link may be handed to the desktop: "https://" with a host, no
// credentials, no white space or control characters.
bool is_openable_link(std::string_view url);

}  // namespace commands

// Total physical memory in MiB, read afresh on every call, saturated at the
// 32-bit maximum. Never fails.
Result<nlohmann::json> get_system_ram_mb(
    const std::function<std::uint64_t()>& total_memory_bytes = os::total_memory_bytes);

}  // namespace zl
