// Verified downloads from the loopback stand-in, 16 at a time, beside the
// floor: curl and openssl fetching and checking the same list, 16 at a time
// (floor_tools.hpp).
//
// Two sets: 2,000 files of 1-64 KiB (latency-bound, like asset objects) and
// 20 files of 4 MiB (bandwidth-bound, like client jars), over plain http and
// over TLS (a self-signed stand-in certificate both sides trust). Both sides
// check every SHA-1. Each run starts with no open connection (a fresh client,
// fresh curl processes) and an empty folder.
//
//   ./build/bench/download_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "core/download.hpp"
#include "floor_tools.hpp"
#include "platform/tasks.hpp"
#include "standin/files.hpp"
#include "standin/server.hpp"
#include "standin/tls.hpp"

namespace {

namespace fs = std::filesystem;
using zl::standin::FixtureFile;

constexpr size_t kParallel = 16;

struct Bench {
  fs::path root = fs::temp_directory_path() / fmt::format("zl-download-bench-{}", ::getpid());
  zl::standin::TlsFiles tls = [this] {
    fs::create_directories(root);
    return zl::standin::make_self_signed(root);
  }();
  zl::standin::Server plain;
  zl::standin::Server secure{tls};
  std::vector<FixtureFile> small = zl::standin::generate_files("/small", 2000, 1024, 64 * 1024, 1);
  std::vector<FixtureFile> large = zl::standin::generate_files("/large", 20, 4 << 20, 4 << 20, 2);

  Bench() {
    for (auto* server : {&plain, &secure}) {
      zl::standin::serve_files(*server, small);
      zl::standin::serve_files(*server, large);
    }
  }
  zl::standin::Server& server(const benchmark::State& state) { return state.range(1) ? secure : plain; }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  const std::vector<FixtureFile>& set(int which) const { return which == 0 ? small : large; }
};

Bench& bench() {
  static Bench b;
  return b;
}

uint64_t total_bytes(const std::vector<FixtureFile>& files) {
  uint64_t n = 0;
  for (const auto& f : files) n += f.body->size();
  return n;
}

void fresh_folder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void report(benchmark::State& state, const std::vector<FixtureFile>& files, const zl::standin::Server& server) {
  const double n = static_cast<double>(files.size());
  state.counters["files/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(total_bytes(files)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["connections"] = static_cast<double>(server.connection_count());
}

void BM_LauncherDownloads(benchmark::State& state) {
  auto& b = bench();
  const auto& files = b.set(static_cast<int>(state.range(0)));
  auto& server = b.server(state);
  const fs::path out = b.root / "launcher";
  zl::http::ClientOptions options;
  options.allow_loopback_http = true;
  options.ca_file = b.tls.certificate;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_folder(out);
    server.clear_log();
    state.ResumeTiming();

    auto client = zl::http::Client::create(options);
    if (!client.ok()) return state.SkipWithError(client.error().display().c_str());
    const zl::Status all = zl::tasks::for_each(files.size(), kParallel, [&](size_t i) -> zl::Status {
      ZL_CHECK(zl::download::download_file(*client, server.url(files[i].path), out / files[i].path.substr(1),
                                           zl::download::ExpectedDigest::sha1(files[i].sha1)));
      return zl::ok_status();
    });
    if (!all.ok()) return state.SkipWithError(all.error().display().c_str());
  }
  report(state, files, server);
}

void BM_FloorParallel(benchmark::State& state) {
  auto& b = bench();
  const auto& files = b.set(static_cast<int>(state.range(0)));
  auto& server = b.server(state);
  std::vector<zl::bench::FloorFile> listed;
  for (const auto& f : files) listed.push_back({server.url(f.path), f.sha1, f.path.substr(1)});
  const zl::bench::DownloadFloor floor(listed, b.root / fmt::format("floor-{}-{}", state.range(0), state.range(1)),
                                       kParallel, "sha1", fmt::format("--cacert '{}'", b.tls.certificate.string()));
  for (auto _ : state) {
    state.PauseTiming();
    floor.clear();
    server.clear_log();
    state.ResumeTiming();
    if (!floor.run()) return state.SkipWithError("curl or openssl failed, or a digest did not match");
  }
  report(state, files, server);
}

// large: 0 = 2,000 small files, 1 = 20 files of 4 MiB; tls: 0 = plain http, 1 = https.
void sets(benchmark::internal::Benchmark* b) {
  b->ArgNames({"large", "tls"})->ArgsProduct({{0, 1}, {0, 1}});
  b->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_LauncherDownloads)->Apply(sets);
BENCHMARK(BM_FloorParallel)->Apply(sets);

}  // namespace

BENCHMARK_MAIN();
