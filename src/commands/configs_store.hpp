// The config preset store: "config-presets"/<id>/{"preset.json", "config"}
// under the data root. Nothing is cached; every call reads the disk afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/record.hpp"

namespace zl::commands {

inline constexpr const char* kPresetsFolder = "config-presets";
inline constexpr const char* kPresetFile = "preset.json";
inline constexpr size_t kPresetNameScalars = 60;

inline constexpr const char* kBadPresetId = "Некорректный идентификатор конфига.";
inline constexpr const char* kPresetNotFound = "Этот конфиг не найден — возможно, он был удалён.";
inline constexpr const char* kBlankPresetName = "Введите название конфига.";

// The content of "preset.json".
struct Meta {
  std::string name;
  std::uint64_t createdAt = 0;  // whole seconds since the epoch
};
constexpr auto describe_json(json::Tag<Meta>) {
  using namespace json;
  return record<Meta>("struct Meta", required("name", &Meta::name), required("createdAt", &Meta::createdAt))
      .also_from_sequence();
}

// One preset as the page sees it.
struct ConfigPreset {
  std::string id;
  std::string name;
  std::uint64_t files = 0;  // regular files below its config folder
  std::uint64_t bytes = 0;
  std::uint64_t createdAt = 0;
  std::string path;  // its config folder
};
constexpr auto describe_json(json::Tag<ConfigPreset>) {
  using namespace json;
  return record<ConfigPreset>("struct ConfigPreset", required("id", &ConfigPreset::id),
                              required("name", &ConfigPreset::name), required("files", &ConfigPreset::files),
                              required("bytes", &ConfigPreset::bytes),
                              required("createdAt", &ConfigPreset::createdAt), required("path", &ConfigPreset::path));
}

// 1 to 64 bytes, each "-" or an ASCII hex digit of either case.
bool is_valid_preset_id(std::string_view id);

// A fresh random UUID version 4, lower-case 8-4-4-4-12.
std::string new_preset_id();

// "config-presets" in the data root.
Result<std::filesystem::path> presets_dir(const std::filesystem::path& data_root);

// The folder of an existing preset; the id is checked before any file is touched.
Result<std::filesystem::path> preset_dir_by_id(const std::filesystem::path& data_root, std::string_view id);

// Trimmed, non-empty, at most the first 60 scalar values.
Result<std::string> preset_name(std::string_view raw);

// A new preset's id and its draft: a temporary folder in the store with an
// empty config folder and its "preset.json", which no listing shows. The
// drafts of saves that were killed part-way are removed first.
Result<std::pair<std::string, std::filesystem::path>> create_preset(const std::filesystem::path& data_root, const std::string& name);

// Renames a whole draft into place as the preset `id`; its folder.
Result<std::filesystem::path> publish_preset(const std::filesystem::path& draft, std::string_view id);

// The preset in `folder` with its file counts; nothing when it cannot be read.
std::optional<ConfigPreset> read_preset(const std::filesystem::path& folder);

// Newest first; equal times by name, byte-wise; otherwise the listing's
// order. Only folders named by a valid id count; abandoned drafts are removed.
Result<std::vector<ConfigPreset>> list_presets(const std::filesystem::path& data_root);

nlohmann::ordered_json preset_to_json(const ConfigPreset& preset);

}  // namespace zl::commands
