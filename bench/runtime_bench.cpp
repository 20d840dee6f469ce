// The managed Java runtime from the zl-standin program: about 400 files and
// 180 MB (four large ones holding half of it), installed from nothing (cold)
// and found current (only the index is fetched), beside the floor: curl and
// openssl fetching and checking the same files, 8 at a time (floor_tools.hpp).
//
//   ./build/bench/runtime_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "floor_tools.hpp"
#include "core/download.hpp"
#include "core/install/runtime.hpp"
#include "standin/standin_process.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kComponent = "java-runtime-gamma";

struct Bench {
  fs::path root = fs::temp_directory_path() / fmt::format("zl-runtime-bench-{}", ::getpid());
  std::unique_ptr<zl::standin::StandinProcess> standin;
  zl::Endpoints endpoints;

  Bench() {
    zl::standin::generate_fixtures(ZL_STANDIN_PATH, root / "tree",
                                   {"--assets", "1", "--large-assets", "0", "--runtime-files", "400",
                                    "--runtime-mib", "180"});
    standin = std::make_unique<zl::standin::StandinProcess>(ZL_STANDIN_PATH, root / "tree", root / "endpoints.json");
    endpoints = *zl::endpoints_from_file(root / "endpoints.json");
  }
  ~Bench() {
    standin.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call and shared by the benchmarks, so the fixtures are generated once per
// program run; the destructor cleans up at exit.
Bench& bench() {
  static Bench b;
  return b;
}

// What data_root already holds decides the case measured: an empty folder gives a cold install, a
// filled one the current check. Progress events are accepted and dropped.
zl::Result<fs::path> install(const fs::path& data_root) {
  auto& b = bench();
  zl::core::InstallReporter reporter(zl::AppHandle{[](const std::string&, const std::string&) { return zl::ok_status(); }});
  return zl::core::install_managed_runtime(zl::bench::loopback_client(), {b.endpoints.vendor_launcher_meta, "linux"}, data_root, kComponent,
                                           reporter);
}

// The loops clear the counts before each iteration, so these are the last iteration's figures, not
// a sum or a mean. A peak of 0 means that the caller did not measure it.
void count(benchmark::State& state, double peak) {
  const auto counts = bench().standin->counts();
  state.counters["connections"] = static_cast<double>(counts.connections);
  state.counters["requests"] = static_cast<double>(counts.requests);
  state.counters["peak_MiB"] = peak;
}

void BM_RuntimeCold(benchmark::State& state) {
  auto& b = bench();
  const fs::path data = b.root / "cold";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this the second iteration would find the first one's files and time the current
    // case. It sits in the pause so that deleting them is not timed.
    fs::remove_all(data);
    b.standin->clear_counts();
    zl::bench::reset_peak_memory();
    state.ResumeTiming();
    auto java = install(data);
    if (!java.ok()) return state.SkipWithError(java.error().display().c_str());
    peak = zl::bench::peak_memory_mib();
  }
  count(state, peak);
}

void BM_RuntimeCurrent(benchmark::State& state) {
  auto& b = bench();
  const fs::path data = b.root / "current";
  // Fills the folder before the loop, untimed, so that even the first iteration finds an installed
  // runtime.
  if (auto first = install(data); !first.ok()) return state.SkipWithError(first.error().display().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    b.standin->clear_counts();
    state.ResumeTiming();
    auto java = install(data);
    if (!java.ok()) return state.SkipWithError(java.error().display().c_str());
  }
  count(state, 0);
}

void BM_FloorParallel8(benchmark::State& state) {
  auto& b = bench();
  const auto c = zl::bench::loopback_client();
  auto get = [&](const std::string& url) { return json::parse(*zl::download::fetch_bytes(c, url)); };
  // Index and manifest are fetched before the loop, so the floor's time and request counts leave
  // both out.
  const json index = get(b.endpoints.vendor_launcher_meta + std::string(zl::core::kRuntimeIndexPath));
  std::vector<zl::bench::FloorFile> files;
  const json manifest = get(index["linux"][kComponent][0]["manifest"]["url"]);
  for (const auto& [path, file] : manifest["files"].items()) {
    // Manifest entries of other types have no content to fetch here. The digest is taken from the
    // same "raw" download as the URL, so it applies to the bytes as served.
    if (file["type"] == "file") files.push_back({file["downloads"]["raw"]["url"], file["downloads"]["raw"]["sha1"], path});
  }
  const zl::bench::DownloadFloor floor(files, b.root / "floor", 8, "sha1");
  for (auto _ : state) {
    state.PauseTiming();
    floor.clear();
    b.standin->clear_counts();
    state.ResumeTiming();
    if (!floor.run()) return state.SkipWithError("curl or openssl failed, or a digest did not match");
  }
  state.counters["files"] = static_cast<double>(files.size());
  count(state, 0);
}

BENCHMARK(BM_RuntimeCold)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeCurrent)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorParallel8)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
