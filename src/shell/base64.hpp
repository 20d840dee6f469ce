// Standard base64 (RFC 4648, padded): the form bytes take on the bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::shell {

std::string encode_base64(const std::uint8_t* data, size_t size);
inline std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  return encode_base64(bytes.data(), bytes.size());
}
// Nothing for text that is not padded standard base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace zl::shell
