#include "text.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <glib.h>

namespace zl {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

// Decodes one UTF-8 sequence at `pos`; returns its length, or 0 when invalid.
size_t decode_at(std::string_view s, size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) { out = b0; return 1; }
  size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Start of the last UTF-8 sequence ending at `end` (exclusive), or npos.
size_t last_start(std::string_view s, size_t end) {
  size_t i = end;
  for (int n = 0; n < 4 && i > 0; ++n) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
  }
  return std::string_view::npos;
}

}  // namespace

size_t unicode_space_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  char32_t c;
  const size_t len = decode_at(text, pos, c);
  return len != 0 && is_unicode_space(c) ? len : 0;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    const size_t len = decode_at(text, begin, c);
    if (len == 0 || !is_unicode_space(c)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t start = last_start(text, end);
    if (start == std::string_view::npos || start < begin) break;
    char32_t c;
    const size_t len = decode_at(text, start, c);
    if (len == 0 || start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool has_space_or_control(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t len = decode_at(text, i, c);
    if (len == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0) || is_unicode_space(c)) return true;
    i += len;
  }
  return false;
}

std::optional<std::string> trimmed_nonempty(std::string_view text) {
  const auto t = trim_unicode(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return trimmed_nonempty(std::string_view(*text));
}

namespace {

// Appends `text` scalar by scalar: `escape(c, out)` writes an escape for the
// scalar and says so, or leaves it to be copied; invalid UTF-8 becomes U+FFFD.
template <typename Escape>
void append_escaped(std::string& out, std::string_view text, Escape escape) {
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t len = decode_at(text, i, c);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (!escape(c, out)) out.append(text.substr(i, len));
    i += len;
  }
}

bool is_c0_c1_or_delete(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

}  // namespace

std::string quoted_escaped(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, [](char32_t c, std::string& to) {
    switch (c) {
      case '"': to += "\\\""; return true;
      case '\\': to += "\\\\"; return true;
      case '\n': to += "\\n"; return true;
      case '\r': to += "\\r"; return true;
      case '\t': to += "\\t"; return true;
      case 0: to += "\\0"; return true;
      default:
        if (!is_c0_c1_or_delete(c)) return false;
        to += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        return true;
    }
  });
  out += '"';
  return out;
}

std::string log_escaped(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b >= 0x20 && b < 0x7F;
  });
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  append_escaped(out, text, [](char32_t c, std::string& to) {
    switch (c) {
      case '\n': to += "\\n"; return true;
      case '\r': to += "\\r"; return true;
      case '\t': to += "\\t"; return true;
      default:
        if (!is_c0_c1_or_delete(c) && c != 0x2028 && c != 0x2029) return false;
        to += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
        return true;
    }
  });
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    const size_t len = decode_at(bytes, i, c);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  gchar* lowered = g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size()));
  std::string out = lowered ? lowered : valid;
  g_free(lowered);
  return out;
}

std::string first_scalars(std::string_view text, size_t count) {
  const std::string valid = utf8_lossy(text);
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < valid.size(); ++n) {
    char32_t c;
    pos += decode_at(valid, pos, c);
  }
  return valid.substr(0, pos);
}

}  // namespace zl
