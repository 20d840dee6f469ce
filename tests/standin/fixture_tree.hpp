// The stand-in's fixture tree: every vendor role's files on disk, one folder
// per role ("vendorMeta", "vendorLibraries", …) holding the files at their
// URL paths. Documents that point at other files hold placeholders, filled in
// when the tree is served (the origin is known only then):
//   {"@download": "role/path", …}  becomes {…, "sha1", "size", "url"} of that file
//   "@url:role/path"               becomes that file's (or folder's) absolute URL
// A file named "_" is served at its folder's own path, for addresses that are
// both a document and the start of others ("…/loader/1.20.1" and
// "…/loader/1.20.1/0.15.11/profile/json").
// Each fixture is one function that adds its files, so a new one (a game
// with its own files, a loader) is one more function.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/runtime_meta.hpp"

namespace zl::standin {

// The roles, each an `Endpoints` key.
inline const std::vector<std::string> kFixtureRoles = {"vendorMeta",  "vendorLauncherMeta", "vendorLibraries",
                                                       "vendorResources", "fabricMeta", "quiltMeta",
                                                       "forgeMaven",  "neoforgeMaven"};

class FixtureTree {
 public:
  // Starts (or extends) the tree in `dir`.
  explicit FixtureTree(std::filesystem::path dir);

  const std::filesystem::path& dir() const { return dir_; }
  // Writes a file of `role` at the URL path `path` ("/a/b.json").
  void put(const std::string& role, const std::string& path, std::string_view bytes) const;
  void put_json(const std::string& role, const std::string& path, const nlohmann::ordered_json& doc) const;

  static nlohmann::ordered_json download_of(const std::string& role, const std::string& path);
  static std::string url_of(const std::string& role, const std::string& path);

  // Lists a version file in the version manifest.
  void list_version(const std::string& id, const std::string& path);
  // Lists a runtime manifest under "linux" and "mac-os" in the runtime index.
  void list_runtime(const std::string& component, const std::string& version_name, const std::string& path);

 private:
  std::filesystem::path dir_;
  nlohmann::ordered_json manifest_;
  nlohmann::ordered_json runtime_index_;
};

// --- Fixtures ------------------------------------------------------------------

struct ModernVersionShape {
  std::string id = "1.20.1";
  size_t libraries = 6;          // plain library jars (a natives library and a macOS-only one come on top)
  size_t library_bytes = 4096;   // about this much each
  size_t asset_objects = 40;
  size_t large_assets = 2;       // of them, between 1 and 3 MiB
  size_t client_jar_bytes = 64 * 1024;
  std::uint64_t seed = 1;
};

// A recent version: `arguments` with rules, natives per platform, a library
// for macOS only, an asset index, javaVersion java-runtime-gamma 17.
void add_modern_version(FixtureTree& tree, const ModernVersionShape& shape = {});

// An old version: `minecraftArguments`, a `virtual` asset index, jre-legacy.
void add_legacy_version(FixtureTree& tree, const std::string& id = "1.7.10");

// A version whose client jar holds the stand-in's game (main class
// "FixtureGame"), with modern `arguments`, one library and natives.
void add_fixture_game_version(FixtureTree& tree, const std::string& id = "fixture-game");

// What a loader's profile starts: its own main class unless one is given,
// and JVM options after its own.
struct LoaderLaunch {
  std::string main_class;
  std::vector<std::string> jvm_options;
};

// A Fabric (role "fabricMeta") or Quilt ("quiltMeta") loader for `game`: the
// loader list (an unstable build first, then a stable one) and the profile.
void add_loader_profile(FixtureTree& tree, const std::string& role, const std::string& game,
                        const std::string& loader_version, const LoaderLaunch& launch = {});

// The game and loader the fake back end's client manifest names: the fixture
// game as version 26.2, with a Fabric 0.17.2 whose profile hands over to it,
// keeps it running until it is stopped and has it write a settings file into
// "config" (as mods do), so the stand-in session's PLAY shows a modded launch
// that runs and leaves settings to keep as a config preset.
inline constexpr const char* kDemoGameVersion = "26.2";
inline constexpr const char* kDemoFabricVersion = "0.17.2";
void add_demo_game(FixtureTree& tree);

// A Forge installer for `game` with its ".sha256" and ".sha1": the fixture
// installer, writing the profile "<game>-forge-<version>" where it installs.
void add_forge_installer(FixtureTree& tree, const std::string& game, const std::string& forge_version);

// A managed runtime listed for both platforms.
void add_java_runtime(FixtureTree& tree, const std::string& component, const std::string& version_name,
                      const std::vector<RuntimeEntry>& entries = working_runtime());

// A working runtime grown to `files` files of `total_bytes` together, a few
// of them large (as a real runtime's modules and libjvm are).
std::vector<RuntimeEntry> large_runtime(size_t files, std::uint64_t total_bytes, std::uint64_t seed);

struct FixtureOptions {
  ModernVersionShape modern;
  size_t runtime_files = 0;  // 0: the small working runtime
  std::uint64_t runtime_bytes = 0;
};

// What `zl-standin --generate` makes: 1.20.1 (with Fabric 0.15.11, Quilt
// 0.26.0 and Forge 47.2.0), 1.7.10, the fixture game's version "fixture-game",
// the demo game 26.2 with Fabric 0.17.2, and the runtimes java-runtime-gamma
// and jre-legacy.
void generate_standard_fixtures(const std::filesystem::path& dir, const FixtureOptions& options = {});

}  // namespace zl::standin
