/*
 * Publishes Java runtimes the way a launcher expects to find them: an index by platform and
 * component, which points to a manifest, which points to the files. publish serves these from the
 * bottom up, so whatever the index names can already be fetched. Manifests and objects live under
 * paths made from their SHA-1, while the index stays at one fixed path and is served again after
 * each change. The helpers build the entries, including a small runtime whose java hands over to
 * the one installed on the machine.
 */
#include "standin/runtime_meta.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/digests.hpp"

namespace zl::standin {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Dereferences the body, so it is meant for file entries; directories and links are made without
// one. For bin/java the path ends in the body's SHA-1 and then /java, so files with equal content
// but different names get separate paths.
std::string object_path(const RuntimeEntry& entry) {
  return "/v1/objects/" + hash::sha1_hex(*entry.body) + "/" + fs::path(entry.path).filename().string();
}

}  // namespace

RuntimeEntry runtime_file(std::string path, std::string body, bool executable) {
  RuntimeEntry e;
  e.path = std::move(path);
  e.body = std::make_shared<const std::string>(std::move(body));
  e.executable = executable;
  return e;
}

RuntimeEntry runtime_directory(std::string path) {
  RuntimeEntry e;
  e.path = std::move(path);
  e.kind = RuntimeEntry::Kind::Directory;
  return e;
}

RuntimeEntry runtime_link(std::string path, std::string target) {
  RuntimeEntry e;
  e.path = std::move(path);
  e.kind = RuntimeEntry::Kind::Link;
  e.target = std::move(target);
  return e;
}

// Walks PATH from the left and takes the first absolute directory holding a regular file named
// java; empty and relative elements are skipped. Links are resolved, so the result is the real
// location. Throws when there is none.
std::string real_java_path() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // For the last element find returns npos, so substr takes all that is left and the next line
    // empties rest, which ends the loop.
    const size_t colon = rest.find(':');
    const fs::path dir(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::error_code ec;
    if (dir.is_absolute() && fs::is_regular_file(dir / "java", ec)) return fs::canonical(dir / "java", ec).string();
  }
  throw std::runtime_error("the stand-in runtime needs a java on PATH");
}

std::string java_handover_script(const std::string& real_java) {
  std::string quoted;
  // Nothing can be escaped inside single quotes in sh, so a quote closes the string, adds an
  // escaped quote and opens it again: /opt/it's becomes '/opt/it'\''s'.
  for (char c : real_java) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  // exec replaces the shell, so the caller sees java's own process and exit status, and "$@" keeps
  // arguments with spaces whole.
  return "#!/bin/sh\nexec '" + quoted + "' \"$@\"\n";
}

// Throws when PATH offers no java. The script contains that java's path, so its hash, and with it
// the manifest's, can differ between machines. No entry lists lib or conf themselves, so an
// installer has to create missing parent directories.
std::vector<RuntimeEntry> working_runtime() {
  return {
      runtime_directory("bin"),
      runtime_file("bin/java", java_handover_script(real_java_path()), true),
      runtime_file("bin/keytool", "#!/bin/sh\nexit 0\n", true),
      runtime_directory("conf/security"),
      runtime_file("conf/security/java.policy", "grant {};\n"),
      runtime_file("lib/modules", std::string(4096, 'm')),
      runtime_file("lib/libjvm.so", "not really a library"),
      runtime_link("lib/current", "modules"),
      runtime_file("release", "JAVA_VERSION=\"17.0.8\"\n"),
  };
}

RuntimeMeta::RuntimeMeta(Server& server) : server_(server) {
  // Platforms and fields the launcher does not read are there to be skipped.
  index_ = {{"gamecore", ordered_json::object()}, {"linux", ordered_json::object()},
            {"mac-os", ordered_json::object()}, {"windows-x64", ordered_json::object()}};
  serve_index();
}

ordered_json runtime_manifest(const std::vector<RuntimeEntry>& entries,
                              const std::function<ordered_json(const RuntimeEntry&)>& raw) {
  ordered_json files = ordered_json::object();
  for (const auto& e : entries) {
    switch (e.kind) {
      case RuntimeEntry::Kind::Directory: files[e.path] = {{"type", "directory"}}; break;
      case RuntimeEntry::Kind::Link: files[e.path] = {{"target", e.target}, {"type", "link"}}; break;
      case RuntimeEntry::Kind::File: {
        // Called once per file entry and never for directories or links, so raw may rely on a body
        // being present.
        const ordered_json download = raw(e);
        // The vendor also lists a compressed form; only "raw" is used.
        files[e.path] = {
            {"downloads", {{"lzma", download}, {"raw", download}}}, {"executable", e.executable}, {"type", "file"}};
        break;
      }
    }
  }
  return {{"files", files}};
}

std::string RuntimeMeta::manifest_json(const std::vector<RuntimeEntry>& entries, const std::string& origin) {
  return runtime_manifest(entries, [&](const RuntimeEntry& e) -> ordered_json {
           return {{"sha1", hash::sha1_hex(*e.body)}, {"size", e.body->size()}, {"url", origin + object_path(e)}};
         }).dump();
}

PublishedRuntime RuntimeMeta::publish(const std::string& component, const std::string& version_name,
                                      const std::vector<RuntimeEntry>& entries, const RuntimeListing& listing) {
  PublishedRuntime out;
  for (const auto& e : entries) {
    if (e.kind != RuntimeEntry::Kind::File) continue;
    out.file_paths[e.path] = object_path(e);
    server_.serve(object_path(e), e.body);
  }
  const std::string manifest = manifest_json(entries, server_.origin());
  out.manifest_sha1 = hash::sha1_hex(manifest);
  out.manifest_path = "/v1/packages/" + out.manifest_sha1 + "/manifest.json";
  server_.serve(out.manifest_path, manifest, "application/json");
  const ordered_json entry = {
      {"availability", {{"group", 1}, {"progress", 100}}},
      {"manifest",
       {{"sha1", listing.listed_sha1.value_or(out.manifest_sha1)},
        {"size", manifest.size()},
        {"url", server_.url(out.manifest_path)}}},
      {"version", {{"name", version_name}, {"released", "2023-07-18T00:00:00+00:00"}}}};
  // Replaces the component's earlier entry on the listed platforms; other platforms keep theirs. A
  // platform not yet in the index is added.
  for (const auto& platform : listing.platforms) index_[platform][component] = ordered_json::array({entry});
  serve_index();
  return out;
}

// Takes the component out of every platform's listing, and does nothing to platforms without it.
// Its manifest and files are not withdrawn from the server here.
void RuntimeMeta::withdraw(const std::string& component) {
  for (auto& [platform, components] : index_.items()) components.erase(component);
  serve_index();
}

// The server receives a text made at this moment, so a change to index_ stays unseen until this
// runs again.
void RuntimeMeta::serve_index() { server_.serve(kRuntimeIndexPath, index_.dump(), "application/json"); }

}  // namespace zl::standin
