// The Forge and NeoForge repository roles of the stand-in: installer jars at
// their repository paths with the checksum files a maven publishes beside
// them. The jars run the fixture installer (installer/FixtureInstaller.java,
// compiled by the build) with a behaviour packed into each jar.
#pragma once

#include <optional>
#include <string>

#include "standin/server.hpp"

namespace zl::standin {

// What a packed fixture installer does when run (see FixtureInstaller.java).
struct InstallerScript {
  enum class Mode { Profile, Fail, Nothing, Hang };
  Mode mode = Mode::Profile;
  std::string id;            // Profile: the version id it writes
  std::string version_json;  // Profile: the file's content
  int stdout_lines = 0;
  int stderr_lines = 0;
  int exit_code = 1;  // Fail
};

// Which checksum files are published beside a jar.
struct Checksums {
  bool sha256 = true;
  bool sha1 = true;
  // Published, but of other bytes.
  bool wrong = false;
};

class LoaderMaven {
 public:
  LoaderMaven(Server& server, std::string prefix, bool neoforge);
  static LoaderMaven forge(Server& server, std::string prefix = "/forge") {
    return LoaderMaven(server, std::move(prefix), false);
  }
  static LoaderMaven neoforge(Server& server, std::string prefix = "/neoforge") {
    return LoaderMaven(server, std::move(prefix), true);
  }

  // What Endpoints::forge_maven or neoforge_maven holds.
  std::string origin() const { return server_.url(prefix_); }
  // The installer's URL path for a loader version (the game version is
  // ignored by NeoForge's layout).
  std::string installer_path(const std::string& game, const std::string& loader) const;
  std::string installer_file_name(const std::string& game, const std::string& loader) const;

  // Packs and serves an installer with its checksum files; returns the jar's bytes.
  std::string publish_installer(const std::string& game, const std::string& loader, const InstallerScript& script,
                                Checksums checksums = {});

 private:
  Server& server_;
  std::string prefix_;
  bool neoforge_;
};

// The fixture installer packed as a runnable jar.
std::string fixture_installer_jar(const InstallerScript& script);

// The Java the build found, to run installers with.
std::string fixture_java();

// A Forge-style profile: `id`, `inheritsFrom` `game`, a main class.
std::string forge_profile(const std::string& id, const std::string& game);

}  // namespace zl::standin
