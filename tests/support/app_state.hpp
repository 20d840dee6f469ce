// Test helper: an application state of its own for each test, with a client
// that may reach the loopback stand-ins and a keychain that is never there,
// so secrets land in the fallback files under the test's HOME and no test
// touches the user's real keyring.
#pragma once

#include <memory>

#include "platform/keychain.hpp"
#include "settings.hpp"
#include "state.hpp"

namespace zl::testing {

// Every step fails as a machine without a credential store does.
keychain::Keychain missing_keychain();

// `AppState state = test_app_state();` (the state is neither copied nor moved).
AppState test_app_state(Settings settings = {}, keychain::Keychain keychain = missing_keychain());

std::shared_ptr<AppState> shared_test_app_state(Settings settings = {},
                                                keychain::Keychain keychain = missing_keychain());

// The same with the outside services at `endpoints` (loopback http allowed).
std::shared_ptr<AppState> shared_test_app_state_for(Endpoints endpoints, Settings settings = {});

}  // namespace zl::testing
