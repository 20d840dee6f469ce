// The Fabric and Quilt metadata roles of the stand-in: a loader list per game
// version at "{api}/versions/loader/{game}" and the launcher profile of each
// loader build at "{api}/versions/loader/{game}/{loader}/profile/json".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace zl::standin {

class LoaderMeta {
 public:
  // `prefix` places the role on a shared server; `api` is "/v2" (Fabric) or "/v3" (Quilt).
  LoaderMeta(Server& server, std::string prefix, std::string api);
  static LoaderMeta fabric(Server& server, std::string prefix = "/fabric") {
    return LoaderMeta(server, std::move(prefix), "/v2");
  }
  static LoaderMeta quilt(Server& server, std::string prefix = "/quilt") {
    return LoaderMeta(server, std::move(prefix), "/v3");
  }

  // What Endpoints::fabric_meta or quilt_meta holds.
  std::string origin() const { return server_.url(prefix_); }
  std::string list_path(const std::string& game) const;
  std::string profile_path(const std::string& game, const std::string& loader) const;

  // Serves the loader list body exactly as given.
  void serve_list(const std::string& game, std::string body);
  // Serves the profile body exactly as given.
  void serve_profile(const std::string& game, const std::string& loader, std::string body);

 private:
  Server& server_;
  std::string prefix_;
  std::string api_;
};

// A loader list entry {"loader": {"version", "stable"}} with the other keys services add.
nlohmann::ordered_json loader_list_entry(const std::string& version, bool stable);

// A loader profile as the services write it: `id`, `inheritsFrom`, a main class and one library.
nlohmann::ordered_json loader_profile(const std::string& id, const std::string& game);

}  // namespace zl::standin
