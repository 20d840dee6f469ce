/*
 * Times TCP connections to a list of endpoints and ranks them. probe_servers runs probe_endpoint
 * for the endpoints in parallel; each one makes its attempts in sequence and hands the latencies
 * and the failure count to probe_summary. The finished results are gathered in input order, sorted
 * by one combined score and can then be turned into JSON. Network, pause and timeout come from
 * ProbeNet, while elapsed time is read from the steady clock directly.
 */
#include "core/launch/server_probe.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "platform/tasks.hpp"

namespace zl::core {

namespace {

// Probes wait on the network, not the processor; this only bounds threads for a huge list.
constexpr size_t kMaxParallelProbes = 64;

// Lower is better. 40 ms with one failed attempt scores 40 + 0.25 * 1000 = 290 and ranks behind a
// loss-free 200 ms. Without a latency the key is the largest float, which puts the result last.
float sort_key(const ServerProbeResult& r) {
  if (!r.latency_ms) return std::numeric_limits<float>::max();
  return static_cast<float>(*r.latency_ms) + r.loss * 1000.0f;
}

}  // namespace

ProbeNet system_probe_net() {
  return ProbeNet{platform::resolve_tcp, platform::tcp_connects,
                  [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, kProbeConnectTimeout};
}

ServerProbeResult probe_summary(const ServerEndpoint& endpoint, std::vector<uint32_t> latencies, uint32_t failures) {
  ServerProbeResult r;
  r.host = endpoint.host;
  r.port = endpoint.port;
  r.region = endpoint.region;
  r.label = endpoint.label;
  r.reachable = !latencies.empty();
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    // With 10, 20, 30 and 40 ms the index is 4 / 2 = 2, giving 30; a single sample gives index 0.
    r.latency_ms = latencies[latencies.size() / 2];
  }
  // One failure is a quarter because kProbeAttempts is 4; changing that count means changing this
  // factor too.
  r.loss = static_cast<float>(failures) * 0.25f;
  r.attempts = kProbeAttempts;
  return r;
}

ServerProbeResult probe_endpoint(const ServerEndpoint& endpoint, const ProbeNet& net) {
  std::vector<uint32_t> latencies;
  uint32_t failures = 0;
  for (uint32_t attempt = 0; attempt < kProbeAttempts; ++attempt) {
    if (attempt > 0) net.pause(kProbePause);
    bool connected = false;
    for (const platform::SocketAddress& address : net.resolve(endpoint.host, endpoint.port)) {
      // Restarted for each address, so neither name resolution nor time lost on an earlier dead
      // address counts towards the latency.
      const auto started = std::chrono::steady_clock::now();
      if (!net.connect(address, net.connect_timeout)) continue;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      latencies.push_back(static_cast<uint32_t>(std::min<long long>(ms.count(), std::numeric_limits<uint32_t>::max())));
      connected = true;
      break;
    }
    // Counts once per attempt however many addresses refused, and also when the name resolved to
    // none, so latencies and failures add up to kProbeAttempts.
    if (!connected) ++failures;
  }
  return probe_summary(endpoint, std::move(latencies), failures);
}

bool compare_probe_results(const ServerProbeResult& a, const ServerProbeResult& b) { return sort_key(a) < sort_key(b); }

std::vector<ServerProbeResult> probe_servers(const std::vector<ServerEndpoint>& endpoints, const ProbeNet& net) {
  // One slot per endpoint: each task writes only its own index, so the results need no lock, and
  // an empty slot marks a probe that threw.
  std::vector<std::optional<ServerProbeResult>> slots(endpoints.size());
  // The inner max keeps the worker count at 1 or more even for an empty list.
  tasks::for_each_collect(endpoints.size(), std::min(std::max<size_t>(endpoints.size(), 1), kMaxParallelProbes),
                          [&](size_t i) -> Status {
                            try {
                              slots[i] = probe_endpoint(endpoints[i], net);
                            } catch (...) {
                              // A probe that fails abnormally contributes no result.
                            }
                            return ok_status();
                          });
  std::vector<ServerProbeResult> results;
  for (auto& slot : slots) {
    if (slot) results.push_back(std::move(*slot));
  }
  std::stable_sort(results.begin(), results.end(), compare_probe_results);
  return results;
}

nlohmann::ordered_json probe_results_to_json(const std::vector<ServerProbeResult>& results) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ServerProbeResult& r : results) {
    nlohmann::ordered_json o;
    o["host"] = r.host;
    o["port"] = r.port;
    // Absent values are written as null, so each object carries the same keys.
    o["region"] = r.region ? nlohmann::ordered_json(*r.region) : nlohmann::ordered_json(nullptr);
    o["label"] = r.label ? nlohmann::ordered_json(*r.label) : nlohmann::ordered_json(nullptr);
    o["reachable"] = r.reachable;
    o["latencyMs"] = r.latency_ms ? nlohmann::ordered_json(*r.latency_ms) : nlohmann::ordered_json(nullptr);
    o["loss"] = r.loss;
    o["attempts"] = r.attempts;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace zl::core
