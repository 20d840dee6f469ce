/*
 * Finds the character set named in a Content-Type value and turns bytes in that set into UTF-8.
 * Both steps fold ASCII case, so parameter and charset names match in either case.
 */
#include "platform/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "text.hpp"

namespace zl::platform {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_utf8(std::string_view charset) {
  std::string lower;
  for (char c : charset) lower.push_back(ascii_lower(c));
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view param = content_type.substr(at + 1);
    const size_t next = param.find(';');
    param = trim_unicode(param.substr(0, next));
    // Set before the checks below, so that a skipped parameter still moves the search on. In
    // "a/b;x=1;charset=y", at is 3 and next is 3, giving 7, the second semicolon.
    at = next == std::string_view::npos ? next : at + 1 + next;
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name;
    for (char c : trim_unicode(param.substr(0, eq))) name.push_back(ascii_lower(c));
    if (name != "charset") continue;
    std::string_view value = trim_unicode(param.substr(eq + 1));
    // The size check keeps a lone quote from making size() - 2 wrap around.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || names_utf8(charset)) return utf8_lossy(bytes);
  const std::string from(charset);
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);

  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) break;
    // The buffer is full, but in and in_left already stand past what was converted, so the next
    // round resumes there with an empty buffer.
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: one replacement character, then go on
    // after its first byte.
    out += "\xEF\xBF\xBD";
    // Stepping at least one byte per error guarantees the loop ends.
    ++in;
    --in_left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return utf8_lossy(out);
}

}  // namespace zl::platform
