// Identifiers put into URL paths: percent-encoded so that no "/", "?", "#"
// or "%" inside one can change which resource a request names.
#pragma once

#include <string>
#include <string_view>

namespace zl::http {

// Every byte except the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX.
std::string encode_path_segment(std::string_view text);

}  // namespace zl::http
