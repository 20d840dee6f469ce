// The launcher's start in the real window (Xvfb, the stand-in launcher, the
// fake back end), beside its floor: a minimal WebKitGTK program with the
// launcher's window settings and a blank page (zl-window-floor). Each round
// starts the floor, the launcher on a fresh HOME (sign-in) and the launcher
// with a stored session (home), one after the other on the same display, so
// the three share the machine's load. A start is timed from the moment this
// program forks it to the frame (as the X server reports frames: DAMAGE) that
// gave the screen, with the page's endless motion masked, the look it keeps;
// nothing drives the page meanwhile. The launcher starts with
// Halloween off: its bats cross the window in 38–64 s, longer than any watch
// here could learn their path. The memory is the PSS of the program and its
// web-view processes at the end of the watch. ZL_BENCH_ROUNDS sets the rounds
// (5); ZL_BENCH_LAUNCHER names the build of the stand-in launcher measured (this
// tree's when unset) and ZL_BENCH_OTHER_LAUNCHER another to start in the same
// rounds; ZL_BENCH_FRAMES prints every frame of every start.
// Also the production bundle's size, raw and Brotli.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <brotli/encode.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/desktop.hpp"
#include "harness/process.hpp"
#include "harness/screen.hpp"
#include "harness/standins.hpp"
#include "harness/x_display.hpp"
#include "support/temp_dir.hpp"
#include "window_bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zl::e2e::Environment;
using zl::e2e::Process;

// Each start is watched this long after the fork, and the screen is read
// whenever something was drawn (at most every kShotGap). The parts of the
// screen that still change during the last kMotionTail are the page's endless
// motion (its longest loop there, PLAY's sheen, runs 4.6 s) and are masked: the
// start has settled with the last frame before the screen, masked, stays as
// it ends. A view drawn with compositing redraws the whole window on every
// frame, so the frames' rectangles alone cannot tell motion from the rest.
constexpr auto kWatch = 12s;
constexpr auto kMotionTail = 6s;
constexpr double kShotGapMs = 40;

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Proportional set size of a process and all its descendants, in KiB.
long pss_kib_tree(pid_t root) {
  long total = 0;
  for (const pid_t pid : zl::bench::process_tree(root)) {
    std::istringstream lines(zl::bench::read_all("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Pss:", 0) == 0) total += std::stol(line.substr(4));
    }
  }
  return total;
}

// The screen read at one moment (monotonic ms), in cells of kCell pixels:
// one digest of each cell's pixels.
struct Shot {
  static constexpr int kCell = 8;
  double ms = 0;
  std::vector<std::uint64_t> cells;
};

struct Watch {
  std::vector<double> frames;  // the time of each frame drawn
  std::vector<Shot> shots;     // the first before anything was drawn
};

// The time of the last frame before the screen, outside the cells that still
// change from `tail_from` on, took the look it ends with; nothing when nothing was drawn.
std::optional<double> settled_at(const Watch& watch, double tail_from) {
  const auto& shots = watch.shots;
  if (watch.frames.empty() || shots.size() < 2) return std::nullopt;
  const Shot& end = shots.back();
  std::vector<bool> motion(end.cells.size(), false);
  for (const auto& shot : shots) {
    if (shot.ms < tail_from) continue;
    for (size_t c = 0; c < end.cells.size(); ++c) motion[c] = motion[c] || shot.cells[c] != end.cells[c];
  }
  auto looks_like_end = [&](const Shot& shot) {
    for (size_t c = 0; c < end.cells.size(); ++c) {
      if (!motion[c] && shot.cells[c] != end.cells[c]) return false;
    }
    return true;
  };
  // The first shot of the run that already looks as the screen ends; the first shot never does.
  size_t first = shots.size() - 1;
  while (first > 1 && looks_like_end(shots[first - 1])) --first;
  std::optional<double> drawn;
  for (const double f : watch.frames) {
    if (f <= shots[first].ms) drawn = f;
  }
  return drawn;
}

// Every frame drawn on the display, as the X server reports it.
class PaintWatcher {
 public:
  explicit PaintWatcher(const std::string& display) : display_(zl::e2e::open_display(display)) {
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &event_base_, &error_base)) {
      throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportRawRectangles);
    XFlush(display_);
  }
  ~PaintWatcher() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
  }
  PaintWatcher(const PaintWatcher&) = delete;
  PaintWatcher& operator=(const PaintWatcher&) = delete;

  // Waits until the display has stayed unchanged for `quiet`.
  void wait_still(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const double deadline = monotonic_ms() + static_cast<double>(timeout.count());
    double still_since = monotonic_ms();
    while (monotonic_ms() - still_since < static_cast<double>(quiet.count())) {
      if (!next_frames().empty()) still_since = monotonic_ms();
      if (monotonic_ms() > deadline) throw std::runtime_error("the display did not settle");
    }
  }

  // Every frame drawn for `span` from now, and the screen read as it changes.
  Watch watch(std::chrono::milliseconds span) {
    Watch watch;
    watch.shots.push_back(shot());
    const double until = monotonic_ms() + static_cast<double>(span.count());
    bool drawn_since_shot = false;
    while (monotonic_ms() < until) {
      for (const double f : next_frames()) {
        watch.frames.push_back(f);
        drawn_since_shot = true;
      }
      if (drawn_since_shot && monotonic_ms() - watch.shots.back().ms >= kShotGapMs) {
        watch.shots.push_back(shot());
        drawn_since_shot = false;
      }
    }
    watch.shots.push_back(shot());
    return watch;
  }

 private:
  // The times of the frames reported by now, waiting up to 20 ms for the first.
  std::vector<double> next_frames() {
    std::vector<double> frames;
    if (XPending(display_) == 0) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 20);
    }
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != event_base_ + XDamageNotify) continue;
      const auto& damage = reinterpret_cast<XDamageNotifyEvent&>(event);
      // The focused field's caret blinks for ever: a line one or two pixels wide.
      if (damage.area.width <= 2 || damage.area.height <= 2) continue;
      frames.push_back(server_time_ms(damage.timestamp, monotonic_ms()));
    }
    return frames;
  }

  // The whole screen now, as digests of its cells.
  Shot shot() {
    Shot shot;
    shot.ms = monotonic_ms();
    const int width = zl::e2e::kScreenWidth, height = zl::e2e::kScreenHeight, cell = Shot::kCell;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the screen");
    const int columns = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    shot.cells.assign(static_cast<size_t>(columns) * rows, 14695981039346656037ULL);
    const int bytes_per_pixel = image->bits_per_pixel / 8;
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const unsigned char*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
      for (int x = 0; x < width; ++x) {
        std::uint64_t& digest = shot.cells[static_cast<size_t>(y / cell) * columns + x / cell];
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + x * bytes_per_pixel, std::min<size_t>(bytes_per_pixel, sizeof pixel));
        digest = (digest ^ pixel) * 1099511628211ULL;
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // The server stamps events with its monotonic clock in ms, cut to 32 bits:
  // the frame's own time, however late this side reads the event.
  static double server_time_ms(Time stamp, double received) {
    const auto behind = static_cast<std::uint32_t>(static_cast<std::uint64_t>(received) - stamp);
    return behind < 10'000 ? received - behind : received;
  }

  Display* display_;
  int event_base_ = 0;
  Damage damage_ = 0;
};

struct Start {
  double settled_ms = 0;  // from the fork to the last frame before the masked screen stayed as it ends
  double pss_mib = 0;
};

// One start on the desktop: forked now, watched, measured, ended.
Start run_start(const std::vector<std::string>& argv, const Environment& env, PaintWatcher& paints,
                const std::string& screenshot = {}, const std::string& display = {}) {
  paints.wait_still(300ms, 30s);  // whatever the last start left on the screen
  const double forked = monotonic_ms();
  Process program(argv, env);
  const Watch watch = paints.watch(kWatch);
  const double tail_from = forked + static_cast<double>(std::chrono::milliseconds(kWatch - kMotionTail).count());
  const auto settled = settled_at(watch, tail_from);
  if (!settled) throw std::runtime_error(argv[0] + " drew nothing");
  if (std::getenv("ZL_BENCH_FRAMES")) {
    std::fprintf(stderr, "%s: settled at %.0f ms\n", argv[0].c_str(), *settled - forked);
    for (const double f : watch.frames) std::fprintf(stderr, "  frame %6.0f ms\n", f - forked);
  }
  Start start;
  start.settled_ms = *settled - forked;
  start.pss_mib = static_cast<double>(pss_kib_tree(program.pid())) / 1024.0;
  if (!screenshot.empty()) {
    const fs::path dir = fs::path(ZL_BINARY_DIR) / "bench-artifacts";
    fs::create_directories(dir);
    std::ofstream(dir / (screenshot + ".png"), std::ios::binary) << zl::e2e::capture_screen_png(display);
  }
  program.stop();
  return start;
}

size_t count_path_prefix(const nlohmann::json& requests, const std::string& prefix) {
  size_t n = 0;
  for (const auto& r : requests) n += r["path"].get<std::string>().rfind(prefix, 0) == 0;
  return n;
}

using zl::bench::median;

void BM_WindowStart(benchmark::State& state) {
  const int rounds = std::getenv("ZL_BENCH_ROUNDS") ? std::atoi(std::getenv("ZL_BENCH_ROUNDS")) : 5;
  zl::e2e::FakeBackEnd backend;
  backend.seed({{"users", {{{"nickname", "Steve"}, {"password", "secret12"}}}}});
  zl::testing::TempDir vendor_dir;
  zl::e2e::VendorStandin vendor(vendor_dir.path());
  zl::e2e::Desktop desktop;
  zl::e2e::start_unlocked_keyring(desktop.environment());
  PaintWatcher paints(desktop.display());

  const fs::path endpoints = desktop.home() / "endpoints.json";
  std::ofstream(endpoints, std::ios::binary) << vendor.endpoints_json(backend.origin());
  // A fresh HOME for each start: nothing the launcher kept from a start before
  // but its settings, Halloween off.
  int homes = 0;
  auto fresh_env = [&] {
    const fs::path home = desktop.home() / ("home-" + std::to_string(++homes));
    for (const char* d : {"config", "data", "cache"}) fs::create_directories(home / d);
    Environment env = desktop.environment();
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / "config").string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    env["XDG_CACHE_HOME"] = (home / "cache").string();
    env["ZARVO_ENDPOINTS_FILE"] = endpoints.string();
    const fs::path data_root = home / "Library" / "Application Support" / "Zarvo";
    fs::create_directories(data_root);
    std::ofstream(data_root / "settings.json", std::ios::binary) << R"({"halloween": false})";
    return env;
  };
  // The session lives in the desktop's keyring, which outlives the HOMEs.
  auto set_stored_session = [&](const Environment& env, bool stored) {
    std::vector<std::string> argv{ZL_INVOKE_PATH, "secure_clear_session", "{}"};
    if (stored) {
      const auto answer = backend.post("/api/auth/offline",
                                       {{"nickname", "Steve"}, {"password", "secret12"}, {"create", false}});
      const auto& tokens = answer["tokens"];
      const nlohmann::json session = {
          {"accessToken", tokens["accessToken"]},
          {"refreshToken", tokens["refreshToken"]},
          {"expiresAt", (std::time(nullptr) + tokens["expiresIn"].get<long long>()) * 1000LL},
          {"userId", answer["user"]["id"]}};
      argv = {ZL_INVOKE_PATH, "secure_store_session", nlohmann::json{{"data", session.dump()}}.dump()};
    }
    Process tool(argv, env, /*pipe_stdout=*/true);
    if (tool.wait_exit(30s) != 0) throw std::runtime_error("zl-invoke " + argv[1] + " failed");
  };

  // Sign-in on a fresh HOME, then home with a stored session; screenshots
  // named with `shots` as prefix when it is given.
  auto launcher_starts = [&](const std::string& launcher, const char* shots) {
    Environment env = fresh_env();
    set_stored_session(env, false);
    const Start sign_in =
        run_start({launcher}, env, paints, shots ? std::string(shots) + "sign-in" : "", desktop.display());
    env = fresh_env();
    set_stored_session(env, true);
    const size_t friends_before = count_path_prefix(backend.requests(), "/api/friends");
    const Start home = run_start({launcher}, env, paints, shots ? std::string(shots) + "home" : "", desktop.display());
    // Home asks for the friends list once it is shown; sign-in never does.
    if (count_path_prefix(backend.requests(), "/api/friends") == friends_before) {
      throw std::runtime_error("the stored session did not reach home");
    }
    return std::pair{sign_in, home};
  };
  const char* own = std::getenv("ZL_BENCH_LAUNCHER");
  const std::string launcher = own && *own ? own : zl::e2e::kStandinLauncher;
  // Another build of the stand-in launcher to compare with, in the same rounds.
  const char* other = std::getenv("ZL_BENCH_OTHER_LAUNCHER");

  std::vector<double> floor_ms, sign_in_ms, home_ms, floor_mib, home_mib, other_sign_in_ms, other_home_ms;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      const bool last = round == rounds;
      const Start floor = run_start({ZL_WINDOW_FLOOR}, fresh_env(), paints, last ? "floor" : "", desktop.display());

      const auto [sign_in, home] = launcher_starts(launcher, last ? "" : nullptr);
      std::fprintf(stderr, "round %d: floor %.0f ms %.0f MiB, sign-in %.0f ms, home %.0f ms %.0f MiB", round,
                   floor.settled_ms, floor.pss_mib, sign_in.settled_ms, home.settled_ms, home.pss_mib);
      floor_ms.push_back(floor.settled_ms);
      sign_in_ms.push_back(sign_in.settled_ms);
      home_ms.push_back(home.settled_ms);
      floor_mib.push_back(floor.pss_mib);
      home_mib.push_back(home.pss_mib);
      if (other) {
        const auto [other_sign_in, other_home] = launcher_starts(other, last ? "other-" : nullptr);
        std::fprintf(stderr, "; other: sign-in %.0f ms, home %.0f ms %.0f MiB", other_sign_in.settled_ms,
                     other_home.settled_ms, other_home.pss_mib);
        other_sign_in_ms.push_back(other_sign_in.settled_ms);
        other_home_ms.push_back(other_home.settled_ms);
      }
      std::fprintf(stderr, "\n");
    }
    state.SetIterationTime((median(sign_in_ms) + median(home_ms)) / 1000.0);
  }
  state.counters["floor_settled_ms"] = median(floor_ms);
  state.counters["signin_settled_ms"] = median(sign_in_ms);
  state.counters["home_settled_ms"] = median(home_ms);
  state.counters["signin_x_floor"] = median(sign_in_ms) / median(floor_ms);
  state.counters["home_x_floor"] = median(home_ms) / median(floor_ms);
  state.counters["floor_pss_MiB"] = median(floor_mib);
  state.counters["home_pss_MiB"] = median(home_mib);
  state.counters["home_pss_over_floor_MiB"] = median(home_mib) - median(floor_mib);
  if (other) {
    state.counters["other_signin_x_floor"] = median(other_sign_in_ms) / median(floor_ms);
    state.counters["other_home_x_floor"] = median(other_home_ms) / median(floor_ms);
  }
}
BENCHMARK(BM_WindowStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BundleSize(benchmark::State& state) {
  const fs::path dist = fs::path(ZL_SOURCE_DIR) / "frontend" / "dist";
  size_t raw = 0, brotli = 0;
  for (auto _ : state) {
    raw = brotli = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      const std::string bytes = zl::bench::read_all(e.path());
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
