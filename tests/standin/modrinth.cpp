#include "standin/modrinth.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/digests.hpp"

namespace zl::standin {

namespace {

std::string raw_query(const httplib::Request& req) {
  const size_t mark = req.target.find('?');
  return mark == std::string::npos ? "" : req.target.substr(mark + 1);
}

// A filter value as the launcher sends it: a JSON array of strings.
std::optional<std::vector<std::string>> filter(const httplib::Request& req, const char* key) {
  if (!req.has_param(key)) return std::nullopt;
  return nlohmann::json::parse(req.get_param_value(key)).get<std::vector<std::string>>();
}

bool overlaps(const std::vector<std::string>& have, const std::optional<std::vector<std::string>>& wanted) {
  if (!wanted) return true;
  return std::any_of(wanted->begin(), wanted->end(),
                     [&](const std::string& w) { return std::find(have.begin(), have.end(), w) != have.end(); });
}

}  // namespace

Modrinth::Modrinth(Server& server) : server_(server) {
  server_.route("GET", "/v2/search", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    search_queries_.push_back(raw_query(req));
    res.set_content(search_body_, "application/json");
  });
}

void Modrinth::set_search_body(std::string body) {
  std::lock_guard lock(mutex_);
  search_body_ = std::move(body);
}

std::vector<std::string> Modrinth::search_queries() const {
  std::lock_guard lock(mutex_);
  return search_queries_;
}

std::vector<std::string> Modrinth::version_queries() const {
  std::lock_guard lock(mutex_);
  return version_queries_;
}

void Modrinth::add_project(const std::string& id, std::vector<ModrinthVersion> versions) {
  nlohmann::json all = nlohmann::json::array();
  for (const auto& v : versions) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : v.files) {
      server_.serve(file_path(id, f.filename), f.content);
      nlohmann::json file = {{"url", server_.url(file_path(id, f.filename))}, {"filename", f.filename},
                             {"primary", f.primary}, {"size", f.content.size()}};
      if (!f.omit_hashes) {
        nlohmann::json hashes = {{"sha512", "not looked at"}};
        if (!f.omit_sha1) hashes["sha1"] = f.sha1_override.value_or(hash::sha1_hex(f.content));
        file["hashes"] = hashes;
      }
      files.push_back(file);
    }
    all.push_back({{"id", "v-" + v.date_published},
                   {"date_published", v.date_published},
                   {"loaders", v.loaders},
                   {"game_versions", v.game_versions},
                   {"files", files}});
  }
  server_.route("GET", "/v2/project/" + id + "/version",
                [this, all](const httplib::Request& req, httplib::Response& res) {
                  {
                    std::lock_guard lock(mutex_);
                    version_queries_.push_back(raw_query(req));
                  }
                  const auto loaders = filter(req, "loaders");
                  const auto game_versions = filter(req, "game_versions");
                  nlohmann::json answer = nlohmann::json::array();
                  for (const auto& v : all) {
                    if (overlaps(v["loaders"].get<std::vector<std::string>>(), loaders) &&
                        overlaps(v["game_versions"].get<std::vector<std::string>>(), game_versions)) {
                      answer.push_back(v);
                    }
                  }
                  res.set_content(answer.dump(), "application/json");
                });
}

}  // namespace zl::standin
