// Every outside origin the native core talks to, in one record. The defaults
// are compiled in; for tests and local development the JSON file named by the
// environment variable ZARVO_ENDPOINTS_FILE overrides some of them.
//
// The file is one JSON object; every key is optional, unknown keys are refused:
//   "backend"             community back end and update server  the build's origin (https://launcher.zarvo.ru)
//   "vendorMeta"          game vendor's version metadata        https://piston-meta.mojang.com
//   "vendorLauncherMeta"  game vendor's Java runtime metadata   https://launchermeta.mojang.com
//   "vendorLibraries"     game vendor's library repository      https://libraries.minecraft.net
//   "vendorResources"     game vendor's asset objects           https://resources.download.minecraft.net
//   "fabricMeta"          Fabric metadata                       https://meta.fabricmc.net
//   "quiltMeta"           Quilt metadata                        https://meta.quiltmc.org
//   "forgeMaven"          Forge maven repository                https://maven.minecraftforge.net
//   "neoforgeMaven"       NeoForge maven repository             https://maven.neoforged.net
//   "modrinthApi"         Modrinth API                          https://api.modrinth.com
//   "microsoftLogin"      Microsoft identity platform           https://login.microsoftonline.com
//   "xboxUserAuth"        Xbox Live user authentication         https://user.auth.xboxlive.com
//   "xboxXsts"            Xbox Live XSTS                        https://xsts.auth.xboxlive.com
//   "gameServices"        the game's services                   https://api.minecraftservices.com
//   "allowLoopbackHttp"   true lets the shared client use plain http to loopback addresses
// Each origin is an https URL (or http to 127.0.0.0/8, ::1 or localhost when
// "allowLoopbackHttp" is true), optionally with a path prefix, without query or
// fragment; trailing slashes are dropped. Callers append their fixed paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl {

inline constexpr const char* kEndpointsFileVariable = "ZARVO_ENDPOINTS_FILE";

// The back-end origin this launcher is built for: the same build setting
// gives the front end its origin, so the page and the native side (the HTTP
// plug-in's scope, the update endpoint) always name one back end.
extern const std::string_view kBuiltBackendOrigin;

struct Endpoints {
  std::string backend = std::string(kBuiltBackendOrigin);
  std::string vendor_meta = "https://piston-meta.mojang.com";
  std::string vendor_launcher_meta = "https://launchermeta.mojang.com";
  std::string vendor_libraries = "https://libraries.minecraft.net";
  std::string vendor_resources = "https://resources.download.minecraft.net";
  std::string fabric_meta = "https://meta.fabricmc.net";
  std::string quilt_meta = "https://meta.quiltmc.org";
  std::string forge_maven = "https://maven.minecraftforge.net";
  std::string neoforge_maven = "https://maven.neoforged.net";
  std::string modrinth_api = "https://api.modrinth.com";
  std::string microsoft_login = "https://login.microsoftonline.com";
  std::string xbox_user_auth = "https://user.auth.xboxlive.com";
  std::string xbox_xsts = "https://xsts.auth.xboxlive.com";
  std::string game_services = "https://api.minecraftservices.com";
  // Plain http to loopback addresses (the local stand-in services).
  bool allow_loopback_http = false;
};

// The compiled-in defaults overridden by the keys of `json_text`.
// `source` names the file in error texts.
Result<Endpoints> endpoints_from_json(std::string_view json_text, const std::string& source);

// The defaults, overridden by the file `path`.
Result<Endpoints> endpoints_from_file(const std::filesystem::path& path);

// The defaults, overridden by the file that ZARVO_ENDPOINTS_FILE names when
// it is set and not empty.
Result<Endpoints> endpoints_from_environment();

}  // namespace zl
