/*
 * Turns JSON values into text through nlohmann's dump, and widens floats by way of their shortest
 * decimal digits.
 */
#include "json/write.hpp"

#include <charconv>

namespace zl::json {

namespace detail {
double shortest_float(float value) {
  if (!std::isfinite(value)) return value;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  double widened = value;
  // The digits are parsed as a double; if formatting failed, the plainly widened value stands.
  if (ec == std::errc()) std::from_chars(buffer, end, widened);
  return widened;
}
}  // namespace detail

std::string pretty_text(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string compact_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zl::json
