// The Modrinth role of the stand-in: a search that logs the raw query it was
// sent and answers with canned hits or searches the listed projects by the
// query and the facets, project versions filtered by the `loaders` and
// `game_versions` the request names, and the versions' files (with their
// SHA-1 unless told otherwise).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/server.hpp"

namespace zl::standin {

struct ModrinthFile {
  ModrinthFile(std::string name, std::string bytes, bool is_primary = false)
      : filename(std::move(name)), content(std::move(bytes)), primary(is_primary) {}
  std::string filename;
  std::string content;
  bool primary = false;
  // The SHA-1 the answer gives: the content's by default; "" sends an empty
  // text; nothing leaves `sha1` out of `hashes`.
  std::optional<std::string> sha1_override;
  bool omit_sha1 = false;
  bool omit_hashes = false;
  // The size the answer gives: the content's by default.
  std::optional<size_t> size_override;
};

struct ModrinthVersion {
  std::string date_published;
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;
  std::vector<ModrinthFile> files;
};

// A project the search finds: its type is a `project_type` facet, its
// versions' loaders are its `categories`, their game versions its `versions`.
struct ModrinthProject {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::string project_type;  // "mod", "shader" or "resourcepack"
  std::uint64_t downloads = 0;
  std::vector<ModrinthVersion> versions;
};

class Modrinth {
 public:
  explicit Modrinth(Server& server);

  // The origin to configure as the Modrinth API (the paths start with "/v2").
  std::string origin() const { return server_.origin(); }

  // The body `/v2/search` answers with (status 200), whatever it was asked;
  // without one it searches the listed projects.
  void set_search_body(std::string body);
  // Lists a project in searches and serves its versions (as `add_project`).
  void list_project(ModrinthProject project);
  // The raw query text of every search, in order.
  std::vector<std::string> search_queries() const;

  // Serves `/v2/project/{id}/version` and every file of the versions under
  // "/files/{id}/{filename}".
  void add_project(const std::string& id, std::vector<ModrinthVersion> versions);
  // The raw query text of every versions request, in order.
  std::vector<std::string> version_queries() const;

  static std::string file_path(const std::string& id, const std::string& filename) {
    return "/files/" + id + "/" + filename;
  }

 private:
  Server& server_;
  mutable std::mutex mutex_;
  std::optional<std::string> search_body_;
  std::vector<ModrinthProject> listed_;
  std::vector<std::string> search_queries_;
  std::vector<std::string> version_queries_;
};

}  // namespace zl::standin
