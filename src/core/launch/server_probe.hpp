// How quickly and how reliably each of the server's addresses accepts a TCP
// connection, ranked best first, so the page can pick the address to join.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "platform/tcp_probe.hpp"

namespace zl::core {

struct ServerEndpoint {
  std::string host;
  uint16_t port = 0;
  std::optional<std::string> label;
  std::optional<std::string> region;
};

constexpr auto describe_json(json::Tag<ServerEndpoint>) {
  using namespace json;
  return record<ServerEndpoint>("struct ServerEndpoint", required("host", &ServerEndpoint::host),
                                required("port", &ServerEndpoint::port), optional("label", &ServerEndpoint::label),
                                optional("region", &ServerEndpoint::region));
}

struct ServerProbeResult {
  std::string host;
  uint16_t port = 0;
  std::optional<std::string> region;
  std::optional<std::string> label;
  bool reachable = false;
  std::optional<uint32_t> latency_ms;
  float loss = 0;
  uint32_t attempts = 0;
};

inline constexpr uint32_t kProbeAttempts = 4;
inline constexpr std::chrono::milliseconds kProbePause{120};
inline constexpr std::chrono::milliseconds kProbeConnectTimeout{2500};

// What a probe uses of the network and the clock; the system's unless a test
// hands in others.
struct ProbeNet {
  std::function<std::vector<platform::SocketAddress>(const std::string& host, uint16_t port)> resolve;
  std::function<bool(const platform::SocketAddress&, std::chrono::milliseconds timeout)> connect;
  std::function<void(std::chrono::milliseconds)> pause;
  std::chrono::milliseconds connect_timeout = kProbeConnectTimeout;
};
ProbeNet system_probe_net();

// The result of the latencies of the attempts that connected and the count
// of those that did not: the upper median, and 0.25 of loss per failure.
ServerProbeResult probe_summary(const ServerEndpoint& endpoint, std::vector<uint32_t> latencies, uint32_t failures);

// Four attempts, 120 ms apart; each resolves the name afresh and tries its
// addresses in order until one connects. Blocks its thread.
ServerProbeResult probe_endpoint(const ServerEndpoint& endpoint, const ProbeNet& net);

// The ranking: latency plus 1000 per whole loss; unreachable last.
bool compare_probe_results(const ServerProbeResult& a, const ServerProbeResult& b);

// Probes every endpoint at once and returns the results best first; equal
// ones keep the order they were given in.
std::vector<ServerProbeResult> probe_servers(const std::vector<ServerEndpoint>& endpoints, const ProbeNet& net);

// The keys in the page's order: host, port, region, label, reachable, latencyMs, loss, attempts.
nlohmann::ordered_json probe_results_to_json(const std::vector<ServerProbeResult>& results);

}  // namespace zl::core
