/*
 * Puts together an AppState from a test HTTP client, endpoints, a keychain and the caller's
 * settings. Client and endpoints each have their own switch for plain http to loopback, and both
 * are turned on here.
 */
#include "support/app_state.hpp"

#include <cstdio>
#include <cstdlib>

namespace zl::testing {

namespace {

keychain::Failure absent() { return {keychain::Failure::Kind::Other, "no credential store in this test"}; }

http::Client test_client() {
  http::ClientOptions options;
  options.allow_loopback_http = true;
  auto client = http::Client::create(options);
  // Without a client no state can be made, so the whole test run ends with the reason on stderr.
  if (!client) {
    std::fprintf(stderr, "test HTTP client: %s\n", client.error().display().c_str());
    std::abort();
  }
  return std::move(client).value();
}

Endpoints test_endpoints() {
  Endpoints endpoints;
  endpoints.allow_loopback_http = true;
  return endpoints;
}

}  // namespace

// Each operation reports the failure in its own return type; for those returning an optional, a
// filled value is the failure.
keychain::Keychain missing_keychain() {
  return keychain::Keychain{
      [](std::string_view, std::string_view) -> std::variant<keychain::Entry, keychain::Failure> { return absent(); },
      [](const keychain::Entry&, std::string_view) -> std::optional<keychain::Failure> { return absent(); },
      [](const keychain::Entry&) -> std::variant<std::string, keychain::Failure> { return absent(); },
      [](const keychain::Entry&) -> std::optional<keychain::Failure> { return absent(); },
  };
}

AppState test_app_state(Settings settings, keychain::Keychain keychain) {
  // Built directly in the return statement so that it is constructed in the caller's variable; a
  // named local would need a move.
  return AppState(test_client(), test_endpoints(), std::move(keychain), std::move(settings));
}

std::shared_ptr<AppState> shared_test_app_state(Settings settings, keychain::Keychain keychain) {
  return std::make_shared<AppState>(test_client(), test_endpoints(), std::move(keychain), std::move(settings));
}

std::shared_ptr<AppState> shared_test_app_state_for(Endpoints endpoints, Settings settings) {
  // Set on the local copy, so callers need not turn it on themselves.
  endpoints.allow_loopback_http = true;
  return std::make_shared<AppState>(test_client(), std::move(endpoints), missing_keychain(), std::move(settings));
}

}  // namespace zl::testing
