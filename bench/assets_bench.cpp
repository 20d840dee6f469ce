// The asset step against the loopback stand-in, with an index shaped like a
// recent real one: 3,900 objects, most under 64 KiB, 80 of 1-3 MiB, a few
// listed under two names.
//
// Cold: an empty object store, every object downloaded and verified, 16 at a
// time. Warm: a complete store, which is checked by size only. Both run with
// a fresh client (no open connection), over plain http and over TLS. Beside
// them, the floor of the cold step: curl and openssl fetching and checking
// the same objects, 16 at a time (floor_tools.hpp).
//
//   ./build/bench/assets_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "core/install/install_assets.hpp"
#include "floor_tools.hpp"
#include "paths.hpp"
#include "standin/resources.hpp"
#include "standin/server.hpp"
#include "standin/tls.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr size_t kObjects = 3900;
constexpr size_t kLargeObjects = 80;

// The members depend on their declaration order, because C++ initialises them from top to bottom:
// root names the folder, tls writes into it, and secure needs the finished tls. The constructor
// body runs after all of them, so it can publish on both servers and hash the files. The
// destructor body runs before any member is destroyed, so the folder goes while the servers still
// exist.
struct Bench {
  fs::path root = fs::temp_directory_path() / fmt::format("zl-assets-bench-{}", ::getpid());
  // The folder has to exist before the certificate is made in it. A lambda as the initialiser does
  // both steps before secure is constructed from the result.
  zl::standin::TlsFiles tls = [this] {
    fs::create_directories(root);
    return zl::standin::make_self_signed(root);
  }();
  zl::standin::Server plain;
  zl::standin::Server secure{tls};
  std::vector<zl::standin::AssetFile> files = zl::standin::realistic_assets(kObjects, kLargeObjects, 2024);
  // Each version carries the index reference that its own server handed out, so a step must take
  // its version and its server for the same transport.
  zl::core::VersionJson plain_version, secure_version;
  std::uint64_t store_bytes = 0;
  size_t store_objects = 0;

  Bench() {
    plain_version = version_on(plain);
    secure_version = version_on(secure);
    std::set<std::string> hashes;
    for (const auto& f : files) {
      // insert().second is true only the first time a hash is met, so a body listed under two
      // names counts once: 1,000 bytes listed twice add 1,000 to store_bytes, not 2,000, and one
      // to store_objects.
      if (hashes.insert(zl::standin::object_hash(f)).second) store_bytes += f.body->size();
    }
    store_objects = hashes.size();
  }
  ~Bench() {
    // The error_code overload reports failure without throwing, which matters because an exception
    // leaving a destructor ends the program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Publishes the full file list on the given server and wraps the reference in a version document
  // holding only an id and that reference. Going through dump and the parser gives the step the
  // type it takes as input.
  zl::core::VersionJson version_on(zl::standin::Server& server) {
    zl::standin::Resources resources(server);
    const ordered_json ref = resources.publish_index("17", files);
    return *zl::core::parse_version_json(ordered_json{{"id", "1.21.4"}, {"assetIndex", ref}}.dump());
  }
  // range(0) is the "tls" argument set in transports(): 0 picks plain, 1 picks secure. The helpers
  // below all go through this test, so they cannot disagree about the transport.
  bool use_tls(const benchmark::State& state) const { return state.range(0) != 0; }
  zl::standin::Server& server(const benchmark::State& state) { return use_tls(state) ? secure : plain; }
  const zl::core::VersionJson& version(const benchmark::State& state) const {
    return use_tls(state) ? secure_version : plain_version;
  }
  // Every benchmark and transport pair gets its own folder, such as "cold-tls" or "warm-plain", so
  // no run finds objects left by another.
  fs::path data(const benchmark::State& state, const char* kind) const {
    return root / fmt::format("{}-{}", kind, use_tls(state) ? "tls" : "plain");
  }
};

// Built on the first call, so the servers and files are set up by whichever benchmark runs first,
// before its timed loop, and then shared by the rest.
Bench& bench() {
  static Bench b;
  return b;
}

zl::LauncherPaths layout_under(const fs::path& root) { return zl::layout_for(root, zl::default_client_dir(root)); }

zl::Result<zl::http::Client> fresh_client() {
  zl::http::ClientOptions options;
  options.allow_loopback_http = true;
  options.ca_file = bench().tls.certificate;
  return zl::http::Client::create(options);
}

// events has a meaning only when ok is true; the failure returns below fill in the message and
// leave it at 0.
struct StepRun {
  bool ok = false;
  std::string error;
  size_t events = 0;
};

// Runs one asset step from nothing: new client, new reporter, then install_assets. The client is
// made in here, so its creation and the connection set-up are part of the time measured.
StepRun run_step(const zl::core::VersionJson& version, const zl::LauncherPaths& paths, zl::standin::Server& server) {
  auto client = fresh_client();
  if (!client.ok()) return {false, client.error().display()};
  // The callback holds a reference to this counter, so it is declared before app and reporter and
  // outlives them. Being atomic, it stays correct even if events are reported from several
  // threads.
  std::atomic<size_t> events{0};
  zl::AppHandle app{[&events](const std::string&, const std::string&) -> zl::Status {
    ++events;
    return zl::ok_status();
  }};
  zl::core::InstallReporter reporter(app);
  zl::Endpoints endpoints;
  endpoints.vendor_resources = server.origin();
  endpoints.allow_loopback_http = true;
  auto step = zl::core::install_assets(version, paths, *client, endpoints, reporter);
  if (!step.ok()) return {false, step.error().display()};
  return {true, "", events.load()};
}

void report(benchmark::State& state, const zl::standin::Server& server, size_t events) {
  auto& b = bench();
  // This kind of counter is multiplied by the iterations and divided by the time: 3 iterations
  // over 3,900 files in 6 s give 1,950 objects/s. It counts listed names, so an object with two
  // names counts twice here, unlike in store_bytes.
  state.counters["objects/s"] = benchmark::Counter(static_cast<double>(b.files.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["connections"] = static_cast<double>(server.connection_count());
  state.counters["requests"] = static_cast<double>(server.request_count());
  state.counters["events"] = static_cast<double>(events);
}

void BM_AssetStepCold(benchmark::State& state) {
  auto& b = bench();
  auto& server = b.server(state);
  const auto paths = layout_under(b.data(state, "cold"));
  size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the store is what makes the step cold, and it happens with the clock paused.
    // Without it the second iteration would find the objects of the first.
    fs::remove_all(paths.root);
    server.clear_log();
    state.ResumeTiming();
    const StepRun run = run_step(b.version(state), paths, server);
    if (!run.ok) return state.SkipWithError(run.error.c_str());
    events = run.events;
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(b.store_bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["store MB"] = static_cast<double>(b.store_bytes) / 1e6;
  report(state, server, events);
}

void BM_AssetStepWarm(benchmark::State& state) {
  auto& b = bench();
  auto& server = b.server(state);
  const auto paths = layout_under(b.data(state, "warm"));
  // Starts from an empty folder and fills it with one full step before the loop, outside the
  // timing. The loop never clears the folder, so each timed step finds the store complete.
  fs::remove_all(paths.root);
  if (const StepRun fill = run_step(b.version(state), paths, server); !fill.ok) {
    return state.SkipWithError(fill.error.c_str());
  }
  size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server.clear_log();
    state.ResumeTiming();
    const StepRun run = run_step(b.version(state), paths, server);
    if (!run.ok) return state.SkipWithError(run.error.c_str());
    events = run.events;
  }
  report(state, server, events);
}

// The same objects (each hash once, named by its SHA-1) fetched and checked by the floor.
void BM_FloorParallelObjects(benchmark::State& state) {
  auto& b = bench();
  auto& server = b.server(state);
  std::vector<zl::bench::FloorFile> listed;
  std::set<std::string> seen;
  for (const auto& f : b.files) {
    const std::string hash = zl::standin::object_hash(f);
    // Two entries with the same hash would share one target path, and the floor spreads its list
    // over several curl processes, so two of them could write the same file at once.
    if (!seen.insert(hash).second) continue;
    listed.push_back({server.url(zl::standin::Resources::object_path(hash)), hash, hash.substr(0, 2) + "/" + hash});
  }
  // With 16 transfers the floor starts four curl processes of four transfers each. Its lists and
  // script are written by this constructor, before the loop.
  const zl::bench::DownloadFloor floor(listed, b.data(state, "floor"), 16, "sha1",
                                       fmt::format("--retry 2 --cacert '{}'", b.tls.certificate.string()));
  for (auto _ : state) {
    state.PauseTiming();
    floor.clear();
    server.clear_log();
    state.ResumeTiming();
    if (!floor.run()) return state.SkipWithError("curl or openssl failed, or a digest did not match");
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(b.store_bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["connections"] = static_cast<double>(server.connection_count());
  state.counters["requests"] = static_cast<double>(server.request_count());
}

void transports(benchmark::internal::Benchmark* b) {
  // Wall time is needed because much of the work is done outside the benchmark's own thread; the
  // floor's curl and openssl are separate processes whose CPU time would not be counted.
  b->ArgNames({"tls"})->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}
// A fixed count keeps the library from calling the function again and again to find one, which
// would repeat the set-up before the loop, such as the warm benchmark's fill.
BENCHMARK(BM_AssetStepCold)->Apply(transports)->Iterations(3);
BENCHMARK(BM_FloorParallelObjects)->Apply(transports)->Iterations(3);
BENCHMARK(BM_AssetStepWarm)->Apply(transports)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
