/*
 * Searches Modrinth, installs one project file into a build, and unpacks a build archive into a
 * folder. An install cleans its arguments first, resolves the build's folders, asks for matching
 * versions, picks one file and downloads it into the folder for its project type. Each step
 * returns early on failure, so bad input costs no request and no folder is created before a file
 * has been chosen. The command forms at the end only turn the typed results into JSON.
 */
#include "commands/builds.hpp"

#include <system_error>

#include <fmt/format.h>

#include "commands/guarded.hpp"
#include "commands/path_text.hpp"
#include "core/modver/build_import.hpp"
#include "core/download.hpp"
#include "core/modver/modrinth.hpp"
#include "core/modver/mod_folders.hpp"
#include "json/write.hpp"
#include "paths.hpp"
#include "safe_join.hpp"
#include "text.hpp"

namespace zl::commands {

namespace fs = std::filesystem;
namespace modrinth = core::modrinth;

namespace {

constexpr std::string_view kNoProject = "Не выбран проект для установки.";
constexpr std::string_view kNoBuild = "Не выбрана сборка для установки.";
// The placeholder takes the game version. It is formatted through fmt::runtime, so a second
// placeholder would compile and then throw when the message is built.
constexpr std::string_view kNoVersion = "У проекта нет версии, совместимой с Minecraft {}.";
constexpr std::string_view kNoFiles = "У версии проекта нет файлов для загрузки.";
constexpr std::string_view kNoArchive = "Не выбран zip-архив сборки.";
constexpr std::string_view kNoDest = "Не указана папка для распаковки сборки.";
constexpr std::string_view kUnpackInterrupted = "Не удалось распаковать архив: ";

// The first file marked primary wins, otherwise the first listed: of a and b with b primary it
// picks b, with neither primary it picks a. Null means the version has no files. The pointer
// refers into `version` and must not outlive it.
const modrinth::VersionFile* chosen_file(const modrinth::VersionInfo& version) {
  for (const auto& file : version.files) {
    if (file.primary) return &file;
  }
  return version.files.empty() ? nullptr : &version.files.front();
}

}  // namespace

Result<nlohmann::ordered_json> modrinth_search(AppState& state, const std::string& query,
                                               const std::string& project_type, const std::string& loader,
                                               const std::string& game_version, std::optional<std::uint32_t> limit) {
  // The braces fill the search request by position, so their order must follow its fields.
  // Arguments are passed as received, without the trimming that an install does.
  ZL_TRY(const auto hits, modrinth::modrinth_search(state.http_client, state.endpoints,
                                                    {query, project_type, loader, game_version, limit}));
  return modrinth::search_output(hits);
}

Result<ModrinthInstallResult> modrinth_install(AppState& state, const std::filesystem::path& data_root,
                                               const std::string& project_id_arg,
                                               const std::string& project_type, const std::string& client_dir_arg,
                                               const std::string& loader_arg, const std::string& game_version_arg) {
  // From here on `type` is compared instead of the raw argument, since the branches below expect
  // the normalized spelling.
  ZL_TRY(const std::string type, modrinth::normalize_project_type(project_type));
  const std::string project_id(trim_unicode(project_id_arg));
  if (project_id.empty()) return LauncherError::message(std::string(kNoProject));
  const std::string client_dir(trim_unicode(client_dir_arg));
  if (client_dir.empty()) return LauncherError::message(std::string(kNoBuild));
  ZL_TRY(const LauncherPaths paths, resolve_client_paths(state, data_root, client_dir));
  // Lowercased so that " Vanilla " equals "vanilla" in the test below; the game version is only
  // trimmed.
  const std::string loader = unicode_lower(trim_unicode(loader_arg));
  const std::string game_version(trim_unicode(game_version_arg));

  const std::string url = modrinth::api_base(state.endpoints) + "/project/" + modrinth::path_segment(project_id) + "/version";
  const std::string game_versions = modrinth::json_array_of(game_version);
  std::vector<modrinth::VersionInfo> versions;
  // Only mods are filtered by loader, and only when a real one is given: "vanilla" or a blank
  // loader goes straight to the query below.
  if (type == "mod" && !loader.empty() && loader != "vanilla") {
    ZL_TRY(versions, modrinth::fetch_project_versions(
                         state.http_client, url, {{"loaders", modrinth::json_array_of(loader)}, {"game_versions", game_versions}}));
  }
  // Serves two cases: the first query for other project types, and a second try for a mod when the
  // loader filter matched nothing. A failed first request does not get here, as ZL_TRY has
  // returned its error.
  if (versions.empty()) {
    ZL_TRY(versions, modrinth::fetch_project_versions(state.http_client, url, {{"game_versions", game_versions}}));
  }
  if (versions.empty()) return LauncherError::message(fmt::format(fmt::runtime(kNoVersion), game_version));
  // The first version in the order the service returned is taken. `file` points into `versions`,
  // which must stay unchanged until the download is done.
  const modrinth::VersionFile* file = chosen_file(versions.front());
  if (!file) return LauncherError::message(std::string(kNoFiles));

  // Whatever is neither "mod" nor "shader" lands in the resource packs, so a new project type
  // needs its own branch here.
  const fs::path folder = type == "mod"      ? core::modver::resolve_mods_dir(paths.client)
                          : type == "shader" ? paths.shaderpacks
                                             : paths.resourcepacks;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return LauncherError::from_error_code(ec);
  // The file name comes from the service, not from the player, so it is joined through safe_join,
  // and a refusal ends the install before the download.
  ZL_TRY(const fs::path destination, safe_join(folder, file->filename));
  // An empty hash counts as absent; otherwise the download would be compared with an empty digest.
  const bool has_sha1 = file->hashes.sha1 && !file->hashes.sha1->empty();
  const auto digest = has_sha1 ? download::ExpectedDigest::sha1(*file->hashes.sha1) : download::ExpectedDigest::none();
  ZL_CHECK(download::download_file(state.http_client, file->url, destination, digest, nullptr, download::sleep_pause,
                                   file->size));
  return ModrinthInstallResult{file->filename, type};
}

Result<BuildImportResult> import_build_zip(const std::string& zip_path_arg, const std::string& dest_dir_arg) {
  const std::string zip_path(trim_unicode(zip_path_arg));
  const std::string dest_dir(trim_unicode(dest_dir_arg));
  if (zip_path.empty()) return LauncherError::message(std::string(kNoArchive));
  if (dest_dir.empty()) return LauncherError::message(std::string(kNoDest));
  ZL_CHECK(check_path_text(zip_path));
  ZL_CHECK(check_path_text(dest_dir));
  // Both paths are trimmed and checked before the guarded part starts, so their errors are
  // returned as they are, without passing through guarded.
  ZL_TRY(const std::uint64_t files, guarded(kUnpackInterrupted, [&]() -> Result<std::uint64_t> {
           return core::extract_build_zip(zip_path, dest_dir);
         }));
  return BuildImportResult{dest_dir, files};
}

Result<nlohmann::ordered_json> modrinth_install_command(AppState& state, const std::filesystem::path& data_root,
                                                       const std::string& project_id,
                                                        const std::string& project_type,
                                                        const std::string& client_dir, const std::string& loader,
                                                        const std::string& game_version) {
  ZL_TRY(const auto result, modrinth_install(state, data_root, project_id, project_type, client_dir, loader, game_version));
  return json::to_json(result);
}

Result<nlohmann::ordered_json> import_build_zip_command(const std::string& zip_path, const std::string& dest_dir) {
  ZL_TRY(const auto result, import_build_zip(zip_path, dest_dir));
  return json::to_json(result);
}

}  // namespace zl::commands
