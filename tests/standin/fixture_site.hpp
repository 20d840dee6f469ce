// Serves a fixture tree (see fixture_tree.hpp) on one loopback `Server`:
// role R's file at path P is served at "/R/P", placeholders filled in with
// the server's origin, and the endpoints point each role at its prefix.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "endpoints.hpp"
#include "standin/server.hpp"

namespace zl::standin {

class FixtureSite {
 public:
  // Reads the whole tree and serves it; throws when the tree is unusable.
  FixtureSite(Server& server, const std::filesystem::path& dir);

  // Every role's origin; plain http to loopback allowed.
  Endpoints endpoints() const;
  // The same as the JSON file ZARVO_ENDPOINTS_FILE names.
  nlohmann::ordered_json endpoints_json() const;
  // Where role R's file P is served ("/R/P"), for the request log and faults.
  static std::string served_path(const std::string& role, const std::string& path) { return "/" + role + path; }
  // The bytes served at a path ("/R/P"), placeholders filled.
  const std::string& body(const std::string& served) const { return *files_.at(served); }
  size_t file_count() const { return files_.size(); }

 private:
  const std::shared_ptr<const std::string>& render(const std::string& served, int depth);

  Server& server_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;  // served path → bytes
  std::map<std::string, bool> templates_;                            // served path → still to render
};

}  // namespace zl::standin
