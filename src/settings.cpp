/*
 * Keeps the settings in two places, the JSON file in the data root and the copy in AppState behind
 * its mutex. Both loading and saving pass the values through settings_normalise, so the rest of
 * the program sees trimmed text, bounded numbers and an active build that exists. A save goes in a
 * fixed order: normalise, check the folders, look at the old file, write the new one, and only
 * then update the state. A load falls back to defaults on failure and leaves the file as it is.
 */
#include "settings.hpp"

#include <charconv>
#include <cmath>
#include <unistd.h>

#include <fmt/format.h>

#include "json/owned_file.hpp"
#include "json/write.hpp"
#include "paths.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "state.hpp"
#include "text.hpp"

namespace zl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "zarvo_launcher_lib::settings";
constexpr const char* kStyles[] = {"glass", "flat", "pixel", "space"};

std::string trimmed(const std::string& s) { return std::string(trim_unicode(s)); }

// Moves `file` (whose bytes are `bytes`) to "settings.json.invalid", or to
// the first free "settings.json.invalid.N" when earlier copies are there:
// every copy stays.
Result<fs::path> keep_aside(const fs::path& file, const std::string& bytes) {
  // Tries ".invalid", then ".invalid.1" up to ".invalid.999". When all thousand names are taken it
  // returns an error, which makes the save stop.
  for (int n = 0; n < 1000; ++n) {
    fs::path kept = file;
    kept += n == 0 ? std::string(".invalid") : fmt::format(".invalid.{}", n);
    // link+unlink never replaces an existing copy, unlike a rename.
    if (::link(file.c_str(), kept.c_str()) == 0) {
      ::unlink(file.c_str());
      // Both names referred to the same data, so `bytes` is needed only by the fallback below.
      return kept;
    }
    // The name is taken: try the next number. Any other error goes on to the copy.
    if (errno == EEXIST) continue;
    // A file system without hard links (or one that refuses this link): a
    // copy under a free name; the save then replaces the file itself.
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symbolic link also counts as a taken
    // name.
    if (fs::exists(fs::symlink_status(kept, ec))) continue;
    ZL_CHECK(platform::write_file_atomically(kept, bytes, platform::Sync::Data));
    return kept;
  }
  return LauncherError::message("Too many copies of an unreadable settings.json are kept; remove some.");
}

std::string default_client_text(const fs::path& data_root) {
  return utf8_lossy(default_client_dir(data_root).native());
}

}  // namespace

Settings settings_default(const fs::path& data_root) {
  Settings s;
  s.clientDir = default_client_text(data_root);
  return s;
}

// The id, name and client folder must hold more than white space, and "server" is reserved because
// activeBuildId uses it for the choice outside this list. A build also needs a manifest URL, or
// both a Minecraft version and a loader. The set insertion comes last, so a refused entry does not
// block a later valid one with the same id; among valid duplicates the first wins.
bool keep_build_entry(std::set<std::string>& kept, const BuildEntry& e) {
  const std::string id = trimmed(e.id);
  if (id.empty() || id == "server" || trim_unicode(e.name).empty() || trim_unicode(e.clientDir).empty()) {
    return false;
  }
  if (trim_unicode(e.manifestUrl).empty() && (trim_unicode(e.minecraft).empty() || trim_unicode(e.loader).empty())) {
    return false;
  }
  return kept.insert(id).second;
}

// Repairs values in place instead of reporting them, as the text may come from a file edited by
// hand. Builds that keep_build_entry refuses are dropped without a message.
void settings_normalise(Settings& s, const fs::path& data_root) {
  s.clientDir = trimmed(s.clientDir);
  if (s.clientDir.empty()) s.clientDir = default_client_text(data_root);
  // Out-of-range values move to the nearest bound: 512 becomes 1024 and 65536 becomes 32768.
  s.ramMb = std::clamp<uint32_t>(s.ramMb, 1024, 32768);
  s.javaPath = trimmed_nonempty(s.javaPath);
  s.jvmArgs = trimmed(s.jvmArgs);
  // The two options exclude each other; closing wins when both are set, as happens when a file
  // sets only closeOnLaunch, since minimizeOnLaunch defaults to true.
  if (s.closeOnLaunch) s.minimizeOnLaunch = false;
  s.uiStyle = trimmed(s.uiStyle);
  if (std::find(std::begin(kStyles), std::end(kStyles), s.uiStyle) == std::end(kStyles)) s.uiStyle = "glass";
  // Infinity and NaN must be caught first: fmod and clamp would not turn a NaN into a usable
  // number.
  if (!std::isfinite(s.accentHue)) {
    s.accentHue = 262.0f;
  } else {
    // fmod keeps the sign of its first argument, so negative hues need one more turn: 725 becomes
    // 5, and -30 stays -30 and then becomes 330.
    float r = std::fmod(s.accentHue, 360.0f);
    if (r < 0) r += 360.0f;
    s.accentHue = r;
  }
  s.accentSat = std::isfinite(s.accentSat) ? std::clamp(s.accentSat, 0.0f, 100.0f) : 83.0f;

  std::set<std::string> kept;
  std::vector<BuildEntry> builds;
  for (auto& e : s.builds) {
    // The check trims for itself and has to run before the entry is moved from below.
    if (!keep_build_entry(kept, e)) continue;
    e.id = trimmed(e.id);
    e.name = trimmed(e.name);
    e.manifestUrl = trimmed(e.manifestUrl);
    e.clientDir = trimmed(e.clientDir);
    e.minecraft = trimmed(e.minecraft);
    e.loader = unicode_lower(trimmed(e.loader));
    e.loaderVersion = trimmed_nonempty(e.loaderVersion);
    e.configPreset = trimmed(e.configPreset);
    builds.push_back(std::move(e));
  }
  s.builds = std::move(builds);
  s.serverConfigPreset = trimmed(s.serverConfigPreset);
  s.activeBuildId = trimmed(s.activeBuildId);
  // `kept` holds trimmed ids, so the active id is trimmed before the lookup. An id whose build was
  // dropped above falls back to "server".
  if (s.activeBuildId != "server" && !kept.count(s.activeBuildId)) s.activeBuildId = "server";
}

// Returns a copy made under the lock, so the caller can use it without holding the mutex and does
// not see later changes.
Settings settings_snapshot(AppState& state) {
  std::lock_guard lock(state.settings_mutex);
  return state.settings;
}

void store_settings(AppState& state, Settings settings) {
  std::lock_guard lock(state.settings_mutex);
  state.settings = std::move(settings);
}

Result<Settings> settings_from_value(std::string_view json_text) {
  // A missing clientDir stays empty here; normalisation fills in the default.
  return json::read<Settings>(json_text);
}

nlohmann::ordered_json settings_to_ordered_json(const Settings& s) { return json::to_json(s); }

std::string settings_to_json(const Settings& s) { return json::compact_text(json::to_json(s)); }

std::string settings_to_pretty_json(const Settings& s) { return json::pretty_text(json::to_json(s)); }

// Each step that fails returns before the state is touched, so the state keeps its former settings
// when a save does not succeed.
Result<Settings> save_settings_file(AppState& state, const fs::path& data_root, Settings settings) {
  // Must come first: it fills an empty client folder, which the paths below are built from, and
  // drops builds whose folders need no check.
  settings_normalise(settings, data_root);
  for (const auto& build : settings.builds) {
    ZL_CHECK(check_folder_text(build.clientDir, fmt::format("folder of the build \"{}\"", build.name)));
  }
  ZL_TRY(LauncherPaths paths, build_launcher_paths(data_root, settings.clientDir));
  ZL_CHECK(ensure_launcher_dirs(paths));
  const fs::path file = paths.root / kSettingsFile;
  // A file that cannot be read at all is never replaced as if it were absent;
  // one that reads but does not parse is the player's only copy of their
  // builds: it is kept aside (every such copy) rather than replaced silently.
  auto existing = platform::read_file_if_present(file, kMaxSettingsFileBytes);
  // Two layers: the outer result tells whether reading worked, the inner optional whether the file
  // exists. An absent file passes both tests and is simply created.
  if (!existing) {
    return LauncherError::message(fmt::format("The settings file {} cannot be read, so it was not replaced: {}",
                                              utf8_lossy(file.native()), existing.error().display()));
  }
  if (*existing) {
    if (auto parsed = settings_from_value(**existing); !parsed.ok()) {
      // If the old file cannot be kept, the save ends here and the file is not overwritten.
      ZL_TRY(const fs::path kept, keep_aside(file, **existing));
      log::get(kLogTarget)->warn("settings.json at {} did not parse ({}); kept it as {}", file.string(),
                                 parsed.error().display(), kept.string());
    }
  }
  ZL_CHECK(json::write_owned_file(file, settings_to_pretty_json(settings)));
  // Passes a copy, because the normalised settings are also the return value.
  store_settings(state, settings);
  return settings;
}

Settings load_settings_at_start(const fs::path& data_root) {
  const fs::path file = data_root / kSettingsFile;
  // The defaults are normalised too, so every return path gives settings that went through the
  // same rules.
  auto defaults = [&] {
    Settings s = settings_default(data_root);
    settings_normalise(s, data_root);
    return s;
  };
  auto text = platform::read_file_if_present(file, kMaxSettingsFileBytes);
  if (!text) {
    log::get(kLogTarget)->warn("settings.json cannot be read ({}); using defaults", text.error().display());
    return defaults();
  }
  if (!*text) return defaults();
  auto parsed = settings_from_value(**text);
  if (!parsed) {
    log::get(kLogTarget)->warn("settings.json at {} is not readable ({}); using defaults", file.string(),
                               parsed.error().description());
    return defaults();
  }
  Settings s = std::move(parsed).value();
  settings_normalise(s, data_root);
  return s;
}

}  // namespace zl
