// The launcher's folder layout under its data root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace zl {

struct AppState;

inline constexpr const char* kNoDataRoot =
    "Could not determine your user data directory, so the launcher has nowhere to install to.";

struct LauncherPaths {
  std::filesystem::path root;
  std::filesystem::path client;
  std::filesystem::path mods;
  std::filesystem::path config;
  std::filesystem::path resourcepacks;
  std::filesystem::path shaderpacks;
  std::filesystem::path cache;
  std::filesystem::path logs;
  std::filesystem::path versions;
  std::filesystem::path assets;
  std::filesystem::path libraries;
};

// The eleven paths as text, for the page.
struct PathsInfo {
  std::string root, client, mods, config, resourcepacks, shaderpacks, cache, logs, versions, assets,
      libraries;
};

// $HOME when set and not empty, else the user database's home folder.
std::optional<std::filesystem::path> home_folder();

// home_folder() + "Library/Application Support/Zarvo". Start-up computes it
// once and hands it down; nothing else asks.
Result<std::filesystem::path> data_root();

// A folder text from the page must name a folder on its own: a NUL byte in it
// or a relative path (which would resolve against the launcher's working
// folder) is refused with a message naming `what` and the text.
Status check_folder_text(std::string_view text, std::string_view what);

// The layout around `data_root` for a client folder: the trimmed text as
// written when given and not blank (refused by check_folder_text when it must
// be), else data_root/"client". Touches nothing on disk.
Result<LauncherPaths> build_launcher_paths(const std::filesystem::path& data_root,
                                           const std::optional<std::string>& client);

std::filesystem::path default_client_dir(const std::filesystem::path& data_root);

// The command's client folder when given and not blank, else the settings' one.
Result<LauncherPaths> resolve_client_paths(AppState& state, const std::filesystem::path& data_root,
                                           const std::optional<std::string>& client_dir);

// Creates the eleven folders in order; stops at the first that fails.
Status ensure_launcher_dirs(const LauncherPaths& paths);

PathsInfo paths_info(const LauncherPaths& paths);
nlohmann::ordered_json paths_to_json(const PathsInfo& info);

}  // namespace zl
