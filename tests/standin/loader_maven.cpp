/*
 * Builds runnable installer jars and serves them in the Forge or NeoForge repository layout.
 * publish_installer packs a jar from a script, works out its path from the game and loader
 * versions, and serves the checksum files and the jar side by side. The behaviour travels inside
 * the jar as a properties entry beside the compiled installer class, so each published jar can act
 * differently.
 */
#include "standin/loader_maven.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/digests.hpp"
#include "platform/file_io.hpp"
#include "standin/zip_builder.hpp"

#ifndef ZL_FIXTURE_INSTALLER_CLASS
#error "the build names the compiled fixture installer"
#endif

namespace zl::standin {

namespace {

// Writes every key whatever the mode. version_json is not among them, as it may span lines; it
// gets its own entry in the jar.
std::string properties_of(const InstallerScript& script) {
  const char* mode = "profile";
  switch (script.mode) {
    case InstallerScript::Mode::Profile: mode = "profile"; break;
    case InstallerScript::Mode::Fail: mode = "fail"; break;
    case InstallerScript::Mode::Nothing: mode = "nothing"; break;
    case InstallerScript::Mode::Hang: mode = "hang"; break;
  }
  return fmt::format("mode={}\nid={}\nstdout={}\nstderr={}\nexit={}\n", mode, script.id, script.stdout_lines,
                     script.stderr_lines, script.exit_code);
}

}  // namespace

LoaderMaven::LoaderMaven(Server& server, std::string prefix, bool neoforge)
    : server_(server), prefix_(std::move(prefix)), neoforge_(neoforge) {}

// For game 1.20.1 and loader 47.2.0 Forge gives "forge-1.20.1-47.2.0-installer.jar"; NeoForge
// names only the loader version.
std::string LoaderMaven::installer_file_name(const std::string& game, const std::string& loader) const {
  return neoforge_ ? fmt::format("neoforge-{}-installer.jar", loader)
                   : fmt::format("forge-{}-{}-installer.jar", game, loader);
}

std::string LoaderMaven::installer_path(const std::string& game, const std::string& loader) const {
  const std::string file = installer_file_name(game, loader);
  return neoforge_ ? fmt::format("{}/releases/net/neoforged/neoforge/{}/{}", prefix_, loader, file)
                   : fmt::format("{}/net/minecraftforge/forge/{}-{}/{}", prefix_, game, loader, file);
}

std::string LoaderMaven::publish_installer(const std::string& game, const std::string& loader,
                                           const InstallerScript& script, Checksums checksums) {
  std::string jar = fixture_installer_jar(script);
  const std::string path = installer_path(game, loader);
  // Wrong checksums are real digests of a longer text, so they are well formed and fail only when
  // compared with the jar.
  const std::string hashed = checksums.wrong ? jar + "other bytes" : jar;
  if (checksums.sha256) server_.serve(path + ".sha256", hash::sha256_hex(hashed), "text/plain");
  if (checksums.sha1) server_.serve(path + ".sha1", hash::sha1_hex(hashed), "text/plain");
  // The jar is not moved here, because it is also the return value.
  server_.serve(path, jar, "application/java-archive");
  return jar;
}

std::string fixture_installer_jar(const InstallerScript& script) {
  // The class file is read on every call from a path fixed at build time, up to 1 MiB (1 << 20
  // bytes). A failed read throws, so no jar without its main class is built.
  auto compiled = platform::read_file_capped(ZL_FIXTURE_INSTALLER_CLASS, 1 << 20);
  if (!compiled.ok()) throw std::runtime_error("the fixture installer was not compiled: " + compiled.error().display());
  std::vector<ZipEntry> entries = {
      ZipEntry::file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FixtureInstaller\r\n\r\n"),
      ZipEntry::file("FixtureInstaller.class", std::move(*compiled)),
      ZipEntry::file("fixture.properties", properties_of(script)),
  };
  // Only Profile jars carry this entry; in the other modes version_json is ignored.
  if (script.mode == InstallerScript::Mode::Profile) entries.push_back(ZipEntry::file("version.json", script.version_json));
  return make_zip(entries);
}

std::string fixture_java() { return ZL_FIXTURE_JAVA; }

std::string forge_profile(const std::string& id, const std::string& game) {
  const nlohmann::ordered_json profile = {{"id", id},
                                          {"inheritsFrom", game},
                                          {"type", "release"},
                                          {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                                          {"libraries", nlohmann::json::array()}};
  return profile.dump(2);
}

}  // namespace zl::standin
