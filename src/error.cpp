/*
 * Builds the errors that need more than a kind and a text, and turns any error into the text shown
 * to the player. The system error factories all funnel into the one for error codes, and both the
 * display and JSON forms go through one formatter, so the wording is decided in a single place.
 */
#include "error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace zl {

LauncherError LauncherError::verification(std::string what, std::string expected, std::string got) {
  // The general text stays empty for this kind, so description() returns nothing useful; the
  // formatter reads the three separate fields instead.
  LauncherError e(Kind::Verification, "");
  e.what_ = std::move(what);
  e.expected_ = std::move(expected);
  e.got_ = std::move(got);
  return e;
}

LauncherError LauncherError::from_error_code(const std::error_code& ec) {
  LauncherError e = io(fmt::format("{} (os error {})", ec.message(), ec.value()));
  // Numbers from other categories are not system error numbers, so os_error() stays empty for
  // them, although the text still shows the number.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) e.os_error_ = ec.value();
  return e;
}

LauncherError LauncherError::from_errno(int err) {
  return from_error_code(std::error_code(err, std::generic_category()));
}

LauncherError LauncherError::from_filesystem(const std::filesystem::filesystem_error& e) {
  return from_error_code(e.code());
}

std::string LauncherError::display() const {
  std::string out;
  fmt_launcher_error(*this, out);
  return out;
}

void fmt_launcher_error(const LauncherError& error, std::string& sink) {
  using Kind = LauncherError::Kind;
  switch (error.kind()) {
    case Kind::Io: sink += "Filesystem error: " + error.description(); return;
    case Kind::Network: sink += "Network error: " + error.description(); return;
    case Kind::Json: sink += "Malformed JSON: " + error.description(); return;
    case Kind::Archive: sink += "Archive error: " + error.description(); return;
    case Kind::SecureStorage: sink += "Secure storage is unavailable: " + error.description(); return;
    case Kind::Verification:
      sink += fmt::format(
          "{} failed verification (expected {}, got {}). The download may be corrupted \u2014 try again.",
          error.what(), error.expected(), error.got());
      return;
    case Kind::Message: sink += error.description(); return;
  }
}

nlohmann::json serialize_launcher_error(const LauncherError& error) { return error.display(); }

}  // namespace zl
