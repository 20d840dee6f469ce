/*
 * Turns search and version requests into Modrinth URLs and the JSON answers into records. A search
 * runs from the request through its query pairs to a URL, then through the shared response reader
 * to the parsed hits, which a last step reshapes for the front end. Version lists take the same
 * road from the URL on and are sorted at the end. Failed statuses and unparsable answers come back
 * as errors with separate texts, and no state is kept between calls.
 */
#include "core/modver/modrinth.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "text.hpp"

namespace zl::core::modrinth {

namespace {

constexpr std::string_view kUnknownType = "Неизвестный тип контента: {}";
constexpr std::string_view kHttpError = "Modrinth ответил ошибкой HTTP {}.";
constexpr std::string_view kUnexpected = "Modrinth вернул неожиданный ответ: {}";
constexpr std::uint32_t kDefaultLimit = 30;
constexpr std::uint32_t kMaxLimit = 100;

std::string compact(const nlohmann::json& value) {
  // Non-ASCII text stays as it is; control characters are escaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string api_base(const Endpoints& endpoints) { return endpoints.modrinth_api + "/v2"; }

Result<std::string> normalize_project_type(std::string_view text) {
  // Trimming and lowering come before the comparison, so " Mod " becomes "mod"; a refusal quotes
  // this changed text, not the original.
  const std::string type = unicode_lower(trim_unicode(text));
  for (const char* known : {"resourcepack", "shader", "mod"}) {
    if (type == known) return std::string(known);
  }
  return LauncherError::message(fmt::format(fmt::runtime(kUnknownType), type));
}

Result<std::string> read_modrinth_response(const http::Client& client, const http::Request& request) {
  std::string body;
  auto head = client.send(
      request,
      [](const http::ResponseHead& h) -> Status {
        // Checked on the head, so an error page's body is not collected; a 304 fails here just as
        // a 404 does.
        if (h.status < 200 || h.status > 299) return LauncherError::message(fmt::format(fmt::runtime(kHttpError), h.status));
        return ok_status();
      },
      [&body, &request](std::string_view chunk) -> Status {
        // Tested before appending, so the body never grows past the cap, whatever length the
        // server announced.
        if (body.size() + chunk.size() > kMaxResponseBytes) {
          return LauncherError::network(
              fmt::format("the response from {} is larger than {} bytes", request.url, kMaxResponseBytes));
        }
        body.append(chunk);
        return ok_status();
      });
  // The body is handed out only when the whole exchange succeeded, never as a part of an answer.
  if (!head.ok()) return std::move(head).error();
  return body;
}

std::string with_query(std::string_view url, const QueryPairs& pairs) {
  std::string out(url);
  if (pairs.empty()) return out;
  // The "?" is added here, so `url` must not carry a query already.
  return out + "?" + http::Body::form(pairs).data;
}

std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: as a negative char, c >> 4 would index before the table. For "é",
  // the bytes C3 A9 give "%C3%A9" (0xC3 >> 4 is 12, "C"; 0xC3 & 15 is 3).
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

LauncherError unexpected_answer(const LauncherError& reader_error) {
  return LauncherError::message(fmt::format(fmt::runtime(kUnexpected), reader_error.description()));
}

Result<std::vector<VersionInfo>> fetch_project_versions(const http::Client& client, std::string_view url,
                                                        const QueryPairs& pairs) {
  ZL_TRY(const std::string body, read_modrinth_response(client, http::Request::get(with_query(url, pairs))));
  auto versions = json::read<std::vector<VersionInfo>>(body);
  if (!versions.ok()) return unexpected_answer(versions.error());
  // Comparing text gives time order as long as the dates share one ISO 8601 form: "2024-05-01…"
  // comes before "2023-12-31…". An absent date is empty and goes last, and equal dates keep the
  // order of the answer.
  std::stable_sort(versions->begin(), versions->end(),
                   [](const VersionInfo& a, const VersionInfo& b) { return a.date_published > b.date_published; });
  return std::move(versions).value();
}

std::string json_array_of(std::string_view text) { return compact(nlohmann::json::array({std::string(text)})); }

Result<QueryPairs> search_pairs(const SearchRequest& request) {
  ZL_TRY(const std::string type, normalize_project_type(request.project_type));
  std::uint32_t limit = request.limit.value_or(kDefaultLimit);
  // An absent limit gives 30, 0 becomes 1 and 250 becomes 100.
  limit = limit == 0 ? 1 : std::min(limit, kMaxLimit);
  // Modrinth requires every inner array to match. A Fabric mod search for 1.20.1 gives
  // [["project_type:mod"],["categories:fabric"],["versions:1.20.1"]].
  nlohmann::json facets = nlohmann::json::array();
  facets.push_back(nlohmann::json::array({"project_type:" + type}));
  if (type == "mod") {
    const std::string loader = unicode_lower(trim_unicode(request.loader));
    // The loader narrows mods only; for shaders and resource packs it is ignored. An empty loader
    // or "vanilla" adds no filter.
    if (!loader.empty() && loader != "vanilla") facets.push_back(nlohmann::json::array({"categories:" + loader}));
  }
  const std::string version(trim_unicode(request.game_version));
  if (!version.empty()) facets.push_back(nlohmann::json::array({"versions:" + version}));
  // Trimmed before the test below, so a query of blanks counts as empty and is ranked by
  // downloads, there being no text to be relevant to.
  const std::string query(trim_unicode(request.query));
  return QueryPairs{{"query", query},
                    {"limit", std::to_string(limit)},
                    {"index", query.empty() ? "downloads" : "relevance"},
                    {"facets", compact(facets)}};
}

Result<std::vector<SearchHit>> modrinth_search(const http::Client& client, const Endpoints& endpoints,
                                               const SearchRequest& request) {
  ZL_TRY(const QueryPairs pairs, search_pairs(request));
  const std::string url = with_query(api_base(endpoints) + "/search", pairs);
  ZL_TRY(const std::string body, read_modrinth_response(client, http::Request::get(url)));
  auto response = json::read<SearchResponse>(body);
  if (!response.ok()) return unexpected_answer(response.error());
  return std::move(response->hits);
}

nlohmann::ordered_json search_output(const std::vector<SearchHit>& hits) {
  // Starting from an explicit array makes an empty result "[]" instead of null; ordered_json keeps
  // the keys in the order they are set.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& hit : hits) {
    nlohmann::ordered_json item;
    item["projectId"] = hit.project_id;
    item["slug"] = hit.slug;
    item["title"] = hit.title;
    item["description"] = hit.description;
    item["author"] = hit.author;
    item["downloads"] = hit.downloads;
    item["iconUrl"] = hit.icon_url ? nlohmann::ordered_json(*hit.icon_url) : nlohmann::ordered_json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace zl::core::modrinth
