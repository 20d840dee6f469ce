/*
 * Works out where the launcher keeps its files and creates those folders. The home folder leads to
 * the data root, and build_launcher_paths derives the layout from that root and an optional client
 * folder. A chosen client folder moves only itself and its four subfolders; cache, logs, versions,
 * assets and libraries stay under the root. ensure_launcher_dirs then creates what the layout
 * names, and paths_info with paths_to_json turn it into JSON.
 */
#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "settings.hpp"
#include "state.hpp"
#include "text.hpp"

namespace zl {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> home_from_user_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, so 16384 bytes serve as the first guess.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit, so the buffer doubles and the lookup runs again.
    // Doubling stops once the buffer has reached 1 MiB: from 16384 bytes that is six times at
    // most.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    // pw_dir points into buffer, so the text is copied before the buffer goes away.
    return std::string(found->pw_dir);
  }
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (const char* env = std::getenv("HOME"); env && *env) return fs::path(env);
  if (auto home = home_from_user_database()) return fs::path(*home);
  return std::nullopt;
}

Result<fs::path> data_root() {
  const std::optional<fs::path> home = home_folder();
  if (!home) return LauncherError::message(kNoDataRoot);
  return *home / "Library" / "Application Support" / "Zarvo";
}

Status check_folder_text(std::string_view text, std::string_view what) {
  // System calls take C strings, so the path would end at the NUL and name another folder.
  if (text.find('\0') != std::string_view::npos) {
    return LauncherError::message(fmt::format("The {} holds a NUL character, so it names no folder.", what));
  }
  if (text.empty() || text.front() != '/') {
    return LauncherError::message(
        fmt::format("The {} \"{}\" is not a full path; choose a folder that begins with \"/\".", what, text));
  }
  return ok_status();
}

Result<LauncherPaths> build_launcher_paths(const fs::path& data_root, const std::optional<std::string>& client) {
  fs::path root = data_root;
  LauncherPaths p;
  const auto chosen = trimmed_nonempty(client);
  if (chosen) ZL_CHECK(check_folder_text(*chosen, "client folder"));
  p.client = chosen ? fs::path(*chosen) : root / "client";
  p.mods = p.client / "mods";
  p.config = p.client / "config";
  p.resourcepacks = p.client / "resourcepacks";
  p.shaderpacks = p.client / "shaderpacks";
  p.cache = root / "cache";
  p.logs = root / "logs";
  p.versions = root / "versions";
  p.assets = root / "assets";
  p.libraries = root / "libraries";
  // Moved last, because the lines above still build on root.
  p.root = std::move(root);
  return p;
}

fs::path default_client_dir(const fs::path& data_root) { return data_root / "client"; }

Result<LauncherPaths> resolve_client_paths(AppState& state, const fs::path& data_root,
                                           const std::optional<std::string>& client_dir) {
  if (auto chosen = trimmed_nonempty(client_dir)) return build_launcher_paths(data_root, chosen);
  return build_launcher_paths(data_root, settings_snapshot(state).clientDir);
}

Status ensure_launcher_dirs(const LauncherPaths& p) {
  for (const fs::path* dir : {&p.root, &p.client, &p.mods, &p.config, &p.resourcepacks, &p.shaderpacks,
                              &p.cache, &p.logs, &p.versions, &p.assets, &p.libraries}) {
    // The message names the folder that could not be made.
    auto failed = [dir](const std::error_code& ec) {
      return LauncherError::io(fmt::format("{}: {} (os error {})", utf8_lossy(dir->native()), ec.message(), ec.value()));
    };
    std::error_code ec;
    // Missing parents are created too, and an existing folder is no error, so repeated calls are
    // harmless.
    fs::create_directories(*dir, ec);
    if (ec) return failed(ec);
    // create_directories reports success when a file stands in the folder's place.
    if (!fs::is_directory(*dir, ec)) return failed(std::make_error_code(std::errc::file_exists));
  }
  return {};
}

PathsInfo paths_info(const LauncherPaths& p) {
  auto text = [](const fs::path& path) { return utf8_lossy(path.native()); };
  // Filled by position, and the members share one type: a swapped pair would still compile, so
  // keep the order PathsInfo declares.
  return {text(p.root),   text(p.client),   text(p.mods),     text(p.config),
          text(p.resourcepacks), text(p.shaderpacks), text(p.cache), text(p.logs),
          text(p.versions), text(p.assets), text(p.libraries)};
}

nlohmann::ordered_json paths_to_json(const PathsInfo& i) {
  return {{"root", i.root},     {"client", i.client},       {"mods", i.mods},
          {"config", i.config}, {"resourcepacks", i.resourcepacks}, {"shaderpacks", i.shaderpacks},
          {"cache", i.cache},   {"logs", i.logs},           {"versions", i.versions},
          {"assets", i.assets}, {"libraries", i.libraries}};
}

}  // namespace zl
