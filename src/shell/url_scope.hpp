// The web addresses the page's HTTP requests may reach. Patterns and URLs are
// compared after parsing, by the same parser that makes the request: scheme,
// host and port must be equal, the path must match the pattern's glob, and a
// URL with user info never matches, so "http://localhost:8080@evil/" and
// "localhost.evil" cannot pass for an allowed host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zl::shell {

struct UrlPattern {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // decimal; the scheme's default when the pattern names none
  std::string path;    // "*" stands for any run of characters, "/" included
};

struct UrlScope {
  std::vector<UrlPattern> allowed;
};

// Fails on a pattern that does not parse, carries user info, a query or a
// fragment, or has a wildcard outside its path.
Result<UrlScope> compile_url_scope(const std::vector<std::string>& patterns);

bool path_glob_matches(std::string_view glob, std::string_view path);

// The URL as it will be requested (normalised by the parser) when it lies in
// the scope; otherwise a refusal that names the URL.
Result<std::string> url_in_scope(const UrlScope& scope, std::string_view url);

std::string outside_scope_text(std::string_view url);

}  // namespace zl::shell
