/*
 * Builds the record of outside origins from the compiled-in defaults and an optional JSON file.
 * The environment variable leads to a path, the path to a size-capped read, and the text to a
 * parser that overrides one field per known key. The first problem at any stage ends the work with
 * an error that reaches the caller, so a bad file never yields a partly overridden record.
 */
#include "endpoints.hpp"

#include "platform/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/http.hpp"

namespace zl {

// The build sets it from the one back-end origin setting.
#ifndef ZL_BACKEND_ORIGIN_DEFAULT
#define ZL_BACKEND_ORIGIN_DEFAULT "https://launcher.zarvo.ru"
#endif
// The header's extern declaration gives this constant external linkage. Being constexpr, it is
// initialized before any dynamic initialization, so an Endpoints built by another file's static
// initializer already sees it.
constexpr std::string_view kBuiltBackendOrigin = ZL_BACKEND_ORIGIN_DEFAULT;

namespace {

// Pairs a JSON key with the member it overrides, so one loop can serve all the origins. A new
// origin needs its member in Endpoints and a row in the table below.
struct OriginKey {
  const char* key;
  std::string Endpoints::*field;
};

constexpr OriginKey kOriginKeys[] = {
    {"backend", &Endpoints::backend},
    {"vendorMeta", &Endpoints::vendor_meta},
    {"vendorLauncherMeta", &Endpoints::vendor_launcher_meta},
    {"vendorLibraries", &Endpoints::vendor_libraries},
    {"vendorResources", &Endpoints::vendor_resources},
    {"fabricMeta", &Endpoints::fabric_meta},
    {"quiltMeta", &Endpoints::quilt_meta},
    {"forgeMaven", &Endpoints::forge_maven},
    {"neoforgeMaven", &Endpoints::neoforge_maven},
    {"modrinthApi", &Endpoints::modrinth_api},
    {"microsoftLogin", &Endpoints::microsoft_login},
    {"xboxUserAuth", &Endpoints::xbox_user_auth},
    {"xboxXsts", &Endpoints::xbox_xsts},
    {"gameServices", &Endpoints::game_services},
};
constexpr const char* kAllowLoopbackHttp = "allowLoopbackHttp";
constexpr size_t kMaxFileBytes = 1024 * 1024;  // a settings file, not data

// Checks one value and returns it in the form callers can append a path to: a value ending in
// "/api//" comes back ending in "/api". The key and source serve only the error texts.
Result<std::string> read_origin(const std::string& source, const char* key, const nlohmann::json& value,
                                bool allow_loopback_http) {
  if (!value.is_string()) return LauncherError::message(fmt::format("{}: \"{}\" must be a text", source, key));
  std::string origin = value.get<std::string>();
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // A path appended after "?" or "#" would land in the query or fragment instead of extending the
  // path.
  if (origin.find_first_of("?#") != std::string::npos) {
    return LauncherError::message(fmt::format("{}: \"{}\" must have no query or fragment", source, key));
  }
  const Status ok = http::check_url(origin, allow_loopback_http);
  if (!ok.ok()) return LauncherError::message(fmt::format("{}: \"{}\": {}", source, key, ok.error().description()));
  return origin;
}

}  // namespace

Result<Endpoints> endpoints_from_json(std::string_view json_text, const std::string& source) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::parse_error& e) {
    return LauncherError::json(fmt::format("{} in {}", e.what(), source));
  }
  if (!doc.is_object()) return LauncherError::message(fmt::format("{}: the endpoints file must hold one JSON object", source));

  Endpoints out;
  // Read ahead of the loop because the flag decides which origins pass the URL check; the outcome
  // then doesn't depend on where the key stands among the others.
  if (auto it = doc.find(kAllowLoopbackHttp); it != doc.end()) {
    if (!it->is_boolean()) return LauncherError::message(fmt::format("{}: \"{}\" must be true or false", source, kAllowLoopbackHttp));
    out.allow_loopback_http = it->get<bool>();
  }
  for (const auto& [key, value] : doc.items()) {
    if (key == kAllowLoopbackHttp) continue;
    const OriginKey* known = nullptr;
    for (const auto& k : kOriginKeys) {
      if (key == k.key) known = &k;
    }
    // Refusing unknown keys makes a misspelt one visible; skipping it would silently leave the
    // default origin in use.
    if (!known) return LauncherError::message(fmt::format("{}: unknown key \"{}\"", source, key));
    ZL_TRY(out.*(known->field), read_origin(source, known->key, value, out.allow_loopback_http));
  }
  return out;
}

Result<Endpoints> endpoints_from_file(const std::filesystem::path& path) {
  ZL_TRY(const std::string text, platform::read_file_capped(path, kMaxFileBytes));
  return endpoints_from_json(text, path.string());
}

Result<Endpoints> endpoints_from_environment() {
  const char* file = std::getenv(kEndpointsFileVariable);
  // Only an unset or empty variable means plain defaults. Once a file is named, failing to read or
  // parse it is an error, not a fall back to the default origins.
  if (!file || !*file) return Endpoints{};
  return endpoints_from_file(file);
}

}  // namespace zl
