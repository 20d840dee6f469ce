// A whole installation of a version shaped like a recent real one (about
// 3,900 asset objects, 80 of them over 1 MiB; 60 libraries; a 25 MiB client
// jar; a small managed runtime) from the zl-standin program, with 0 and 5 ms
// added to every answer. Beside it, the floor: curl and openssl fetching and
// checking the same files, 16 at a time (floor_tools.hpp). With ZL_BENCH_FAR=1 also 20 ms per
// answer and 40 ms more per new connection. Counters: TCP connections the stand-in
// saw, requests, and this process's peak memory during the phase.
//
//   ./build/bench/install_bench --benchmark_counters_tabular=true
//
// The warm figure includes starting the managed runtime's java once (the
// Java step probes it), which is most of it.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "floor_tools.hpp"
#include "core/download.hpp"
#include "core/install/install.hpp"
#include "standin/standin_process.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Bench {
  fs::path root = fs::temp_directory_path() / fmt::format("zl-install-bench-{}", ::getpid());
  // By added delay per answer and per new connection.
  std::map<std::pair<long, long>, std::unique_ptr<zl::standin::StandinProcess>> standins;

  Bench() {
    zl::standin::generate_fixtures(ZL_STANDIN_PATH, root / "tree",
                                   {"--assets", "3900", "--large-assets", "80", "--libraries", "60",
                                    "--client-jar-mib", "25"});
  }
  ~Bench() {
    standins.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  zl::standin::StandinProcess& standin(const benchmark::State& state) {
    const std::pair<long, long> delays{state.range(0), state.range(1)};
    auto& slot = standins[delays];
    if (!slot) {
      slot = std::make_unique<zl::standin::StandinProcess>(
          ZL_STANDIN_PATH, root / "tree", endpoints_file(state),
          std::vector<std::string>{"--delay-ms", std::to_string(delays.first), "--connection-delay-ms",
                                   std::to_string(delays.second)});
    }
    return *slot;
  }
  fs::path endpoints_file(const benchmark::State& state) const {
    return root / fmt::format("endpoints-{}-{}.json", state.range(0), state.range(1));
  }
  zl::Endpoints endpoints(const benchmark::State& state) {
    standin(state);
    return *zl::endpoints_from_file(endpoints_file(state));
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

zl::core::InstallHost host(const fs::path& root) {
  zl::core::InstallHost h;
  h.rules = zl::core::this_rule_host();
  h.java.runtime_platform = "linux";
  h.java.places.path = (root / "no-java").string();
  return h;
}

zl::Result<zl::core::LaunchPlan> install(const zl::Endpoints& endpoints, const zl::LauncherPaths& paths,
                                         const fs::path& root) {
  zl::core::InstallReporter reporter(zl::AppHandle{[](const std::string&, const std::string&) { return zl::ok_status(); }});
  return zl::core::install_for_launch(std::nullopt, std::nullopt, "1.20.1", zl::bench::loopback_client(), endpoints, paths, reporter,
                                      zl::LoaderKind::Vanilla, host(root));
}

void count(benchmark::State& state, zl::standin::StandinProcess& standin, double peak) {
  const auto counts = standin.counts();
  state.counters["connections"] = static_cast<double>(counts.connections);
  state.counters["requests"] = static_cast<double>(counts.requests);
  state.counters["peak_MiB"] = peak;
}

void BM_InstallCold(benchmark::State& state) {
  auto& b = bench();
  const auto endpoints = b.endpoints(state);
  auto& standin = b.standin(state);
  const fs::path data = b.root / "cold";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(data);
    standin.clear_counts();
    zl::bench::reset_peak_memory();
    state.ResumeTiming();
    auto plan = install(endpoints, zl::bench::layout_for_home(data), data);
    if (!plan.ok()) return state.SkipWithError(plan.error().display().c_str());
    peak = zl::bench::peak_memory_mib();
  }
  count(state, standin, peak);
}

void BM_InstallWarm(benchmark::State& state) {
  auto& b = bench();
  const auto endpoints = b.endpoints(state);
  auto& standin = b.standin(state);
  const fs::path data = b.root / "warm";
  if (auto first = install(endpoints, zl::bench::layout_for_home(data), data); !first.ok()) {
    return state.SkipWithError(first.error().display().c_str());
  }
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    standin.clear_counts();
    zl::bench::reset_peak_memory();
    state.ResumeTiming();
    auto plan = install(endpoints, zl::bench::layout_for_home(data), data);
    if (!plan.ok()) return state.SkipWithError(plan.error().display().c_str());
    peak = zl::bench::peak_memory_mib();
  }
  count(state, standin, peak);
}

// Every document and file of the cold install, as curl would fetch them.
std::vector<zl::bench::FloorFile> install_list(const zl::Endpoints& endpoints) {
  const auto c = zl::bench::loopback_client();
  auto get = [&](const std::string& url) { return json::parse(*zl::download::fetch_bytes(c, url)); };
  std::vector<zl::bench::FloorFile> files;
  auto add = [&](const json& download) {
    const std::string url = download["url"];
    files.push_back({url, download["sha1"], url.substr(url.find('/', 7) + 1)});
  };
  const json manifest = get(endpoints.vendor_meta + "/mc/game/version_manifest_v2.json");
  json entry;
  for (const auto& v : manifest["versions"]) {
    if (v["id"] == "1.20.1") entry = v;
  }
  add(entry);
  const json version = get(entry["url"]);
  add(version["downloads"]["client"]);
  for (const auto& lib : version["libraries"]) {
    if (lib.contains("rules")) continue;  // the macOS-only one
    if (lib["downloads"].contains("artifact")) add(lib["downloads"]["artifact"]);
    if (lib["downloads"].contains("classifiers")) add(lib["downloads"]["classifiers"]["natives-linux"]);
  }
  add(version["assetIndex"]);
  const json index = get(version["assetIndex"]["url"]);
  std::map<std::string, bool> seen;
  for (const auto& [name, object] : index["objects"].items()) {
    const std::string hash = object["hash"];
    if (seen[hash]) continue;
    seen[hash] = true;
    files.push_back({endpoints.vendor_resources + "/" + hash.substr(0, 2) + "/" + hash, hash,
                     "objects/" + hash.substr(0, 2) + "/" + hash});
  }
  const json runtimes = get(endpoints.vendor_launcher_meta + std::string(zl::core::kRuntimeIndexPath));
  const json& runtime = runtimes["linux"]["java-runtime-gamma"][0]["manifest"];
  add(runtime);
  const json runtime_manifest = get(runtime["url"]);
  for (const auto& [path, file] : runtime_manifest["files"].items()) {
    if (file["type"] == "file") add(file["downloads"]["raw"]);
  }
  return files;
}

void BM_FloorParallel16(benchmark::State& state) {
  auto& b = bench();
  const auto endpoints = b.endpoints(state);
  auto& standin = b.standin(state);
  const auto files = install_list(endpoints);
  const zl::bench::DownloadFloor floor(files, b.root / "floor", 16, "sha1");
  for (auto _ : state) {
    state.PauseTiming();
    floor.clear();
    standin.clear_counts();
    state.ResumeTiming();
    if (!floor.run()) return state.SkipWithError("curl or openssl failed, or a digest did not match");
  }
  state.counters["files"] = static_cast<double>(files.size());
  count(state, standin, 0);
}

// Added per answer and per new connection: none, 5 ms, and (ZL_BENCH_FAR=1) a far server.
void delays(benchmark::internal::Benchmark* b) {
  b->ArgNames({"delay_ms", "connect_ms"})->Args({0, 0})->Args({5, 0});
  if (const char* far = std::getenv("ZL_BENCH_FAR"); far && std::string(far) == "1") b->Args({20, 40});
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_InstallCold)->Apply(delays);
BENCHMARK(BM_InstallWarm)->Apply(delays);
BENCHMARK(BM_FloorParallel16)->Apply(delays);

}  // namespace

BENCHMARK_MAIN();
