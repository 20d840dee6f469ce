/*
 * Answers project searches and version lists from projects given in memory. The constructor
 * registers the search route, which works through listed_ on each request unless a fixed body is
 * set; add_project serves a project's files and registers its version route over JSON built at
 * that moment. list_project does both, so a project passed only to add_project has versions but is
 * not found by search. The mutex guards the listed projects, the fixed body and the two query
 * logs. The handlers keep a pointer to this object, which must live as long as they can run.
 */
#include "standin/modrinth.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/digests.hpp"
#include "text.hpp"

namespace zl::standin {

namespace {

// Returns the text after '?' still percent-encoded, as the logs keep it; a target without '?'
// gives an empty text.
std::string raw_query(const httplib::Request& req) {
  const size_t mark = req.target.find('?');
  return mark == std::string::npos ? "" : req.target.substr(mark + 1);
}

// A filter value as the launcher sends it: a JSON array of strings.
std::optional<std::vector<std::string>> filter(const httplib::Request& req, const char* key) {
  // A missing parameter is not the same as an empty array: overlaps lets everything through for
  // the first and nothing for "[]". Text that is not a JSON array of strings throws.
  if (!req.has_param(key)) return std::nullopt;
  return nlohmann::json::parse(req.get_param_value(key)).get<std::vector<std::string>>();
}

// The values a facet key looks at: the project's type, its versions' loaders
// ("categories") or game versions ("versions"); nothing for other keys.
std::vector<std::string> facet_values(const ModrinthProject& p, std::string_view key) {
  if (key == "project_type") return {p.project_type};
  // Values shared by several versions appear more than once. That does no harm when matching;
  // search_answer removes the repeats before it shows them.
  std::vector<std::string> values;
  if (key != "categories" && key != "versions") return values;
  for (const auto& v : p.versions) {
    const auto& from = key == "categories" ? v.loaders : v.game_versions;
    values.insert(values.end(), from.begin(), from.end());
  }
  return values;
}

// Facets are groups of "key:value" texts: every group must hold, one of its texts is enough.
bool matches_facets(const ModrinthProject& p, const nlohmann::json& facets) {
  // [["project_type:mod"], ["categories:fabric", "categories:quilt"]] asks for a mod that has a
  // version for Fabric or Quilt. No groups at all match every project, while an empty group
  // matches none.
  for (const auto& group : facets) {
    bool any = false;
    for (const auto& facet : group) {
      const std::string text = facet.get<std::string>();
      const size_t colon = text.find(':');
      if (colon == std::string::npos) throw std::invalid_argument("facet without a key: " + text);
      const auto values = facet_values(p, text.substr(0, colon));
      // The loop does not stop at the first hit, so a facet without a colon later in the same
      // group still throws.
      any = any || std::find(values.begin(), values.end(), text.substr(colon + 1)) != values.end();
    }
    if (!any) return false;
  }
  return true;
}

// Every word of the query appears in the title, slug, description or author, in any case.
bool matches_query(const ModrinthProject& p, const std::string& query) {
  // The spaces keep a word from matching across the end of one field and the start of the next.
  // Words match as parts of the text, so "sod" finds "Sodium", and an empty query matches
  // everything.
  const std::string haystack = unicode_lower(p.title + " " + p.slug + " " + p.description + " " + p.author);
  std::istringstream words(unicode_lower(query));
  for (std::string word; words >> word;) {
    if (haystack.find(word) == std::string::npos) return false;
  }
  return true;
}

// Filters, sorts, then cuts out one page. Unreadable facets or numbers throw, which the route
// turns into a 400.
nlohmann::json search_answer(const std::vector<ModrinthProject>& listed, const httplib::Request& req) {
  const std::string query = req.has_param("query") ? req.get_param_value("query") : "";
  const auto facets = req.has_param("facets") ? nlohmann::json::parse(req.get_param_value("facets"))
                                              : nlohmann::json::array();
  const size_t limit = req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 10;
  const size_t offset = req.has_param("offset") ? std::stoul(req.get_param_value("offset")) : 0;
  std::vector<const ModrinthProject*> found;
  for (const auto& p : listed) {
    if (matches_facets(p, facets) && matches_query(p, query)) found.push_back(&p);
  }
  // By relevance, titles that hold the query come first; otherwise (and within) by downloads.
  const bool relevance = req.has_param("index") && req.get_param_value("index") == "relevance";
  const std::string wanted = unicode_lower(query);
  // The sort is stable, so projects with equal downloads keep the order they were listed in.
  std::stable_sort(found.begin(), found.end(), [&](const ModrinthProject* a, const ModrinthProject* b) {
    if (relevance) {
      // The whole query must stand in the title as one text, though matches_query looks for each
      // word on its own: "map fast" finds the title "Fast Map" but does not move it to the front.
      // An empty query is found in every title, which leaves downloads to decide.
      const bool at = unicode_lower(a->title).find(wanted) != std::string::npos;
      const bool bt = unicode_lower(b->title).find(wanted) != std::string::npos;
      if (at != bt) return at;
    }
    return a->downloads > b->downloads;
  });
  nlohmann::json hits = nlohmann::json::array();
  // With 12 matches, offset 10 and limit 10, this gives 2 hits while total_hits stays 12. An
  // offset past the end gives an empty page, not an error.
  for (size_t i = offset; i < found.size() && hits.size() < limit; ++i) {
    const auto& p = *found[i];
    auto versions = facet_values(p, "versions");
    auto categories = facet_values(p, "categories");
    for (auto* list : {&versions, &categories}) {
      // std::unique removes only neighbouring repeats, so the list has to be sorted first.
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    hits.push_back({{"project_id", p.id}, {"project_type", p.project_type}, {"slug", p.slug}, {"title", p.title},
                    {"description", p.description}, {"author", p.author}, {"downloads", p.downloads},
                    {"icon_url", nullptr}, {"categories", categories}, {"versions", versions}});
  }
  return {{"hits", hits}, {"offset", offset}, {"limit", limit}, {"total_hits", found.size()}};
}

bool overlaps(const std::vector<std::string>& have, const std::optional<std::vector<std::string>>& wanted) {
  if (!wanted) return true;
  return std::any_of(wanted->begin(), wanted->end(),
                     [&](const std::string& w) { return std::find(have.begin(), have.end(), w) != have.end(); });
}

}  // namespace

Modrinth::Modrinth(Server& server) : server_(server) {
  server_.route("GET", "/v2/search", [this](const httplib::Request& req, httplib::Response& res) {
    // Held for the whole answer, because both the fixed body and listed_ are read below.
    std::lock_guard lock(mutex_);
    // Logged before anything is parsed, so searches that get the fixed body or a 400 are recorded
    // too.
    search_queries_.push_back(raw_query(req));
    if (search_body_) {
      res.set_content(*search_body_, "application/json");
      return;
    }
    try {
      res.set_content(search_answer(listed_, req).dump(), "application/json");
    } catch (const std::exception& e) {
      // The real service answers a query it cannot read with 400 as well.
      res.status = 400;
      res.set_content(nlohmann::json{{"error", "invalid_input"}, {"description", e.what()}}.dump(),
                      "application/json");
    }
  });
}

void Modrinth::set_search_body(std::string body) {
  std::lock_guard lock(mutex_);
  search_body_ = std::move(body);
}

void Modrinth::list_project(ModrinthProject project) {
  // Comes before the move, which would leave id and versions empty. It also means the version
  // route is registered by the time a search can find the project.
  add_project(project.id, project.versions);
  std::lock_guard lock(mutex_);
  listed_.push_back(std::move(project));
}

std::vector<std::string> Modrinth::search_queries() const {
  std::lock_guard lock(mutex_);
  return search_queries_;
}

std::vector<std::string> Modrinth::version_queries() const {
  std::lock_guard lock(mutex_);
  return version_queries_;
}

// The order of versions is kept in the answers; nothing is sorted by date.
void Modrinth::add_project(const std::string& id, std::vector<ModrinthVersion> versions) {
  nlohmann::json all = nlohmann::json::array();
  for (const auto& v : versions) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : v.files) {
      server_.serve(file_path(id, f.filename), f.content);
      // The overrides change only what the entry claims; the file is served with its real content,
      // so size or hash can be made to disagree with it.
      nlohmann::json file = {{"url", server_.url(file_path(id, f.filename))}, {"filename", f.filename},
                             {"primary", f.primary}, {"size", f.size_override.value_or(f.content.size())}};
      if (!f.omit_hashes) {
        nlohmann::json hashes = {{"sha512", "not looked at"}};
        // omit_sha1 leaves a "hashes" object with only sha512, whereas omit_hashes drops the whole
        // key.
        if (!f.omit_sha1) hashes["sha1"] = f.sha1_override.value_or(hash::sha1_hex(f.content));
        file["hashes"] = hashes;
      }
      files.push_back(file);
    }
    // The id is made from the date, so versions of one project need different dates to have
    // different ids.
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
                    // A version must pass both filters, and one shared value is enough for each:
                    // loaders ["fabric", "quilt"] accepts a version that lists only "quilt".
                    if (overlaps(v["loaders"].get<std::vector<std::string>>(), loaders) &&
                        overlaps(v["game_versions"].get<std::vector<std::string>>(), game_versions)) {
                      answer.push_back(v);
                    }
                  }
                  res.set_content(answer.dump(), "application/json");
                });
}

}  // namespace zl::standin
