/*
 * Probes the endpoints through the system's network access and returns the results as JSON.
 */
#include "commands/servers.hpp"

namespace zl::commands {

nlohmann::ordered_json probe_servers(const std::vector<core::ServerEndpoint>& endpoints) {
  return core::probe_results_to_json(core::probe_servers(endpoints, core::system_probe_net()));
}

}  // namespace zl::commands
