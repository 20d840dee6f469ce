// The three settings commands and `get_paths`, the folders the page shows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "settings.hpp"

namespace zl {

struct AppState;

namespace commands {

nlohmann::ordered_json get_settings(AppState& state);
Result<nlohmann::ordered_json> save_settings(AppState& state, const std::filesystem::path& data_root,
                                             Settings settings);
Result<nlohmann::ordered_json> reset_settings(AppState& state, const std::filesystem::path& data_root);

// The eleven folders for the given client folder (or the settings' one), created.
Result<nlohmann::ordered_json> get_paths(AppState& state, const std::filesystem::path& data_root,
                                         const std::optional<std::string>& client_dir);

}  // namespace commands
}  // namespace zl
