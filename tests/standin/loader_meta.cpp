/*
 * Serves loader lists and launcher profiles at the paths of a loader metadata service, passing the
 * bodies on unchecked so that malformed ones can be served too. The two free functions build
 * well-formed JSON to put into such bodies.
 */
#include "standin/loader_meta.hpp"

namespace zl::standin {

LoaderMeta::LoaderMeta(Server& server, std::string prefix, std::string api)
    : server_(server), prefix_(std::move(prefix)), api_(std::move(api)) {}

std::string LoaderMeta::list_path(const std::string& game) const {
  return prefix_ + api_ + "/versions/loader/" + game;
}

std::string LoaderMeta::profile_path(const std::string& game, const std::string& loader) const {
  // Extends the list path, so a change there moves the profiles as well:
  // "/fabric/v2/versions/loader/1.20.1" is followed by "/0.15.11/profile/json".
  return list_path(game) + "/" + loader + "/profile/json";
}

void LoaderMeta::serve_list(const std::string& game, std::string body) {
  server_.serve(list_path(game), std::move(body), "application/json");
}

void LoaderMeta::serve_profile(const std::string& game, const std::string& loader, std::string body) {
  server_.serve(profile_path(game, loader), std::move(body), "application/json");
}

nlohmann::ordered_json loader_list_entry(const std::string& version, bool stable) {
  // The Maven name is Fabric's and the intermediary version is 1.20.1 whatever loader or game the
  // list is for; only version and stable vary.
  return {{"loader", {{"separator", "."}, {"build", 1}, {"maven", "net.fabricmc:fabric-loader:" + version},
                      {"version", version}, {"stable", stable}}},
          {"intermediary", {{"version", "1.20.1"}, {"stable", true}}}};
}

nlohmann::ordered_json loader_profile(const std::string& id, const std::string& game) {
  return {{"id", id},
          {"inheritsFrom", game},
          {"releaseTime", "2024-01-01T00:00:00+0000"},
          {"type", "release"},
          {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
          {"libraries", {{{"name", "net.fabricmc:sponge-mixin:0.13.3"}, {"url", "https://maven.fabricmc.net/"}}}}};
}

}  // namespace zl::standin
