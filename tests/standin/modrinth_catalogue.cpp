/*
 * Turns constant tables of project facts into complete Modrinth projects whose downloads are
 * archives built in memory. made_up_projects walks the three tables and passes each row with its
 * type to project_of, which adds two versions, and file_for builds the single file of each.
 * Nothing is kept between calls, so every call builds all 16 archives anew. The type string
 * selects both the loaders and the archive layout, so it must be spelled alike in these functions.
 */
#include "standin/modrinth_catalogue.hpp"

#include <fmt/format.h>

#include "standin/fixture_tree.hpp"
#include "standin/zip_builder.hpp"

namespace zl::standin {

namespace {

struct Made {
  const char* id;
  const char* slug;
  const char* title;
  const char* description;
  std::uint64_t downloads;
};

constexpr Made kMods[] = {
    {"zlsodium", "sodium", "Sodium (stand-in)", "A faster renderer, served by zl-standin.", 120000},
    {"zllithium", "lithium", "Lithium (stand-in)", "Quicker ticks for the game's logic.", 64000},
    {"zliris", "iris", "Iris (stand-in)", "Loads shader packs.", 88000},
    {"zlminimap", "minimap-standin", "Minimap (stand-in)", "A small map in the corner.", 45000},
};
constexpr Made kShaders[] = {
    {"zlcomplementary", "complementary-standin", "Complementary (stand-in)", "Warm light and clear water.", 30000},
    {"zlsoftshaders", "soft-shaders-standin", "Soft Shaders (stand-in)", "Gentle light and shadows.", 9000},
};
constexpr Made kResourcePacks[] = {
    {"zlfaithful", "faithful-standin", "Faithful (stand-in)", "The game's textures, twice as sharp.", 52000},
    {"zlpixelfont", "pixel-font-standin", "Pixel Font (stand-in)", "A rounder font for chat and menus.", 7000},
};

// A file for one game version: a Fabric jar that asks for that version, or a
// pack archive with the pack description the game reads.
ModrinthFile file_for(const Made& made, const std::string& type, const std::string& game) {
  // The game is part of the version, so a project's two files get different names: slug sodium and
  // game 1.20.1 give sodium-1.0.0-mc1.20.1.jar.
  const std::string version = "1.0.0-mc" + game;
  if (type == "mod") {
    // The mod id is the slug up to its first hyphen: minimap-standin becomes minimap. A slug
    // without one, such as sodium, stays whole, because find returns npos and substr then takes
    // everything.
    const std::string id = std::string(made.slug).substr(0, std::string(made.slug).find('-'));
    // Title and description go into the JSON text unescaped, so the tables must hold no double
    // quote or backslash. The doubled braces are fmt's escape for single ones.
    const std::string members = fmt::format(
        R"("name": "{}", "description": "{}", "depends": {{"fabricloader": ">=0.15.0", "minecraft": "{}"}})",
        made.title, made.description, game);
    return {fmt::format("{}-{}.jar", made.slug, version), make_jar(fabric_json(id, version, members)), true};
  }
  const std::string readme = std::string(made.title) + " for " + game + "\n";
  // Mods have returned above, so anything that is not "shader" is packed as a resource pack.
  const std::string archive =
      type == "shader"
          ? make_zip({ZipEntry::file("shaders/shaders.properties", "# " + readme)})
          : make_zip({ZipEntry::file("pack.mcmeta", fmt::format(R"({{"pack": {{"pack_format": 15, "description": "{}"}}}})",
                                                                made.title))});
  return {fmt::format("{}-{}.zip", made.slug, version), archive, true};
}

ModrinthProject project_of(const Made& made, const std::string& type) {
  ModrinthProject p{made.id, made.slug, made.title, made.description, "standin", type, made.downloads, {}};
  // The older game first, so the newest version is the demo game's.
  const std::pair<const char*, const char*> releases[] = {{"1.20.1", "2024-05-01T10:00:00Z"},
                                                          {kDemoGameVersion, "2026-06-01T10:00:00Z"}};
  for (const auto& [game, date] : releases) {
    p.versions.push_back({date, type == "mod" ? std::vector<std::string>{"fabric"} : std::vector<std::string>{"iris", "minecraft"},
                          {game}, {file_for(made, type, game)}});
  }
  return p;
}

}  // namespace

std::vector<ModrinthProject> made_up_projects() {
  std::vector<ModrinthProject> all;
  for (const auto& m : kMods) all.push_back(project_of(m, "mod"));
  for (const auto& m : kShaders) all.push_back(project_of(m, "shader"));
  for (const auto& m : kResourcePacks) all.push_back(project_of(m, "resourcepack"));
  return all;
}

}  // namespace zl::standin
