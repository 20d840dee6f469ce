// The commands that fill a player's builds: Modrinth search and install, and
// the import of a build archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/record.hpp"
#include "state.hpp"

namespace zl::commands {

// `projectType` holds the normalized type that chose the folder, which may differ from the
// caller's spelling; `filename` is the name given by the chosen version file.
struct ModrinthInstallResult {
  std::string filename;
  std::string projectType;
};
// Must stay in the namespace of its struct: argument-dependent lookup finds it through the tag's
// template argument.
constexpr auto describe_json(json::Tag<ModrinthInstallResult>) {
  using namespace json;
  // Keys are separate strings, so renaming a member does not rename its key.
  return record<ModrinthInstallResult>("struct ModrinthInstallResult",
                                       required("filename", &ModrinthInstallResult::filename),
                                       required("projectType", &ModrinthInstallResult::projectType));
}

// `clientDir` is the destination after trimming, so it can differ from the text passed in; `files`
// is the count reported by the extraction.
struct BuildImportResult {
  std::string clientDir;
  std::uint64_t files = 0;
};
constexpr auto describe_json(json::Tag<BuildImportResult>) {
  using namespace json;
  return record<BuildImportResult>("struct BuildImportResult", required("clientDir", &BuildImportResult::clientDir),
                                   required("files", &BuildImportResult::files));
}

// Returns finished JSON directly, so unlike the install and the import it has no separate command
// form.
Result<nlohmann::ordered_json> modrinth_search(AppState& state, const std::string& query,
                                               const std::string& project_type, const std::string& loader,
                                               const std::string& game_version, std::optional<std::uint32_t> limit);

// A blank project id or build folder is refused before any request. Success means the download has
// finished, not merely started.
Result<ModrinthInstallResult> modrinth_install(AppState& state, const std::filesystem::path& data_root,
                                               const std::string& project_id,
                                               const std::string& project_type, const std::string& client_dir,
                                               const std::string& loader, const std::string& game_version);

// Needs no application state: it works on the two paths alone, and refuses either one when blank.
Result<BuildImportResult> import_build_zip(const std::string& zip_path, const std::string& dest_dir);

// The command forms.
Result<nlohmann::ordered_json> modrinth_install_command(AppState& state, const std::filesystem::path& data_root,
                                                       const std::string& project_id,
                                                        const std::string& project_type,
                                                        const std::string& client_dir, const std::string& loader,
                                                        const std::string& game_version);
Result<nlohmann::ordered_json> import_build_zip_command(const std::string& zip_path, const std::string& dest_dir);

}  // namespace zl::commands
