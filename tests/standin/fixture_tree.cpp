/*
 * Writes a directory tree that imitates several download servers, with one folder per role, and
 * fills it with game versions, loader profiles, an installer and Java runtimes. The builders store
 * files through put() and put_json() and refer to them by placeholder, because the serving origin
 * is not known while the tree is written; FixtureSite turns the placeholders into URLs, sizes and
 * digests. FixtureTree also holds the version manifest and the runtime index in memory, and writes
 * the whole list out again whenever an entry is added, so the files on disk keep up with each
 * step.
 */
#include "standin/fixture_tree.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/digests.hpp"
#include "platform/file_io.hpp"
#include "standin/library_maven.hpp"
#include "standin/loader_maven.hpp"
#include "standin/resources.hpp"
#include "standin/zip_builder.hpp"

namespace zl::standin {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";

// The same size and seed give the same bytes on any platform, as the standard fixes this engine's
// output and the bytes are taken from each word by shifting, lowest first.
std::string random_bytes(size_t size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string body(size, '\0');
  for (size_t j = 0; j < size; j += 8) {
    const std::uint64_t word = rng();
    for (size_t k = 0; k < 8 && j + k < size; ++k) body[j + k] = static_cast<char>(word >> (8 * k));
  }
  return body;
}

// A file that cannot be opened yields the fallback, but one that opens and holds malformed JSON
// throws.
ordered_json load_json(const fs::path& file, ordered_json fallback) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fallback;
  return ordered_json::parse(in);
}

// A library served from the vendor's repository at its Maven path.
ordered_json maven_library(FixtureTree& tree, const std::string& group, const std::string& artifact,
                           const std::string& version, const std::string& body) {
  std::string group_path = group;
  // Only the group's dots become slashes; those in the version stay. com.google.guava, guava and
  // 17.0 give com/google/guava/guava/17.0/guava-17.0.jar.
  for (auto& c : group_path) c = c == '.' ? '/' : c;
  const std::string path = fmt::format("{}/{}/{}/{}-{}.jar", group_path, artifact, version, artifact, version);
  tree.put("vendorLibraries", "/" + path, body);
  ordered_json download = FixtureTree::download_of("vendorLibraries", "/" + path);
  // The path sits beside the "@download" key and survives rendering, which adds the URL, size and
  // digest to the same object.
  download["path"] = path;
  return {{"name", fmt::format("{}:{}:{}", group, artifact, version)}, {"downloads", {{"artifact", download}}}};
}

// The natives library of a version: a jar per platform, unpacked at launch.
ordered_json natives_library(FixtureTree& tree) {
  // The keys here must match the values of the "natives" map below: a launcher on macOS looks up
  // "osx", gets "natives-macos" and uses that to find its jar.
  ordered_json classifiers = ordered_json::object();
  for (const auto& [classifier, file] : {std::pair{"natives-linux", "liblwjgl.so"}, {"natives-macos", "liblwjgl.dylib"}}) {
    const std::string path = fmt::format("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-{}.jar", classifier);
    tree.put("vendorLibraries", "/" + path,
             make_zip({ZipEntry::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"),
                       ZipEntry::file(file, std::string("native code for ") + classifier)}));
    ordered_json download = FixtureTree::download_of("vendorLibraries", "/" + path);
    download["path"] = path;
    classifiers[classifier] = download;
  }
  return {{"name", "org.lwjgl:lwjgl:3.3.1"},
          {"downloads", {{"classifiers", classifiers}}},
          {"natives", {{"linux", "natives-linux"}, {"osx", "natives-macos"}}},
          {"extract", {{"exclude", {"META-INF/"}}}}};
}

// An asset index and its objects; returns the version's `assetIndex`.
ordered_json asset_index(FixtureTree& tree, const std::string& id, const std::vector<AssetFile>& files,
                         AssetIndexFlags flags) {
  // Objects are stored under their hash, so files with the same hash share one stored object,
  // while the total counts each listed file.
  std::uint64_t total = 0;
  for (const auto& f : files) {
    tree.put("vendorResources", Resources::object_path(object_hash(f)), *f.body);
    total += f.body->size();
  }
  const std::string path = "/v1/packages/assets/" + id + ".json";
  tree.put("vendorMeta", path, asset_index_json(files, flags));
  ordered_json ref = FixtureTree::download_of("vendorMeta", path);
  ref["id"] = id;
  ref["totalSize"] = total;
  return ref;
}

ordered_json client_download(FixtureTree& tree, const std::string& id, size_t bytes, std::uint64_t seed) {
  const std::string path = "/v1/objects/" + id + "/client.jar";
  // The client jar is random filler of the requested size, enough for download checks but not a
  // jar that Java can open.
  tree.put("vendorMeta", path, random_bytes(bytes, seed));
  return FixtureTree::download_of("vendorMeta", path);
}

void publish_version(FixtureTree& tree, const std::string& id, const ordered_json& version) {
  const std::string path = "/v1/packages/versions/" + id + ".json";
  tree.put_json("vendorMeta", path, version);
  tree.list_version(id, path);
}

}  // namespace

// Starts from the lists already on disk, so opening an existing tree adds to its versions and
// runtimes instead of dropping them. The fallbacks give a new tree the keys that the list
// functions expect to find.
FixtureTree::FixtureTree(fs::path dir) : dir_(std::move(dir)) {
  manifest_ = load_json(dir_ / "vendorMeta" / "mc/game/version_manifest_v2.json",
                        {{"latest", {{"release", ""}, {"snapshot", ""}}}, {"versions", ordered_json::array()}});
  runtime_index_ = load_json(dir_ / "vendorLauncherMeta" / std::string(kRuntimeIndexPath).substr(1),
                             {{"gamecore", ordered_json::object()}, {"linux", ordered_json::object()},
                              {"mac-os", ordered_json::object()}});
}

void FixtureTree::put(const std::string& role, const std::string& path, std::string_view bytes) const {
  // The path must begin with a slash. It is cut off because joining an absolute path to dir_ would
  // discard dir_ altogether.
  const fs::path file = dir_ / role / path.substr(1);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one check after the write covers
  // that case as well. An existing file is replaced.
  if (!out) throw std::runtime_error("could not write " + file.string());
}

void FixtureTree::put_json(const std::string& role, const std::string& path, const ordered_json& doc) const {
  put(role, path, doc.dump(2));
}

// Makes a note by name only and does not look for the file, so the target may be written later. It
// must exist by the time the tree is served, or rendering throws. The result reads like
// "vendorMeta/v1/...", with no leading slash, since rendering adds one.
ordered_json FixtureTree::download_of(const std::string& role, const std::string& path) {
  return {{"@download", role + path}};
}

std::string FixtureTree::url_of(const std::string& role, const std::string& path) { return "@url:" + role + path; }

void FixtureTree::list_version(const std::string& id, const std::string& path) {
  auto& versions = manifest_["versions"];
  // Listing an id again moves it to the end rather than duplicating it. The loop must stop after
  // the erase, which invalidates the iterator.
  for (auto it = versions.begin(); it != versions.end(); ++it) {
    if ((*it)["id"] == id) {
      versions.erase(it);
      break;
    }
  }
  ordered_json entry = download_of("vendorMeta", path);
  entry["id"] = id;
  entry["type"] = "release";
  versions.push_back(entry);
  // The version listed last becomes both the latest release and the latest snapshot, so the order
  // in which versions are added decides what "latest" means.
  manifest_["latest"] = {{"release", id}, {"snapshot", id}};
  put_json("vendorMeta", kManifestPath, manifest_);
}

void FixtureTree::list_runtime(const std::string& component, const std::string& version_name,
                               const std::string& path) {
  ordered_json entry = {{"availability", {{"group", 1}, {"progress", 100}}},
                        {"manifest", download_of("vendorLauncherMeta", path)},
                        {"version", {{"name", version_name}, {"released", "2023-07-18T00:00:00+00:00"}}}};
  // Both platforms get the same entry, so one set of runtime files serves Linux and macOS. The
  // assignment replaces an earlier entry for the component.
  for (const char* platform : {"linux", "mac-os"}) runtime_index_[platform][component] = ordered_json::array({entry});
  put_json("vendorLauncherMeta", kRuntimeIndexPath, runtime_index_);
}

void add_modern_version(FixtureTree& tree, const ModernVersionShape& shape) {
  ordered_json libraries = ordered_json::array();
  for (size_t i = 0; i < shape.libraries; ++i) {
    // Library i is i bytes longer than the base size and has its own seed, so the jars differ in
    // length and content: with seed 2, library 3 uses seed 2003 and three extra bytes.
    libraries.push_back(maven_library(tree, "org.zarvo.fixture", fmt::format("lib{}", i), "1.0",
                                      random_bytes(shape.library_bytes + i, shape.seed * 1000 + i)));
  }
  libraries.push_back(natives_library(tree));
  ordered_json mac_only = maven_library(tree, "ca.weblite", "java-objc-bridge", "1.1", tiny_jar("objc"));
  // The rule allows this library on macOS alone, so launchers elsewhere have to leave it out of
  // both the download and the class path.
  mac_only["rules"] = {{{"action", "allow"}, {"os", {{"name", "osx"}}}}};
  libraries.push_back(mac_only);

  const auto assets = realistic_assets(shape.asset_objects, shape.large_assets, shape.seed);
  // Building this document also writes files: asset_index() and client_download() store their
  // content and return just the reference. The argument lists mix plain strings with objects
  // guarded by rules, so a reader must handle both; "--demo", for one, applies only when the demo
  // feature is on.
  const ordered_json version = {
      {"arguments",
       {{"game", ordered_json::array({"--username", "${auth_player_name}", "--version", "${version_name}",
                                      "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}",
                                      {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                                       {"value", "--demo"}}})},
        {"jvm", ordered_json::array({{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                                      {"value", ordered_json::array({"-XstartOnFirstThread"})}},
                                     "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
      {"assetIndex", asset_index(tree, shape.id + "-assets", assets, {})},
      {"assets", shape.id + "-assets"},
      {"downloads", {{"client", client_download(tree, shape.id, shape.client_jar_bytes, shape.seed)}}},
      {"id", shape.id},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", libraries},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"releaseTime", "2023-06-12T13:25:51+00:00"},
      {"type", "release"}};
  publish_version(tree, shape.id, version);
}

void add_fixture_game_version(FixtureTree& tree, const std::string& id) {
  // ZL_FIXTURE_GAME_CLASS must name a class file that has already been compiled. Reading is capped
  // at 1 << 20 bytes, which is 1 MiB, and a failed read stops the generation.
  auto compiled = platform::read_file_capped(ZL_FIXTURE_GAME_CLASS, 1 << 20);
  if (!compiled.ok()) throw std::runtime_error("the fixture game was not compiled: " + compiled.error().display());
  const std::string jar =
      make_zip({ZipEntry::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FixtureGame\r\n\r\n"),
                ZipEntry::file("FixtureGame.class", std::move(*compiled))});
  // This is the path client_download() would use, but it holds a real jar, so this version can be
  // started and not just downloaded.
  const std::string client_path = "/v1/objects/" + id + "/client.jar";
  tree.put("vendorMeta", client_path, jar);
  const ordered_json libraries = ordered_json::array(
      {maven_library(tree, "org.zarvo.fixture", "gamelib", "1.0", tiny_jar("gamelib")), natives_library(tree)});
  // The main class matches the class file at the root of the client jar. Beyond the modern
  // version's arguments, this one also passes the player's id, access token, user type and game
  // directory.
  const ordered_json version = {
      {"arguments",
       {{"game", ordered_json::array({"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--accessToken",
                                      "${auth_access_token}", "--userType", "${user_type}", "--version",
                                      "${version_name}", "--gameDir", "${game_directory}", "--assetsDir",
                                      "${assets_root}", "--assetIndex", "${assets_index_name}",
                                      {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                                       {"value", "--demo"}}})},
        {"jvm", ordered_json::array({{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                                      {"value", ordered_json::array({"-XstartOnFirstThread"})}},
                                     "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
      {"assetIndex", asset_index(tree, id + "-assets", realistic_assets(3, 0, 5), {})},
      {"assets", id + "-assets"},
      {"downloads", {{"client", FixtureTree::download_of("vendorMeta", client_path)}}},
      {"id", id},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", libraries},
      {"mainClass", "FixtureGame"},
      {"type", "release"}};
  publish_version(tree, id, version);
}

void add_legacy_version(FixtureTree& tree, const std::string& id) {
  const ordered_json libraries = ordered_json::array(
      {maven_library(tree, "net.minecraft", "launchwrapper", "1.12", tiny_jar("launchwrapper")),
       maven_library(tree, "com.google.guava", "guava", "17.0", tiny_jar("guava"))});
  // This is the older document form: the game arguments are one string to be split at spaces, and
  // there is no "arguments" object or JVM list, so the launcher has to supply the class path
  // options itself. The asset index id is fixed, so legacy versions added to the same tree share
  // one index file.
  const ordered_json version = {
      {"assetIndex", asset_index(tree, "legacy", legacy_assets(), {.virtual_copy = true, .map_to_resources = false})},
      {"assets", "legacy"},
      {"downloads", {{"client", client_download(tree, id, 16 * 1024, 7)}}},
      {"id", id},
      {"javaVersion", {{"component", "jre-legacy"}, {"majorVersion", 8}}},
      {"libraries", libraries},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"minecraftArguments",
       "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir "
       "${game_assets} --assetIndex ${assets_index_name}"},
      {"type", "release"}};
  publish_version(tree, id, version);
}

void add_loader_profile(FixtureTree& tree, const std::string& role, const std::string& game,
                        const std::string& loader_version, const LoaderLaunch& launch) {
  // Any role other than "quiltMeta" gets Fabric's names and API version.
  const bool quilt = role == "quiltMeta";
  const std::string api = quilt ? "/v3" : "/v2";
  const std::string name = quilt ? "quilt-loader" : "fabric-loader";
  const std::string group = quilt ? "org.quiltmc" : "net.fabricmc";
  // The listing is stored as "_" because the game's path is also the directory that holds the
  // profile. The unstable build comes first, so a client that takes the first entry without
  // reading "stable" picks the wrong one: 0.15.11-beta.1 ahead of 0.15.11.
  tree.put_json(role, api + "/versions/loader/" + game + "/_",
                ordered_json::array({{{"loader", {{"version", loader_version + "-beta.1"}, {"stable", false}}}},
                                     {{"loader", {{"version", loader_version}, {"stable", true}}}}}));
  // The loader's own jars come from its repository (a library `url`).
  ordered_json libraries = ordered_json::array();
  for (const auto& [artifact, version] : {std::pair{name, loader_version}, {std::string("sponge-mixin"), "0.13.3"}}) {
    std::string group_path = group;
    for (auto& c : group_path) c = c == '.' ? '/' : c;
    const std::string path = fmt::format("/{}-maven/{}/{}/{}/{}-{}.jar", name, group_path, artifact, version, artifact,
                                         version);
    const std::string body = tiny_jar(artifact + version);
    tree.put("vendorLibraries", path, body);
    // The URL is the repository's root, not the jar's address. A client must append the path built
    // from the name, so net.fabricmc:fabric-loader:0.15.11 resolves to
    // net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar below it. The digest can be
    // written directly, as the jar's bytes do not change when served.
    libraries.push_back({{"name", fmt::format("{}:{}:{}", group, artifact, version)},
                         {"url", FixtureTree::url_of("vendorLibraries", "/" + name + "-maven/")},
                         {"sha1", hash::sha1_hex(body)},
                         {"size", body.size()}});
  }
  // The spaces belong to the value, so a launcher has to pass this as one argument without
  // splitting or trimming it. The caller's options follow it.
  ordered_json jvm = ordered_json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "});
  for (const auto& option : launch.jvm_options) jvm.push_back(option);
  const ordered_json profile = {
      {"id", fmt::format("{}-{}-{}", name, loader_version, game)},
      {"inheritsFrom", game},
      {"type", "release"},
      {"mainClass", !launch.main_class.empty() ? launch.main_class
                    : quilt ? "org.quiltmc.loader.impl.launch.knot.KnotClient"
                            : "net.fabricmc.loader.impl.launch.knot.KnotClient"},
      {"arguments", {{"game", ordered_json::array()}, {"jvm", jvm}}},
      {"libraries", libraries}};
  tree.put_json(role, api + "/versions/loader/" + game + "/" + loader_version + "/profile/json", profile);
}

void add_demo_game(FixtureTree& tree) {
  add_fixture_game_version(tree, kDemoGameVersion);
  // The profile inherits from the version added just above. It names FixtureGame as the main class
  // in place of the loader's usual one, so launching it runs the class in that version's client
  // jar.
  add_loader_profile(tree, "fabricMeta", kDemoGameVersion, kDemoFabricVersion,
                     {.main_class = "FixtureGame",
                      .jvm_options = {"-Dfixture.mode=run", "-Dfixture.config=zarvo-demo.properties"}});
}

void add_forge_installer(FixtureTree& tree, const std::string& game, const std::string& forge_version) {
  const std::string id = game + "-forge-" + forge_version;
  // The call stores the jar in the vendor's repository, and only the coordinate is kept. For
  // 1.20.1 and 47.2.0 it is net.minecraftforge:fmlloader:1.20.1-47.2.0.
  const std::string fml = maven_library(tree, "net.minecraftforge", "fmlloader", game + "-" + forge_version,
                                        tiny_jar("fmlloader"))["name"];
  // This document travels inside the installer jar, where placeholders are not filled in, so it
  // must not contain any.
  const ordered_json profile = {
      {"id", id},
      {"inheritsFrom", game},
      {"type", "release"},
      {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
      {"arguments", {{"game", ordered_json::array({"--launchTarget", "forgeclient"})}, {"jvm", ordered_json::array()}}},
      // No download entry: found in the default repository by its coordinate.
      {"libraries", ordered_json::array({{{"name", fml}}})}};
  InstallerScript script;
  script.id = id;
  script.version_json = profile.dump(2);
  script.stdout_lines = 2;
  const std::string jar = fixture_installer_jar(script);
  const std::string file = fmt::format("forge-{}-{}-installer.jar", game, forge_version);
  const std::string path = fmt::format("/net/minecraftforge/forge/{}-{}/{}", game, forge_version, file);
  tree.put("forgeMaven", path, jar);
  // The checksum files sit beside the jar under its full name plus a suffix and hold the bare hex
  // digest of the exact bytes stored above.
  tree.put("forgeMaven", path + ".sha256", hash::sha256_hex(jar));
  tree.put("forgeMaven", path + ".sha1", hash::sha1_hex(jar));
}

void add_java_runtime(FixtureTree& tree, const std::string& component, const std::string& version_name,
                      const std::vector<RuntimeEntry>& entries) {
  // The callback stores an entry's body and returns the reference to put in the manifest. The hash
  // in the path keeps files with the same name but different content apart.
  const ordered_json manifest_doc = runtime_manifest(entries, [&](const RuntimeEntry& e) {
    const std::string path = "/v1/objects/" + hash::sha1_hex(*e.body) + "/" + fs::path(e.path).filename().string();
    tree.put("vendorLauncherMeta", path, *e.body);
    return FixtureTree::download_of("vendorLauncherMeta", path);
  });
  const std::string manifest = "/v1/packages/" + component + "/manifest.json";
  tree.put_json("vendorLauncherMeta", manifest, manifest_doc);
  // The index refers to the manifest, which in turn refers to the files, so rendering works from
  // the inside out: the manifest's digest is taken after its own placeholders are filled.
  tree.list_runtime(component, version_name, manifest);
}

std::vector<RuntimeEntry> large_runtime(size_t files, std::uint64_t total_bytes, std::uint64_t seed) {
  auto entries = working_runtime();
  // Both divisions below are guarded against zero: no files at all gives a divisor of 1, and four
  // or fewer leave the small size at 0. With 10 files and 1000 bytes, four get 125 each and six
  // get 83, or 998 in all, as the remainders are dropped. The working runtime's own files come on
  // top.
  const size_t large = std::min<size_t>(4, files);
  // Four files hold half of the bytes; the rest share the other half.
  const std::uint64_t large_bytes = total_bytes / 2 / std::max<size_t>(large, 1);
  const std::uint64_t small_bytes = files > large ? total_bytes / 2 / (files - large) : 0;
  for (size_t i = 0; i < files; ++i) {
    const std::uint64_t size = i < large ? large_bytes : small_bytes;
    // Folders hold up to 50 files, so file 120 becomes lib/part002/120.bin. Adding i to the seed
    // gives each file its own content.
    entries.push_back(runtime_file(fmt::format("lib/part{:03}/{}.bin", i / 50, i), random_bytes(size, seed + i)));
  }
  return entries;
}

// The names have to agree across these calls. Both loader profiles and the Forge installer inherit
// from 1.20.1, and the two runtimes are the components that the version documents ask for in
// "javaVersion". The demo game's version is the last one listed, so it ends up as the manifest's
// latest.
void generate_standard_fixtures(const fs::path& dir, const FixtureOptions& options) {
  FixtureTree tree(dir);
  add_modern_version(tree, options.modern);
  add_legacy_version(tree);
  add_fixture_game_version(tree);
  add_demo_game(tree);
  add_loader_profile(tree, "fabricMeta", "1.20.1", "0.15.11");
  add_loader_profile(tree, "quiltMeta", "1.20.1", "0.26.0");
  add_forge_installer(tree, "1.20.1", "47.2.0");
  // A file count of zero selects the plain working runtime, and runtime_bytes is then ignored.
  add_java_runtime(tree, "java-runtime-gamma", "17.0.8",
                   options.runtime_files ? large_runtime(options.runtime_files, options.runtime_bytes, 99)
                                         : working_runtime());
  add_java_runtime(tree, "jre-legacy", "1.8.0_382");
}

}  // namespace zl::standin
