// The cost of writing every launcher log record through to logs/launcher.log
// as it is made (so a killed launcher loses none), against the former policy
// of flushing only from warnings up, and the game's output stream while the
// launcher logs without pause under either policy (a chatty game: 200,000
// lines through the two readers and the window's batches). Standard output, where the log also
// goes, is sent to /dev/null; the results are printed on standard error.
//
//   ./build/bench/log_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "core/launch/game_output.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zl;

const fs::path& logs_folder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/zl-log-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return fs::path(made ? made : "/tmp");
  }();
  return folder;
}

// Flushed: the launcher's loggers as they are. Buffered: flushed from warnings up only.
void BM_LogRecord(benchmark::State& state) {
  const bool flushed = state.range(0) == 1;
  auto logger = log::get(flushed ? "zarvo_launcher_lib::bench::flushed" : "zarvo_launcher_lib::bench::buffered");
  if (!flushed) logger->flush_on(spdlog::level::warn);
  uint64_t n = 0;
  for (auto _ : state) logger->info("downloaded {} ({} bytes) from https://libraries.example/some/library.jar", n++, 4096);
  log::flush();
  state.SetLabel(flushed ? "every record flushed" : "flushed from warn up");
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogRecord)->Arg(0)->Arg(1)->UseRealTime();

// 200,000 lines of a chatty game through its two readers into the window's
// batches, with the launcher quiet (0), or logging without pause on another
// thread meanwhile, flushed from warnings up (1) or every record (2).
void BM_GameOutputWhileLogging(benchmark::State& state) {
  const bool logging = state.range(0) != 0;
  const bool flushed = state.range(0) == 2;
  auto logger = log::get(flushed ? "zarvo_launcher_lib::bench::launch_flushed" : "zarvo_launcher_lib::bench::launch");
  if (!flushed) logger->flush_on(spdlog::level::warn);
  constexpr int kLines = 200'000;
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "[12:00:00] [Render thread/INFO]: Loaded a resource pack entry " + std::to_string(i) + "\n";
  uint64_t records = 0;
  for (auto _ : state) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) state.SkipWithError("pipe");
    std::atomic<bool> done{false};
    std::thread logger_thread([&] {
      while (logging && !done.load()) {
        logger->info("game session heartbeat {}", records);
        ++records;
      }
    });
    {
      auto sink = core::open_log_sink(AppHandle{[](const std::string&, const std::string&) { return ok_status(); }});
      core::GameOutputReaders readers(std::make_shared<core::RecentLines>(), sink, core::SecretMask{});
      if (!readers.read(out[0], LogStream::Stdout) || !readers.read(err[0], LogStream::Stderr)) {
        state.SkipWithError("reader");
      }
      ::close(err[1]);
      for (int i = 0; i < kLines / 1000; ++i) {
        if (!platform::write_all(out[1], burst).ok()) break;
      }
      ::close(out[1]);
      readers.finish(std::chrono::minutes(5));
      core::close_log_sink(*sink);
      core::flush_log_batch(*sink);
    }
    done = true;
    logger_thread.join();
  }
  state.SetLabel(!logging ? "launcher quiet" : flushed ? "launcher logging, every record flushed"
                                                        : "launcher logging, flushed from warn up");
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GameOutputWhileLogging)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!zl::log::configure(logs_folder()).ok()) return 1;
  // Standard output is one of the log's two outputs; the report goes to standard error.
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(logs_folder(), ec);
  return 0;
}
