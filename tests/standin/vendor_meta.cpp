#include "standin/vendor_meta.hpp"

#include <algorithm>

#include "platform/digests.hpp"

namespace zl::standin {

using nlohmann::ordered_json;

// Serving at once means that a reader who comes before the first listing gets a manifest with an
// empty "versions" array.
VendorMeta::VendorMeta(Server& server) : server_(server) { serve_manifest(); }

// The digest is taken over the exact text served, so path, body and listed checksum agree. Without
// `list_sha1` the manifest entry has no checksum, though the path still contains it.
std::string VendorMeta::publish_version(const std::string& id, const std::string& version_json, bool list_sha1) {
  const std::string sha1 = hash::sha1_hex(version_json);
  const std::string path = "/v1/packages/" + sha1 + "/" + id + ".json";
  server_.serve(path, version_json, "application/json");
  list({id, server_.url(path), list_sha1 ? std::optional(sha1) : std::nullopt});
  return path;
}

// An id that is already listed is replaced in its place, so its position holds: after a, b,
// listing a again still leaves a first and therefore the latest.
void VendorMeta::list(ManifestEntry entry) {
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == entry.id; });
  if (same != entries_.end()) {
    *same = std::move(entry);
  } else {
    entries_.push_back(std::move(entry));
  }
  serve_manifest();
}

ordered_json VendorMeta::publish_client_jar(const std::string& body) {
  const std::string sha1 = hash::sha1_hex(body);
  const std::string path = "/v1/objects/" + sha1 + "/client.jar";
  server_.serve(path, body, "application/java-archive");
  return {{"sha1", sha1}, {"size", body.size()}, {"url", server_.url(path)}};
}

// Rebuilds the whole manifest from entries_, replacing what was served before at the same path.
void VendorMeta::serve_manifest() {
  // The vendor's other keys are there so readers are seen to skip them.
  ordered_json versions = ordered_json::array();
  for (const auto& e : entries_) {
    ordered_json entry = {{"id", e.id}, {"type", "release"}, {"url", e.url}, {"time", "2023-06-12T13:25:51+00:00"}};
    // An entry without a checksum lacks the key altogether; it is not written as null.
    if (e.sha1) entry["sha1"] = *e.sha1;
    entry["complianceLevel"] = 1;
    versions.push_back(std::move(entry));
  }
  // The entry listed first counts as the latest, for release and snapshot alike.
  const std::string latest = entries_.empty() ? "" : entries_.front().id;
  const ordered_json manifest = {{"latest", {{"release", latest}, {"snapshot", latest}}}, {"versions", versions}};
  server_.serve(kVersionManifestPath, manifest.dump(2), "application/json");
}

ordered_json vanilla_version(const std::string& id, const ordered_json& client) {
  ordered_json downloads = ordered_json::object();
  // With a null `client` the "downloads" object is still there, but empty.
  if (!client.is_null()) downloads["client"] = client;
  // The argument lists mix plain strings with rule objects, and a rule's "value" comes in both
  // forms, a single string ("--demo") and an array. The asset index URL uses the reserved .invalid
  // domain, which does not resolve.
  return {
      {"arguments",
       {{"game", ordered_json::array({"--username", "${auth_player_name}", "--version", "${version_name}",
                                      {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                                       {"value", "--demo"}}})},
        {"jvm", ordered_json::array({{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                                      {"value", ordered_json::array({"-XstartOnFirstThread"})}},
                                     "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
      {"assetIndex", {{"id", "5"}, {"sha1", "0000000000000000000000000000000000000000"}, {"size", 1},
                      {"totalSize", 1}, {"url", "https://piston-meta.invalid/5.json"}}},
      {"assets", "5"},
      {"complianceLevel", 1},
      {"downloads", downloads},
      {"id", id},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", ordered_json::array({{{"name", "com.mojang:brigadier:1.1.8"}},
                                         {{"name", "org.ow2.asm:asm:9.5"}}})},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"minimumLauncherVersion", 21},
      {"releaseTime", "2023-06-12T13:25:51+00:00"},
      {"type", "release"},
  };
}

}  // namespace zl::standin
