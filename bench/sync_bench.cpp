// The client sync over a generated pack served by the client-pack stand-in:
// about 300 jars of up to 20 MB and 2,000 config files, some 600 MB in all.
//
//   verify, warm and cold: every file present and right; the page cache full,
//     or emptied per file with posix_fadvise(DONTNEED) (no root needed);
//     beside `openssl dgst -sha256` run six-wide through xargs -P6;
//   download, cold: an empty client folder; beside the floor: curl and
//     openssl fetching and checking the same files, 6 at a time (floor_tools.hpp).
//
// Each sync is timed twice: with the progress ticker's 200 ms period (a
// phase lasts at least one period: the floor) and with 1 ms (the work alone).
// ZL_SYNC_BENCH_SCALE (default 1) shrinks or grows the pack.
//
//   ./build/bench/sync_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "core/sync/sync.hpp"
#include "floor_tools.hpp"
#include "json/reader.hpp"
#include "platform/os.hpp"
#include "standin/client_pack.hpp"

namespace {

namespace fs = std::filesystem;
using zl::standin::PackRow;

double scale() {
  const char* env = std::getenv("ZL_SYNC_BENCH_SCALE");
  return env ? std::max(0.001, std::atof(env)) : 1.0;
}

std::shared_ptr<const std::string> random_bytes(std::mt19937_64& rng, size_t size) {
  std::string body(size, '\0');
  for (size_t j = 0; j < size; j += 8) {
    const std::uint64_t word = rng();
    for (size_t k = 0; k < 8 && j + k < size; ++k) body[j + k] = static_cast<char>(word >> (8 * k));
  }
  return std::make_shared<const std::string>(std::move(body));
}

struct Bench {
  fs::path root = fs::temp_directory_path() / fmt::format("zl-sync-bench-{}", ::getpid());
  fs::path client = root / "client";
  zl::standin::Server server;
  zl::standin::ClientPack pack{server};
  zl::sync::ClientManifest manifest;
  std::uint64_t bytes = 0;
  zl::http::Client http = [] {
    zl::http::ClientOptions options;
    options.allow_loopback_http = true;
    auto c = zl::http::Client::create(options);
    if (!c) std::abort();
    return std::move(c).value();
  }();

  Bench() {
    std::mt19937_64 rng(42);
    // Log-normal jar sizes around 1.2 MB, cut to 10 KB..20 MB.
    std::lognormal_distribution<double> jar_size(std::log(1.2e6), 1.1);
    std::uniform_int_distribution<size_t> config_size(1024, 8192);
    const size_t jars = static_cast<size_t>(300 * scale());
    const size_t configs = static_cast<size_t>(2000 * scale());
    for (size_t i = 0; i < jars; ++i) {
      const size_t size = static_cast<size_t>(std::clamp(jar_size(rng), 10e3, 20e6));
      pack.add(PackRow(fmt::format("mods/mod-{:03}.jar", i), random_bytes(rng, size)));
    }
    for (size_t i = 0; i < configs; ++i) {
      pack.add(PackRow(fmt::format("config/mod-{:03}/settings-{:04}.toml", i % 300, i),
                       random_bytes(rng, config_size(rng))));
    }
    pack.manage("mods");
    pack.manage("config");
    manifest = zl::json::read<zl::sync::ClientManifest>(pack.manifest().dump()).value();
    for (const auto& f : manifest.files) bytes += f.size;
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  zl::Result<zl::sync::SyncSummary> sync(std::chrono::milliseconds period) {
    zl::sync::SyncOptions options;
    options.ticker_period = period;
    return zl::sync::run_sync(http, zl::AppHandle{}, manifest, client, zl::sync::linux_sync_host(), options);
  }

  // Every file in place and written back to disk, so the cache can let go of it.
  void fill() {
    auto done = sync(std::chrono::milliseconds(1));
    if (!done) std::abort();
    ::sync();
  }
  void evict() {
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
      if (!entry.is_regular_file()) continue;
      const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
  void warm() {
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        char buf[1 << 16];
        while (in.read(buf, sizeof buf)) {
        }
      }
    }
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

void report(benchmark::State& state, const Bench& b) {
  const double files = static_cast<double>(b.manifest.files.size());
  state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(b.bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(b.bytes) / 1e6;
  state.counters["files"] = files;
  state.counters["cores"] = zl::os::cpu_count();
}

// range(0): 1 = cold cache; range(1): ticker period in ms.
void BM_SyncVerify(benchmark::State& state) {
  auto& b = bench();
  b.fill();
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) b.evict();
    else b.warm();
    state.ResumeTiming();
    auto done = b.sync(std::chrono::milliseconds(state.range(1)));
    if (!done || done->verified != b.manifest.files.size()) return state.SkipWithError("the pack did not verify");
  }
  report(state, b);
}

void BM_OpensslVerify(benchmark::State& state) {
  auto& b = bench();
  b.fill();
  const bool cold = state.range(0) != 0;
  const std::string command =
      fmt::format("find '{}' -type f -print0 | xargs -0 -P6 -n 64 openssl dgst -sha256 -r > /dev/null", b.client.string());
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) b.evict();
    else b.warm();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("openssl failed");
  }
  report(state, b);
}

void BM_SyncDownload(benchmark::State& state) {
  auto& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(b.client);
    state.ResumeTiming();
    auto done = b.sync(std::chrono::milliseconds(state.range(0)));
    if (!done || done->downloaded != b.manifest.files.size()) return state.SkipWithError("the download failed");
  }
  report(state, b);
}

void BM_FloorDownload(benchmark::State& state) {
  auto& b = bench();
  std::vector<zl::bench::FloorFile> files;
  for (const auto& f : b.manifest.files) files.push_back({f.url, f.sha256, f.path});
  const zl::bench::DownloadFloor floor(files, b.root / "floor", 6, "sha256");
  for (auto _ : state) {
    state.PauseTiming();
    floor.clear();
    state.ResumeTiming();
    if (!floor.run()) return state.SkipWithError("curl or openssl failed, or a digest did not match");
  }
  report(state, b);
}

void verify_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cold", "tick_ms"})->Args({0, 200})->Args({0, 1})->Args({1, 200})->Args({1, 1});
  b->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SyncVerify)->Apply(verify_args);
BENCHMARK(BM_OpensslVerify)
    ->ArgNames({"cold"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncDownload)->ArgNames({"tick_ms"})->Arg(200)->Arg(1)->Iterations(2)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_FloorDownload)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
