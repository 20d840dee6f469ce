// Test helper: runs a test program against a real Secret Service of its own.
//
// Called first thing in main(). The first call re-runs the program under
// `dbus-run-session` with a temporary HOME and XDG folders, and returns the
// exit code for main to return. Inside the private session it starts
// gnome-keyring, unlocked with a password, waits until the service is on
// the bus, and returns nothing: the tests then run there. Listing the tests
// needs no session.
#pragma once

#include <optional>

namespace zl::testing {

std::optional<int> enter_private_keyring_session(int argc, char** argv);

}  // namespace zl::testing
