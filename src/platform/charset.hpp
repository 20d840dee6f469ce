// Text in a named character set turned into UTF-8, for bodies of outside
// replies that say in their Content-Type how they are encoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zl::platform {

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8"
// gives "UTF-8"), without quotes; none when it names none.
std::optional<std::string> content_type_charset(std::string_view content_type);

// `bytes` decoded from `charset` into UTF-8 (iconv); every sequence that does
// not decode becomes U+FFFD. An unknown charset is read as UTF-8.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace zl::platform
