// The self-update settings compiled into the launcher: the version it compares
// releases with, where a release is described, and the key every update
// package must be signed with.
#pragma once

#include <string_view>

namespace zl::config {

// The package version: what a release must be newer than to be installed.
inline constexpr std::string_view kPackageVersion = "1.0.28";

// Path of the release description on the update server (the back-end origin).
// {{target}} is the OS name ("linux", "darwin" on macOS), {{arch}} the processor.
inline constexpr std::string_view kUpdateEndpointPath = "/launcher/updates/{{target}}-{{arch}}/latest.json";

// Base64 of the minisign public-key file (comment line and key line) of the
// project's update key, id 4BCD9A052B51A81A. Only its public half lives here;
// nothing at run time can replace it.
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNEJDRDlBMDUyQjUxQTgxQQpSV1FhcUZFckJack5TMTRiMjZielFlTkJJM0lB"
    "WmwxRktaOUJyOWxWYXdYQ3JtRVlPSGtJRkFBVQo=";
static_assert(kUpdatePublicKey.size() == 152);

}  // namespace zl::config
