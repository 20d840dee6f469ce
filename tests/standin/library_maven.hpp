// The library repository role of the stand-in: jars served at their Maven
// paths below a prefix, with the download entries a version file gives for
// them. The vendor's repository sits at the origin's root; a second prefix
// plays a loader's own repository (a library's `url`).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace zl::standin {

class LibraryMaven {
 public:
  explicit LibraryMaven(Server& server, std::string prefix = "");

  // What Endpoints::vendor_libraries or a library's `url` holds.
  std::string base_url() const { return server_.url(prefix_); }
  // "{prefix}/{relative path}": where a file is served.
  std::string url_path(const std::string& relative_path) const { return prefix_ + "/" + relative_path; }

  // Serves `body` at its path and returns its download entry
  // {"path", "sha1", "size", "url"}.
  nlohmann::ordered_json publish(const std::string& relative_path, std::string body);

 private:
  Server& server_;
  std::string prefix_;
};

// A small valid jar whose bytes differ with `label`.
std::string tiny_jar(const std::string& label);

}  // namespace zl::standin
