// The server probe of the page: the community server's addresses, ranked.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "core/launch/server_probe.hpp"

namespace zl::commands {

// The probe results, best first; never fails once the endpoints were read.
nlohmann::ordered_json probe_servers(const std::vector<core::ServerEndpoint>& endpoints);

}  // namespace zl::commands
