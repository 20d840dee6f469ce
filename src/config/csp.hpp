// The content security policy of the window, sent as a response header with
// every page the asset scheme serves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zl::config {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: https: "
    "http://localhost:8080 http://127.0.0.1:8080 http://localhost:9000 http://127.0.0.1:9000; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420";

// `policy` with the given script hashes ("'sha256-…'") added to its script-src
// directive; the policy unchanged when there are none.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& script_hashes);

}  // namespace zl::config
