// The config preset commands: list presets, copy one into a game folder,
// delete one, save a build's config folder as a new preset, and import one
// from a folder or a ZIP archive. None takes the application state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/configs_store.hpp"
#include "error.hpp"
#include "platform/zip.hpp"

namespace zl::commands {

inline constexpr const char* kConfigInterrupted = "Операция с конфигом прервана: ";
inline constexpr const char* kNoBuildFolder = "Не указана папка сборки.";
inline constexpr const char* kNoConfigFolder = "У этой сборки ещё нет папки config — запустите её хотя бы один раз.";
inline constexpr const char* kNotAConfigSource = "Выберите папку с конфигами или .zip-архив.";
inline constexpr const char* kArchiveWontOpen = "Не удалось открыть архив: ";
inline constexpr const char* kNoConfigFiles = "В выбранном источнике нет файлов конфигов.";
inline constexpr const char* kPresetUnreadable = "Не удалось прочитать сохранённый конфиг.";
inline constexpr const char* kCopyIntoItself = "Нельзя скопировать папку конфигов саму в себя.";
// {} is the destination folder.
inline constexpr const char* kDestinationIsLink = "Папка {} — ссылка на другую папку; конфиги в неё не копируются.";

// Copies the regular files below `source` into `destination` (made first),
// merging: same paths are replaced, nothing else is removed. Each file is
// written whole to a temporary sibling and renamed, keeping its permission
// bits; links are neither copied nor followed, and the destination itself
// may not be a link. Refused when the two folders are the same or one lies
// inside the other. Returns the files copied.
Result<std::uint64_t> copy_dir_recursive(const std::filesystem::path& source,
                                         const std::filesystem::path& destination);

// A new preset filled from `folder`; removed again when nothing was copied.
Result<ConfigPreset> import_from_folder(const std::string& name, const std::filesystem::path& folder);

// The entry's name with "\" as "/", or nothing when its data cannot be opened.
std::optional<std::string> zip_entry_name(const zip::Archive& archive, std::uint64_t index);

Result<nlohmann::ordered_json> config_presets_list(const std::filesystem::path& data_root);
Result<nlohmann::json> config_preset_apply(const std::filesystem::path& data_root, const std::string& id, const std::string& client_dir);
Status config_preset_delete(const std::filesystem::path& data_root, const std::string& id);
Result<nlohmann::ordered_json> config_preset_from_build(const std::filesystem::path& data_root, const std::string& name,
                                                        const std::string& client_dir);
Result<nlohmann::ordered_json> config_preset_import(const std::filesystem::path& data_root, const std::string& name,
                                                     const std::string& source);

}  // namespace zl::commands
