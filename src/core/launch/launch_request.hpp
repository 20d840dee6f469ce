// What the page asks for when it starts the game: the client folder, the game
// version and loader, memory, Java, the player's identity and session, the
// server to join and extra JVM options. Read strictly from the raw text of
// the `options` argument, so a key given twice is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/install/loader_kind.hpp"
#include "json/record.hpp"

namespace zl {

struct LaunchLoader {
  LoaderKind type = LoaderKind::Vanilla;
  std::optional<std::string> version;  // none: the installation picks one
};

constexpr auto describe_json(json::Tag<LaunchLoader>) {
  using namespace json;
  return record<LaunchLoader>("struct LaunchLoader", required("type", &LaunchLoader::type),
                              optional("version", &LaunchLoader::version));
}

struct LaunchOptions {
  std::string clientDir;  // blank: the settings' client folder
  std::string minecraft;
  LaunchLoader loader;
  uint32_t ramMb = 0;
  std::optional<std::string> javaPath;
  std::string username;
  std::string uuid;
  std::string accessToken;
  std::string authXuid;
  std::string clientId;
  std::optional<std::string> userType;
  std::optional<std::string> serverHost;
  std::optional<uint16_t> serverPort;
  bool autoConnect = false;
  bool fullscreen = false;
  std::vector<std::string> extraJvmArgs;
};

// The required keys are declared in the order a missing one is reported.
constexpr auto describe_json(json::Tag<LaunchOptions>) {
  using namespace json;
  return record<LaunchOptions>(
      "struct LaunchOptions", required("clientDir", &LaunchOptions::clientDir),
      required("minecraft", &LaunchOptions::minecraft), required("loader", &LaunchOptions::loader),
      required("ramMb", &LaunchOptions::ramMb), optional("javaPath", &LaunchOptions::javaPath),
      required("username", &LaunchOptions::username), required("uuid", &LaunchOptions::uuid),
      defaulted("accessToken", &LaunchOptions::accessToken), defaulted("authXuid", &LaunchOptions::authXuid),
      defaulted("clientId", &LaunchOptions::clientId), optional("userType", &LaunchOptions::userType),
      optional("serverHost", &LaunchOptions::serverHost), optional("serverPort", &LaunchOptions::serverPort),
      defaulted("autoConnect", &LaunchOptions::autoConnect), defaulted("fullscreen", &LaunchOptions::fullscreen),
      defaulted("extraJvmArgs", &LaunchOptions::extraJvmArgs));
}

}  // namespace zl
