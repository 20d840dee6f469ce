// The launcher's client of the Modrinth API: the records it reads, the
// content types, the one way a response is read, and a project's versions.
// Anonymous GET requests only; nothing is cached or written here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "endpoints.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "platform/http.hpp"

namespace zl::core::modrinth {

// Answers are read into memory; none of the API's comes near this.
inline constexpr size_t kMaxResponseBytes = 32 * 1024 * 1024;

struct Hashes {
  std::optional<std::string> sha1;
};
constexpr auto describe_json(json::Tag<Hashes>) {
  using namespace json;
  return record<Hashes>("struct Hashes", optional("sha1", &Hashes::sha1));
}

struct VersionFile {
  std::string url;
  std::string filename;
  bool primary = false;
  Hashes hashes;
  std::optional<std::uint64_t> size;  // the file's length in bytes; the download stops past it
};
constexpr auto describe_json(json::Tag<VersionFile>) {
  using namespace json;
  return record<VersionFile>("struct VersionFile", required("url", &VersionFile::url),
                             required("filename", &VersionFile::filename), defaulted("primary", &VersionFile::primary),
                             defaulted("hashes", &VersionFile::hashes), optional("size", &VersionFile::size));
}

struct VersionInfo {
  std::vector<VersionFile> files;
  std::string date_published;  // compared as text, never parsed
};
constexpr auto describe_json(json::Tag<VersionInfo>) {
  using namespace json;
  return record<VersionInfo>("struct VersionInfo", defaulted("files", &VersionInfo::files),
                             defaulted("date_published", &VersionInfo::date_published));
}

struct SearchHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::uint64_t downloads = 0;
  std::optional<std::string> icon_url;
};
constexpr auto describe_json(json::Tag<SearchHit>) {
  using namespace json;
  return record<SearchHit>("struct SearchHit", required("project_id", &SearchHit::project_id),
                           defaulted("slug", &SearchHit::slug), defaulted("title", &SearchHit::title),
                           defaulted("description", &SearchHit::description), defaulted("author", &SearchHit::author),
                           defaulted("downloads", &SearchHit::downloads), optional("icon_url", &SearchHit::icon_url));
}

struct SearchResponse {
  std::vector<SearchHit> hits;
};
constexpr auto describe_json(json::Tag<SearchResponse>) {
  using namespace json;
  return record<SearchResponse>("struct SearchResponse", required("hits", &SearchResponse::hits));
}

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The API base: the configured origin followed by "/v2".
std::string api_base(const Endpoints& endpoints);

// "mod", "shader" or "resourcepack" from the player's text (any case,
// white space around); anything else is refused.
Result<std::string> normalize_project_type(std::string_view text);

// Sends the request and reads the whole body of a 2xx answer; any other
// status fails without reading it.
Result<std::string> read_modrinth_response(const http::Client& client, const http::Request& request);

// `url` with the pairs as its form-encoded query string, in the order given.
std::string with_query(std::string_view url, const QueryPairs& pairs);

// One path segment: everything but ASCII letters, digits, "-" and "_" is
// percent-encoded, so an id can neither climb ("..") nor start a query.
std::string path_segment(std::string_view text);

// A project's versions, newest first by their publication text.
Result<std::vector<VersionInfo>> fetch_project_versions(const http::Client& client, std::string_view url,
                                                        const QueryPairs& pairs);

struct SearchRequest {
  std::string query;
  std::string project_type;
  std::string loader;
  std::string game_version;
  std::optional<std::uint32_t> limit;
};

// The search's query pairs: query, limit, index, facets. Fails only on an
// unknown content type.
Result<QueryPairs> search_pairs(const SearchRequest& request);

// Runs a search; the hits as the repository returned them.
Result<std::vector<SearchHit>> modrinth_search(const http::Client& client, const Endpoints& endpoints,
                                               const SearchRequest& request);

// The hits as the front end reads them (camelCase keys, icon null when absent).
nlohmann::ordered_json search_output(const std::vector<SearchHit>& hits);

// A compact JSON array of one string.
std::string json_array_of(std::string_view text);

// The Parts' unreadable-answer text for a JSON reader's fault.
LauncherError unexpected_answer(const LauncherError& reader_error);

}  // namespace zl::core::modrinth
