// The launcher's start in the real window (Xvfb, the stand-in launcher, the
// fake back end): the time from the launcher's process start to the first
// painted frame of the sign-in screen on a fresh HOME and of home on a stored
// session, beside the fallback page as the floor; the memory of the launcher
// and its web-view processes on home; and the production bundle's size, raw
// and Brotli. One run each: a window start is seconds, not microseconds.
#include <benchmark/benchmark.h>

#include <brotli/encode.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zl::e2e::LauncherSession;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A process's start as Unix time in milliseconds, from /proc (10 ms steps).
double process_start_ms(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double ticks = std::stod(field);
  std::istringstream proc_stat(read_all("/proc/stat"));
  double boot = 0;
  for (std::string key; proc_stat >> key;) {
    if (key == "btime") {
      proc_stat >> boot;
      break;
    }
  }
  return boot * 1000.0 + ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t launcher_pid(const LauncherSession& s) {
  return std::stoi(read_all(s.desktop().home() / "e2e-state" / "launcher.pid"));
}

// Waits until `shown` holds in the page, then for the next painted frame; its Unix time in ms.
double painted_at(LauncherSession& s, const std::function<bool()>& shown) {
  if (!LauncherSession::wait_until(shown, 60s)) throw std::runtime_error("the screen did not show");
  return s.driver()
      .execute_async("const done = arguments[0]; requestAnimationFrame(() => done(Date.now()));")
      .get<double>();
}

// Proportional set size of a process and all its descendants, in KiB.
long pss_kib_tree(pid_t root) {
  long total = 0;
  std::string smaps = read_all("/proc/" + std::to_string(root) + "/smaps_rollup");
  std::istringstream lines(smaps);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Pss:", 0) == 0) total += std::stol(line.substr(4));
  }
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(root) + "/task")) {
    std::istringstream children(read_all(task.path() / "children"));
    for (pid_t child; children >> child;) total += pss_kib_tree(child);
  }
  return total;
}

// Milliseconds from the launcher's process start to the painted frame after `shown` holds.
double painted_after_start(LauncherSession& s, const std::function<bool()>& shown) {
  const double started = process_start_ms(launcher_pid(s));
  return painted_at(s, shown) - started;
}

// The launcher's memory once the screen has settled (its first requests answered), in MiB.
double settled_pss_mib(const LauncherSession& s) {
  std::this_thread::sleep_for(3s);
  return static_cast<double>(pss_kib_tree(launcher_pid(s))) / 1024.0;
}

void BM_WindowStart(benchmark::State& state) {
  zl::e2e::FakeBackEnd backend;
  backend.seed({{"users", {{{"nickname", "Steve"}, {"password", "secret12"}}}}});
  zl::testing::TempDir vendor_dir;
  zl::e2e::VendorStandin vendor(vendor_dir.path());
  const zl::e2e::SessionOptions options = zl::e2e::road_options(backend, vendor);
  double sign_in_ms = 0, home_ms = 0, home_navigation_ms = 0, home_dom_ready_ms = 0, pss_mib = 0;
  for (auto _ : state) {
    LauncherSession session(options);
    zl::e2e::Player player(session);
    sign_in_ms = painted_after_start(session, [&] { return player.heading_shown("Вход по нику"); });
    player.sign_in("Steve", "secret12");
    session.restart();
    home_ms = painted_after_start(session, [&] { return player.home_shown(); });
    const double started = process_start_ms(launcher_pid(session));
    // Where the time went: the page's navigation start and its DOMContentLoaded.
    const auto page = session.driver().execute(
        "const n = performance.getEntriesByType('navigation')[0];"
        "return [performance.timeOrigin, performance.timeOrigin + n.domContentLoadedEventEnd];");
    home_navigation_ms = page[0].get<double>() - started;
    home_dom_ready_ms = page[1].get<double>() - started;
    pss_mib = settled_pss_mib(session);
    state.SetIterationTime((sign_in_ms + home_ms) / 1000.0);
  }
  state.counters["signin_painted_ms"] = sign_in_ms;
  state.counters["home_painted_ms"] = home_ms;
  state.counters["home_navigation_ms"] = home_navigation_ms;
  state.counters["home_dom_ready_ms"] = home_dom_ready_ms;
  state.counters["pss_on_home_MiB"] = pss_mib;
}
BENCHMARK(BM_WindowStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef ZL_FALLBACK_LAUNCHER
// The floor: the same launcher with only the fallback page, a few elements
// and no front end: the cost of the process, the window and the web view.
void BM_FallbackPageStart(benchmark::State& state) {
  zl::e2e::SessionOptions options;
  options.binary = ZL_FALLBACK_LAUNCHER;
  double painted_ms = 0, pss_mib = 0;
  for (auto _ : state) {
    LauncherSession session(options);
    zl::e2e::Player player(session);
    painted_ms = painted_after_start(session, [&] { return player.heading_shown("Zarvo Launcher"); });
    pss_mib = settled_pss_mib(session);
    state.SetIterationTime(painted_ms / 1000.0);
  }
  state.counters["fallback_painted_ms"] = painted_ms;
  state.counters["pss_on_fallback_MiB"] = pss_mib;
}
BENCHMARK(BM_FallbackPageStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

void BM_BundleSize(benchmark::State& state) {
  const fs::path dist = fs::path(ZL_SOURCE_DIR) / "frontend" / "dist";
  size_t raw = 0, brotli = 0;
  for (auto _ : state) {
    raw = brotli = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      const std::string bytes = read_all(e.path());
      std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
      size_t out_size = out.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                            reinterpret_cast<uint8_t*>(out.data()));
      raw += bytes.size();
      brotli += out_size;
    }
  }
  state.counters["bundle_raw_KiB"] = static_cast<double>(raw) / 1024.0;
  state.counters["bundle_brotli_KiB"] = static_cast<double>(brotli) / 1024.0;
}
BENCHMARK(BM_BundleSize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
