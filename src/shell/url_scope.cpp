/*
 * Decides whether a URL lies within a list of allowed patterns. Patterns and URLs go through the
 * same parse step, which splits them with libcurl and normalises the parts, so that both sides are
 * compared in one form. compile_url_scope prepares the patterns and refuses unsuitable ones;
 * url_in_scope compares a URL with them and returns its normalised text, which is the form that
 * was checked and so the one to send.
 */
#include "shell/url_scope.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

namespace zl::shell {

namespace {

struct ParsedUrl {
  std::string scheme, host, port, path, url;
  bool has_user_info = false;
  bool has_query = false;
  bool has_fragment = false;
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The path with percent-encoded unreserved characters decoded and its dot
// segments removed (RFC 3986, 6.2.2.2 and 5.2.4).
std::string normalised_path(std::string_view path) {
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      // "%2e" gives 2 * 16 + 14 = 46, a dot, and is decoded. "%2F" gives a slash, which is not
      // unreserved, so it stays encoded and cannot become a separator. Decoded text is not scanned
      // again.
      if (hi >= 0 && lo >= 0 && is_unreserved(static_cast<char>(hi * 16 + lo))) {
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    decoded += path[i];
  }
  // The segments are views into `decoded`, which must not change from here on. "/a/b/../c" keeps a
  // and c and gives "/a/c"; "/a/b/.." gives "/a/", since a final dot segment leaves a slash. A
  // ".." with nothing left to remove is dropped.
  std::vector<std::string_view> kept;
  std::string_view rest = decoded;
  const bool absolute = !rest.empty() && rest.front() == '/';
  if (absolute) rest.remove_prefix(1);
  bool trailing = false;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      trailing = true;
    } else if (segment == ".") {
      trailing = true;
    } else {
      kept.push_back(segment);
      trailing = false;
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  if (trailing && !kept.empty()) out += '/';
  return out;
}

// Parsed with the flags the HTTP client uses, so both see the same URL.
std::optional<ParsedUrl> parse(std::string_view text) {
  // libcurl reads up to the first null character, so it would check only part of such a text.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) throw std::bad_alloc();
  const std::string raw(text);
  std::optional<ParsedUrl> out;
  // With no flags set, a text without a scheme fails instead of getting a guessed one.
  if (curl_url_set(u, CURLUPART_URL, raw.c_str(), 0) == CURLUE_OK) {
    auto part = [u](CURLUPart what, unsigned flags = 0) -> std::optional<std::string> {
      char* value = nullptr;
      if (curl_url_get(u, what, &value, flags) != CURLUE_OK || !value) return std::nullopt;
      std::string s(value);
      curl_free(value);
      return s;
    };
    ParsedUrl p;
    p.scheme = lower(part(CURLUPART_SCHEME).value_or(""));
    p.host = lower(part(CURLUPART_HOST).value_or(""));
    p.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    p.path = part(CURLUPART_PATH).value_or("/");
    // The scope is matched on the path a server would see, and that path is
    // what is sent: "%2e%2e" must not pass where ".." would not.
    if (std::string normal = normalised_path(p.path); normal != p.path) {
      if (curl_url_set(u, CURLUPART_PATH, normal.c_str(), 0) == CURLUE_OK) p.path = std::move(normal);
    }
    // Read after the path was replaced, so the URL carries the normalised path.
    p.url = part(CURLUPART_URL).value_or(raw);
    p.has_user_info = part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS);
    p.has_query = part(CURLUPART_QUERY).has_value();
    p.has_fragment = part(CURLUPART_FRAGMENT).has_value();
    out = std::move(p);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

Result<UrlScope> compile_url_scope(const std::vector<std::string>& patterns) {
  UrlScope scope;
  // The first unsuitable pattern fails the whole list; no partial scope is returned.
  for (const auto& text : patterns) {
    auto invalid = [&](std::string_view why) {
      return LauncherError::message(fmt::format("The HTTP scope pattern {} is invalid: {}", text, why));
    };
    auto p = parse(text);
    if (!p) return invalid("it does not parse as a URL");
    if (p->host.empty() || p->port.empty()) return invalid("it names no host");
    if (p->has_user_info) return invalid("it carries user info");
    if (p->has_query || p->has_fragment) return invalid("only its path may hold a wildcard");
    if (p->host.find('*') != std::string::npos) return invalid("its host must be written out");
    scope.allowed.push_back(UrlPattern{p->scheme, p->host, p->port, p->path});
  }
  return scope;
}

bool path_glob_matches(std::string_view glob, std::string_view path) {
  // Greedy match with backtracking to the last star: linear enough for short paths.
  size_t g = 0, s = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (s < path.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = s;
    } else if (g < glob.size() && glob[g] == path[s]) {
      ++g;
      ++s;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::string outside_scope_text(std::string_view url) {
  return fmt::format("The launcher may not send requests to {}: the address is outside its allowed web addresses",
                     url);
}

// An empty scope refuses every URL. The query is not compared, but stays in the returned text.
Result<std::string> url_in_scope(const UrlScope& scope, std::string_view url) {
  auto p = parse(url);
  if (p && !p->has_user_info) {
    for (const auto& allowed : scope.allowed) {
      if (p->scheme == allowed.scheme && p->host == allowed.host && p->port == allowed.port &&
          path_glob_matches(allowed.path, p->path)) {
        return p->url;
      }
    }
  }
  return LauncherError::message(outside_scope_text(url));
}

}  // namespace zl::shell
