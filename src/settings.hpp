// The player's settings and their file "settings.json" in the data root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/record.hpp"

namespace zl {

struct AppState;

struct BuildEntry {
  std::string id;
  std::string name;
  std::string manifestUrl;
  std::string clientDir;
  std::string minecraft;
  std::string loader;
  std::optional<std::string> loaderVersion;
  std::string configPreset;
};

constexpr auto describe_json(json::Tag<BuildEntry>) {
  using namespace json;
  return record<BuildEntry>("struct BuildEntry", required("id", &BuildEntry::id),
                            required("name", &BuildEntry::name), defaulted("manifestUrl", &BuildEntry::manifestUrl),
                            required("clientDir", &BuildEntry::clientDir),
                            defaulted("minecraft", &BuildEntry::minecraft), defaulted("loader", &BuildEntry::loader),
                            optional("loaderVersion", &BuildEntry::loaderVersion),
                            defaulted("configPreset", &BuildEntry::configPreset))
      .also_from_sequence();
}

struct Settings {
  std::string clientDir;
  uint32_t ramMb = 4096;
  std::optional<std::string> javaPath;
  bool autoConnect = true;
  bool closeOnLaunch = false;
  bool minimizeOnLaunch = true;
  bool autoCheckUpdates = true;
  bool fullscreen = false;
  std::string jvmArgs;
  float accentHue = 262.0f;
  float accentSat = 83.0f;
  std::string uiStyle = "glass";
  bool halloween = true;
  bool invisible = false;
  std::vector<BuildEntry> builds;
  std::string activeBuildId = "server";
  std::string serverConfigPreset;
};

// Every key may be missing; the defaults are the member initializers (and
// the client folder, which settings_default fills in).
constexpr auto describe_json(json::Tag<Settings>) {
  using namespace json;
  return record<Settings>(
             "struct Settings", defaulted("clientDir", &Settings::clientDir), defaulted("ramMb", &Settings::ramMb),
             optional("javaPath", &Settings::javaPath), defaulted("autoConnect", &Settings::autoConnect),
             defaulted("closeOnLaunch", &Settings::closeOnLaunch),
             defaulted("minimizeOnLaunch", &Settings::minimizeOnLaunch),
             defaulted("autoCheckUpdates", &Settings::autoCheckUpdates), defaulted("fullscreen", &Settings::fullscreen),
             defaulted("jvmArgs", &Settings::jvmArgs), defaulted("accentHue", &Settings::accentHue),
             defaulted("accentSat", &Settings::accentSat), defaulted("uiStyle", &Settings::uiStyle),
             defaulted("halloween", &Settings::halloween), defaulted("invisible", &Settings::invisible),
             defaulted("builds", &Settings::builds), defaulted("activeBuildId", &Settings::activeBuildId),
             defaulted("serverConfigPreset", &Settings::serverConfigPreset))
      .also_from_sequence();
}

inline constexpr const char* kSettingsFile = "settings.json";
// Real settings are a few kilobytes; a larger file is not read.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 8ull * 1024 * 1024;

// The client folder defaults to "client" in the data root.
Settings settings_default(const std::filesystem::path& data_root);
void settings_normalise(Settings& settings, const std::filesystem::path& data_root);
// Whether a build is kept; records its trimmed id in `kept` when it is.
bool keep_build_entry(std::set<std::string>& kept, const BuildEntry& entry);

Settings settings_snapshot(AppState& state);
void store_settings(AppState& state, Settings settings);

// Reads settings from JSON text by the settings' reading rules; missing keys
// take their defaults. Not normalised.
Result<Settings> settings_from_value(std::string_view json_text);

nlohmann::ordered_json settings_to_ordered_json(const Settings& settings);
// Compact form, the commands' result.
std::string settings_to_json(const Settings& settings);
// The file's pretty form (two-space indent, no final line break).
std::string settings_to_pretty_json(const Settings& settings);

// Normalises, creates the client folder layout, writes the file and stores
// the settings in the state. Returns them as saved.
Result<Settings> save_settings_file(AppState& state, const std::filesystem::path& data_root, Settings settings);

// Reads "settings.json" at start: defaults when missing (silently), when it
// cannot be read or does not parse (with a warn line). Never writes.
Settings load_settings_at_start(const std::filesystem::path& data_root);

}  // namespace zl
