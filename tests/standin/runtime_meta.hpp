// The vendor's Java runtime metadata role of the stand-in: the runtime index
// at "/v1/products/java-runtime/…/all.json" keyed by platform ("linux" and
// "mac-os"), the manifests it lists and the runtime files they name. The
// default runtime works: its `bin/java` hands over to the machine's real Java.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace zl::standin {

inline constexpr const char* kRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// One entry of a runtime manifest.
struct RuntimeEntry {
  enum class Kind { File, Directory, Link };
  std::string path;  // inside the runtime folder
  Kind kind = Kind::File;
  std::shared_ptr<const std::string> body;  // File
  bool executable = false;                  // File
  std::string target;                       // Link
};

RuntimeEntry runtime_file(std::string path, std::string body, bool executable = false);
RuntimeEntry runtime_directory(std::string path);
RuntimeEntry runtime_link(std::string path, std::string target);

// The machine's own java, links resolved (found through PATH).
std::string real_java_path();
// A `java` that runs `real_java` with the arguments it was given.
std::string java_handover_script(const std::string& real_java);

// A small runtime that starts: folders, `bin/java` (the hand-over script),
// ordinary files and a link inside ("lib/current" → "modules").
std::vector<RuntimeEntry> working_runtime();

// The manifest document of `entries`; `raw` gives a file's download entry.
nlohmann::ordered_json runtime_manifest(const std::vector<RuntimeEntry>& entries,
                                        const std::function<nlohmann::ordered_json(const RuntimeEntry&)>& raw);

struct PublishedRuntime {
  std::string manifest_path;  // URL path of the manifest
  std::string manifest_sha1;
  std::map<std::string, std::string> file_paths;  // runtime path → URL path of its body
};

struct RuntimeListing {
  std::vector<std::string> platforms = {"linux", "mac-os"};
  std::optional<std::string> listed_sha1;  // what the index says the manifest hashes to
};

class RuntimeMeta {
 public:
  // Serves an index with empty platforms right away.
  explicit RuntimeMeta(Server& server);

  // Serves the entries' bodies and their manifest, and lists the manifest as
  // the (first) entry of `component` under each platform.
  PublishedRuntime publish(const std::string& component, const std::string& version_name,
                           const std::vector<RuntimeEntry>& entries, const RuntimeListing& listing = {});
  // Drops `component` from the index.
  void withdraw(const std::string& component);

  static std::string manifest_json(const std::vector<RuntimeEntry>& entries, const std::string& origin);

 private:
  void serve_index();

  Server& server_;
  nlohmann::ordered_json index_;
};

}  // namespace zl::standin
