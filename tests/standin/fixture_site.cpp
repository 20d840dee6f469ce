/*
 * Loads a directory of role folders into memory, fills in the placeholders and registers the
 * results with the server. Rendering has to follow loading, since a document can refer to any file
 * in the tree, and it recurses because a document's digest depends on its finished bytes. The two
 * maps share their keys: one holds the current bytes, the other tells whether they still need
 * rendering.
 */
#include "standin/fixture_site.hpp"

#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/digests.hpp"
#include "standin/fixture_tree.hpp"

namespace zl::standin {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first character that is not white space must open a JSON object or array, so a binary file
// that happens to contain a marker is not parsed as JSON.
bool holds_placeholders(const std::string& bytes) {
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || (bytes[start] != '{' && bytes[start] != '[')) return false;
  return bytes.find("\"@download\"") != std::string::npos || bytes.find("\"@url:") != std::string::npos;
}

}  // namespace

FixtureSite::FixtureSite(Server& server, const fs::path& dir) : server_(server) {
  for (const auto& role : kFixtureRoles) {
    const fs::path root = dir / role;
    if (!fs::is_directory(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string served = "/" + role + "/" + e.path().lexically_relative(root).generic_string();
      // A disk path cannot be both a file and a directory, but a URL can have content and
      // children. A file named "_" stands for its directory: ".../loader/1.20.1/_" is served at
      // ".../loader/1.20.1".
      if (served.ends_with("/_")) served.resize(served.size() - 2);
      auto bytes = std::make_shared<const std::string>(read_whole(e.path()));
      templates_[served] = holds_placeholders(*bytes);
      files_[served] = std::move(bytes);
    }
  }
  if (files_.empty()) throw std::runtime_error("no fixture files under " + dir.string());
  // render() changes the flags in templates_ as it goes, so the loop walks a copy. A document
  // already rendered through a reference returns early.
  for (const auto& [served, pending] : std::map(templates_)) render(served, 0);
  for (const auto& [served, body] : files_) {
    // The loader listings and profiles are JSON, but their URLs have no .json ending.
    const bool json = served.ends_with(".json") || served.find("/versions/loader/") != std::string::npos;
    server_.serve(served, body, json ? "application/json" : "application/octet-stream");
  }
}

const std::shared_ptr<const std::string>& FixtureSite::render(const std::string& served, int depth) {
  auto it = files_.find(served);
  if (it == files_.end()) throw std::runtime_error("a fixture document refers to the missing file " + served);
  if (!templates_[served]) return it->second;
  // A document's flag is cleared only after it is filled, so a cycle keeps coming back here until
  // the depth passes 16. Without this check it would recurse until the stack ran out.
  if (depth > 16) throw std::runtime_error("fixture documents refer to each other in a loop at " + served);
  ordered_json doc = ordered_json::parse(*it->second);
  const std::string origin = server_.origin();
  std::function<void(ordered_json&)> fill = [&](ordered_json& node) {
    if (node.is_object()) {
      if (auto ref = node.find("@download"); ref != node.end()) {
        // The target is copied out before the erase, which invalidates ref. Sibling keys such as
        // "path" or "id" stay in the object.
        const std::string target = "/" + ref->get<std::string>();
        node.erase("@download");
        const auto& body = render(target, depth + 1);
        node["sha1"] = hash::sha1_hex(*body);
        node["size"] = body->size();
        node["url"] = origin + target;
      }
      for (auto& [key, value] : node.items()) fill(value);
    } else if (node.is_array()) {
      for (auto& value : node) fill(value);
    } else if (node.is_string()) {
      const auto& text = node.get_ref<const std::string&>();
      if (text.starts_with("@url:")) node = origin + "/" + text.substr(5);
    }
  };
  fill(doc);
  templates_[served] = false;
  it = files_.find(served);
  it->second = std::make_shared<const std::string>(doc.dump(2));
  return it->second;
}

Endpoints FixtureSite::endpoints() const {
  // Going through the JSON parser puts these endpoints under the same checks as ones read from a
  // file.
  auto parsed = endpoints_from_json(endpoints_json().dump(), "the stand-in's endpoints");
  if (!parsed.ok()) throw std::runtime_error(parsed.error().display());
  return *parsed;
}

ordered_json FixtureSite::endpoints_json() const {
  ordered_json out = ordered_json::object();
  for (const auto& role : kFixtureRoles) out[role] = server_.origin() + "/" + role;
  out["allowLoopbackHttp"] = true;
  return out;
}

}  // namespace zl::standin
