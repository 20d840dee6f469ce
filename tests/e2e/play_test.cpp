// PLAY in the real window: a signed-in player presses the button, watches the
// client's files arrive from the back end, the fixture game start with what
// the launcher handed it, the window get out of the way, and stops the game.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/digests.hpp"
#include "harness/launcher_session.hpp"
#include "harness/player.hpp"
#include "harness/screen.hpp"
#include "harness/standins.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The pack's small files, served by the back end and listed in its manifest
// for the fixture game's version.
struct Pack {
  std::vector<std::pair<std::string, std::string>> files = {
      {"mods/zarvo-core.jar", "core mod bytes"},
      {"mods/zarvo-hud.jar", "hud mod bytes, a little longer"},
      {"config/zarvo.toml", "accent = true\n"},
      {"options.txt", "lang:ru_ru\n"},
  };

  nlohmann::json seed(const std::string& origin, int download_delay_ms = 5000) const {
    nlohmann::json listed = nlohmann::json::array(), served = nlohmann::json::object();
    for (const auto& [path, bytes] : files) {
      const std::string url = "/files/" + path;
      listed.push_back({{"path", path},
                        {"url", origin + url},
                        {"size", bytes.size()},
                        {"sha256", zl::hash::sha256_hex(bytes)},
                        {"type", path.rfind("mods/", 0) == 0 ? "mod" : "config"}});
      served[url] = base64(bytes);
    }
    return {{"manifest",
             {{"schemaVersion", 1},
              {"modpack",
               {{"id", "zarvo"},
                {"name", "Zarvo"},
                {"version", "1.0.0"},
                {"minecraft", "fixture-game"},
                {"loader", {{"type", "vanilla"}}},
                {"server", {{"host", "127.0.0.1"}, {"port", 25565}, {"name", "Zarvo"}}}}},
              {"files", listed},
              {"managedPaths", {"mods", "config"}},
              {"generatedAt", "2026-01-01T00:00:00Z"}}},
            {"downloads", served},
            // Slow enough for the progress to be seen file by file.
            {"downloadDelayMs", download_delay_ms},
            {"users", {{{"nickname", "Steve"}, {"password", "secret12"}}}}};
  }
};

// What the fixture game wrote about its start: "kind<TAB>value" lines.
std::vector<std::string> reported(const fs::path& report, const std::string& kind) {
  std::ifstream in(report);
  std::vector<std::string> values;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kind + "\t", 0) == 0) values.push_back(line.substr(kind.size() + 1));
  }
  return values;
}

bool has(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// A Java the machine has, and the fixture game told where to report and to keep running.
nlohmann::json fixture_game_settings(const fs::path& report) {
  return {{"javaPath", ZL_TEST_JAVA}, {"jvmArgs", "-Dfixture.report=" + report.string() + " -Dfixture.mode=run"}};
}

std::string play_time_subline(LauncherSession& s) {
  const auto v = s.driver().execute(
      "const t = document.querySelector('[data-play-time]');"
      "return t && t.nextElementSibling ? t.nextElementSibling.textContent : '';");
  return v.is_string() ? v.get<std::string>() : "";
}

// Whether the busy PLAY's spinner takes a new angle: its rotation is read on each
// frame until it differs from the first one read. A still spinner never answers,
// and the driver's script timeout ends the wait.
bool spinner_turns(LauncherSession& s) {
  const auto turned = s.driver().execute_async(R"JS(
    const done = arguments[0];
    const angle = () => {
      const turn = document.querySelector('.play-btn .spinner__turn');
      return turn ? getComputedStyle(turn).transform : null;
    };
    const first = angle();
    const look = () => {
      const now = angle();
      if (first !== null && now !== null && now !== first) done(true);
      else if (now === null) done(false);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  )JS");
  return turned == true;
}

TEST(PlayTest, FilesArriveTheGameStartsWithThePlayerTheWindowStepsAsideAndStopEndsIt) {
  FakeBackEnd backend;
  const Pack pack;
  backend.seed(pack.seed(backend.origin()));
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path());
  zl::testing::TempDir reports;
  const fs::path report = reports.path() / "game-report.txt";

  SessionOptions options = road_options(backend, vendor);
  options.settings_json = fixture_game_settings(report).dump();
  LauncherSession session(options);
  Player player(session);

  session.wait_for_page();
  player.sign_in("Steve", "secret12");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return play_time_subline(session) == "Ещё не играли"; }, 10s))
      << play_time_subline(session);

  // Every text the progress shows, as it changes, kept in the page.
  session.driver().execute(R"JS(
    window.__progressSeen = [];
    const note = () => {
      const bar = document.querySelector('[role="progressbar"]');
      const box = bar ? bar.closest('.home-play__slot') : null;
      const text = box ? box.innerText.replace(/\s+/g, ' ').trim() : '';
      const seen = window.__progressSeen;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  )JS");
  player.click_button("ИГРАТЬ");

  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return player.progress_text().find(" / 4 files") != std::string::npos; }, 60s))
      << player.progress_text() << session.driver().execute("return window.__progressSeen;").dump();
  // A running launch is seen to run: PLAY's spinner turns, on this display without a GPU too.
  EXPECT_TRUE(spinner_turns(session)) << "PLAY's spinner stands still";
  expect_drawn(session.save_screenshot("play-downloading"), "downloading");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return fs::exists(report); }, 120s))
      << nlohmann::json(session.driver().execute("return window.__progressSeen;")).dump();

  const nlohmann::json seen = session.driver().execute("return window.__progressSeen;");
  std::vector<int> counted;
  bool launching = false;
  const std::regex files_done(R"((\d+) / 4 files)");
  for (const auto& text : seen) {
    const std::string t = text;
    std::smatch m;
    if (std::regex_search(t, m, files_done)) counted.push_back(std::stoi(m[1]));
    launching = launching || t.rfind("Launching Minecraft", 0) == 0;
  }
  EXPECT_FALSE(counted.empty()) << seen.dump();
  EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end())) << seen.dump();
  EXPECT_TRUE(launching) << seen.dump();

  // The client folder holds the pack's files as the back end served them.
  const fs::path client = session.data_root() / "client";
  for (const auto& [path, bytes] : pack.files) {
    std::ifstream in(client / path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes) << path;
  }

  // The game got the player's nickname, the back end and the accent.
  ASSERT_TRUE(LauncherSession::wait_until([&] { return !reported(report, "classpath").empty(); }, 30s));
  const auto args = reported(report, "arg");
  const auto props = reported(report, "prop");
  const auto at = std::find(args.begin(), args.end(), "--username");
  ASSERT_NE(at, args.end());
  EXPECT_EQ(*(at + 1), "Steve");
  EXPECT_TRUE(has(props, "zarvo.backend=" + backend.origin())) << nlohmann::json(props).dump();
  EXPECT_TRUE(std::any_of(props.begin(), props.end(),
                          [](const std::string& p) { return p.rfind("zarvo.accent=", 0) == 0 && p.size() > 13; }))
      << nlohmann::json(props).dump();

  // Running: the window is minimised, as the default settings say.
  auto minimised = [&] { return session.invoke("plugin:window|is_minimized").value == true; };
  ASSERT_TRUE(LauncherSession::wait_until(minimised, 30s));
  const std::string desktop_png = session.capture_screen();
  std::ofstream(fs::path(ZL_BINARY_DIR) / "e2e-artifacts" / "play-minimised-screen.png", std::ios::binary)
      << desktop_png;
  // The player brings it back from the desktop.
  ASSERT_TRUE(session.invoke("plugin:window|unminimize").ok);
  ASSERT_TRUE(LauncherSession::wait_until([&] { return !minimised(); }, 10s));
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.progress_text().rfind("Minecraft is running", 0) == 0; }, 10s))
      << player.progress_text();
  // The session's clock runs while the game does. Стоп waits until it has shown two
  // seconds: the launcher counts the session from before the page's clock started.
  const std::string first_clock = play_time_subline(session);
  EXPECT_EQ(first_clock.rfind("Сейчас в игре · ", 0), 0u) << first_clock;
  EXPECT_TRUE(LauncherSession::wait_until([&] { return play_time_subline(session) != first_clock; }, 20s))
      << first_clock;
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        const std::string clock = play_time_subline(session);
        return clock.rfind("Сейчас в игре · ", 0) == 0 && clock.substr(clock.size() - 4) >= "0:02";
      },
      20s))
      << play_time_subline(session);
  expect_drawn(session.save_screenshot("play-running"), "running");

  player.click_button("Стоп");
  // The launch is over: the progress and the button gone, PLAY's own caption back
  // (the stopped state's "Остановлено." is kept by the page but not drawn on home).
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return !player.text_shown("Стоп") && player.text_shown("Клиент обновится автоматически"); }, 20s))
      << session.driver().execute("return document.body.innerText;").dump();
  EXPECT_TRUE(LauncherSession::wait_until(
      [&] { return session.invoke("game_running").value == false; }, 20s));
  // The session counted: the subline tells it at once, and stats.json holds its time
  // once the game's watcher has counted it, which can be after the page shows it.
  ASSERT_TRUE(LauncherSession::wait_until([&] { return play_time_subline(session) == "1 сессия"; }, 20s))
      << play_time_subline(session);
  nlohmann::json stats;
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] {
        std::ifstream in(session.data_root() / "stats.json");
        stats = nlohmann::json::parse(in, nullptr, false);
        return stats.is_object() && stats.value("sessions", 0) == 1;
      },
      20s))
      << stats.dump();
  EXPECT_GE(stats.value("playTimeSecs", 0), 2) << stats.dump();
  expect_drawn(session.save_screenshot("play-stopped"), "stopped");
  EXPECT_EQ(count_requests(backend.requests(), "POST", "/api/game/session"), 1u);
}

// PLAY's glow as the window draws it, one record a frame from before the press
// until the game runs ("Minecraft is running") and the running glow has stood
// whole a few frames: how much of the glow shows, the share each layer shows
// summed. A layer whose image changed since the frame before counts as dark in
// it: WebKit loads an image an element is given after the frame that gives it.
// Returns the page's drawing mark.
constexpr const char* kRecordGlow = R"JS(
  const button = document.querySelector('.play-btn');
  const holder = button.parentElement;
  const images = new Map();
  let earlier = false;
  const shown = (layer) => {
    const style = getComputedStyle(layer);
    const image = [style.backgroundImage, style.borderImageSource].filter((i) => i !== 'none').join(' ');
    const ready = image === '' || !earlier || images.get(layer) === image;
    images.set(layer, image);
    let opacity = ready ? 1 : 0;
    for (let e = layer; e && e !== holder; e = e.parentElement) opacity *= parseFloat(getComputedStyle(e).opacity);
    return opacity;
  };
  const frames = (window.__glowFrames = []);
  const frame = () => {
    const layers = [...holder.querySelectorAll('.play-btn__glow')];
    const share = new Map(layers.map((l) => [l, shown(l)]));
    earlier = true;
    const running = share.get(holder.querySelector('.play-btn__glow--running')) ?? 0;
    const glow = [...share.values()].reduce((a, b) => a + b, 0);
    const busy = button.getAttribute('aria-busy') === 'true';
    const label = button.getAttribute('aria-label');
    frames.push({ t: Date.now(), busy, label, layers: layers.length, glow: Math.round(glow * 1000) / 1000, running });
    const last = frames.slice(-5);
    const settled = last.length === 5 && last.every((f) => f.busy && f.running === 1 && f.label === 'Minecraft is running');
    if (!settled && frames.length < 20000) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return document.documentElement.dataset.zlDrawing ?? 'gpu';
)JS";

// How strongly the glow shows in a small strip of the display under the pill's
// middle, read over and over on a thread of its own: the mean of how much more
// red and blue than green each pixel holds (the glow is violet, the panel under
// it a dark grey-violet). Its readings carry the time on the page's clock.
class GlowUnderPill {
 public:
  GlowUnderPill(LauncherSession& session, const std::string& display) {
    const nlohmann::json pill = session.driver().execute(
        "const r = document.querySelector('.play-btn').getBoundingClientRect();"
        "return [r.left + r.width / 2, r.bottom];");
    const Rect window = session.driver().window_rect();
    // The pressed pill is at least 340 wide and stays centred: the strip lies under it either way,
    // above the block under PLAY (18 below the pill).
    region_ = std::make_unique<ScreenRegion>(display, window.x + static_cast<int>(pill[0].get<double>()) - 60,
                                             window.y + static_cast<int>(pill[1].get<double>()) + 5, 120, 10);
  }
  ~GlowUnderPill() { stop(); }

  int level() const {
    const std::vector<unsigned char> rgb = region_->rgb();
    long sum = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) sum += (rgb[i] + rgb[i + 2]) / 2 - rgb[i + 1];
    return static_cast<int>(sum / static_cast<long>(rgb.size() / 3));
  }
  void start() {
    reading_ = std::thread([this] {
      while (!done_) {
        const long long t = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        const int l = level();
        {
          std::lock_guard lock(mutex_);
          readings_.emplace_back(t, l);
        }
        // Several readings a frame, and a core left to the window.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  }
  void stop() {
    done_ = true;
    if (reading_.joinable()) reading_.join();
  }
  // The readings from `from` to `to` (page clock, ms).
  std::vector<std::pair<long long, int>> between(long long from, long long to) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<long long, int>> out;
    for (const auto& r : readings_) {
      if (r.first >= from && r.first <= to) out.push_back(r);
    }
    return out;
  }

 private:
  std::unique_ptr<ScreenRegion> region_;
  std::thread reading_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<std::pair<long long, int>> readings_;
};

// PLAY pressed under a launch-lock message, twice, each time until the game
// runs: the pill narrows from the message's three lines to the busy line as its
// glow goes from the breath to the running glow, the launch goes through its
// phases, lines and captions ("Checking files", "Downloading", "Launching
// Minecraft", "Installing runtime", "Minecraft is running"), and every frame the
// window draws from the press to the running game has its glow: as the page
// tells its layers, and as the display shows it under the pill.
TEST(PlayTest, PressedUnderALongCaptionTheGlowNeverBlinksOutUntilTheGameRuns) {
  FakeBackEnd backend;
  const Pack pack;
  nlohmann::json seed = pack.seed(backend.origin(), 300);
  seed["launchLock"] = {{"locked", true},
                        {"message", "Лаунчер временно закрыт: на сервере идут технические работы, мы переносим мир "
                                    "на новое железо, обновляем карту, моды и плагины. Вход откроется сегодня вечером."}};
  backend.seed(seed);
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path());
  zl::testing::TempDir reports;
  SessionOptions options = road_options(backend, vendor);
  nlohmann::json settings = fixture_game_settings(reports.path() / "game-report.txt");
  // The window stays in sight while the game runs.
  settings["minimizeOnLaunch"] = false;
  options.settings_json = settings.dump();
  LauncherSession session(options);
  Player player(session);
  session.wait_for_page();
  player.sign_in("Steve", "secret12");
  const auto lock_shown = [&] {
    return session.driver().execute(
               "const c = document.querySelector('.play-btn__caption');"
               "return !!c && c.textContent.startsWith('Лаунчер временно закрыт');") == true;
  };
  ASSERT_TRUE(LauncherSession::wait_until(lock_shown, 20s)) << player.page_text();
  expect_drawn(session.save_screenshot("play-long-caption"), "a long caption");
  const auto width = [&] { return session.driver().execute("return document.querySelector('.play-btn').offsetWidth;"); };
  const nlohmann::json idle_width = width();

  for (int launch = 1; launch <= 2; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch));
    GlowUnderPill under_pill(session, session.desktop().display());
    const nlohmann::json drawing = session.driver().execute(kRecordGlow);
    under_pill.start();
    player.click_button("ИГРАТЬ");

    const auto settled = [&] {
      return session.driver().execute(
                 "const f = window.__glowFrames; const l = f[f.length - 1];"
                 "return l.running === 1 && l.label === 'Minecraft is running';") == true;
    };
    ASSERT_TRUE(LauncherSession::wait_until(settled, 60s))
        << drawing << session.driver().execute("return window.__glowFrames.slice(-10);").dump();
    under_pill.stop();
    if (launch == 1) {
      EXPECT_LT(width().get<int>(), idle_width.get<int>());
    }
    const nlohmann::json glow = session.driver().execute(R"JS(
      const frames = window.__glowFrames;
      const pressed = frames.findIndex((f) => f.busy);
      const running = frames.findIndex((f) => f.label === 'Minecraft is running');
      const labels = [...new Set(frames.map((f) => f.label))];
      return { pressed, running, frames: frames.length, first: frames[0], labels,
               pressedAt: frames[pressed].t, runningAt: frames[running].t,
               dim: frames.slice(pressed).filter((f) => f.glow < 0.9) };
    )JS");
    EXPECT_GT(glow["first"]["layers"].get<int>(), 0) << "PLAY has no glow layers: " << glow.dump();
    EXPECT_GT(glow["pressed"].get<int>(), 0) << glow.dump();
    // Through its phases: the idle label, at least two of the launch's and the running game's.
    EXPECT_GE(glow["labels"].size(), 4u) << glow["labels"].dump();
    // At most a tenth dimmer than the glow it comes from or goes to.
    EXPECT_EQ(glow["dim"], nlohmann::json::array()) << drawing << " " << glow.dump();

    // What the display shows: the settled running glow, then the same strip with
    // the glow hidden. Every reading from the press to the running game lies
    // nearer the glow than the background.
    const int glowing = under_pill.level();
    session.driver().execute("document.querySelector('.play-btn__glows').style.visibility = 'hidden'; return true;");
    int background = glowing;
    ASSERT_TRUE(LauncherSession::wait_until([&] { return (background = under_pill.level()) < glowing; }, 10s))
        << "the glow does not show under the pill: " << glowing;
    session.driver().execute("document.querySelector('.play-btn__glows').style.visibility = ''; return true;");
    const auto readings =
        under_pill.between(glow["pressedAt"].get<long long>(), glow["runningAt"].get<long long>());
    EXPECT_GT(readings.size(), 20u);
    // The spans of time (ms after the press) the strip showed no glow, each with its darkest reading.
    std::string dark;
    long long span_from = -1, span_to = -1;
    int darkest = glowing;
    const auto end_span = [&] {
      if (span_from < 0) return;
      dark += std::to_string(span_from) + "-" + std::to_string(span_to) + " ms at " + std::to_string(darkest) + "; ";
      span_from = -1;
      darkest = glowing;
    };
    for (const auto& [t, level] : readings) {
      const long long after_press = t - glow["pressedAt"].get<long long>();
      if (2 * (level - background) >= glowing - background) {
        end_span();
        continue;
      }
      if (span_from < 0) span_from = after_press;
      span_to = after_press;
      darkest = std::min(darkest, level);
    }
    end_span();
    EXPECT_EQ(dark, "") << drawing << ": glow " << glowing << ", background " << background << ", "
                        << readings.size() << " readings";

    player.click_button("Стоп");
    ASSERT_TRUE(LauncherSession::wait_until(
        [&] { return !player.text_shown("Стоп") && lock_shown() && session.invoke("game_running").value == false; },
        30s));
  }
}

// "Стоп" before the game runs, against slow answers: once while the client's
// files arrive, once while the game installs. No game process appears, the
// page tells no failure, and PLAY works again as soon as the stopped PLAY has ended.
TEST(PlayTest, StopDuringTheSyncAndTheInstallStartsNoGameAndPlayWorksAgain) {
  FakeBackEnd backend;
  const Pack pack;
  backend.seed(pack.seed(backend.origin(), 1500));
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path(), {"--delay-ms", "400"});
  zl::testing::TempDir reports;
  const fs::path report = reports.path() / "game-report.txt";

  SessionOptions options = road_options(backend, vendor);
  nlohmann::json settings = fixture_game_settings(report);
  settings["minimizeOnLaunch"] = false;
  options.settings_json = settings.dump();
  LauncherSession session(options);
  Player player(session);
  session.wait_for_page();
  player.sign_in("Steve", "secret12");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return play_time_subline(session) == "Ещё не играли"; }, 10s));

  // Every toast the page shows, kept in the page.
  session.driver().execute(R"JS(
    window.__toastsSeen = [];
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('[role="status"], [role="alert"]')) {
        const text = el.innerText.trim();
        if (text && !window.__toastsSeen.includes(text)) window.__toastsSeen.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  )JS");
  const auto play_enabled = [&] {
    return session.driver().execute("const b = document.querySelector('.play-btn'); return !!b && !b.disabled;") ==
           true;
  };
  const auto back_at_rest = [&] {
    return !player.text_shown("Стоп") && player.text_shown("Клиент обновится автоматически") && play_enabled();
  };

  // Stopped while the files arrive.
  player.click_button("ИГРАТЬ");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return player.progress_text().find(" / 4 files") != std::string::npos; }, 60s))
      << player.progress_text();
  player.click_button("Стоп");
  ASSERT_TRUE(LauncherSession::wait_until(back_at_rest, 20s)) << player.page_text();
  expect_drawn(session.save_screenshot("play-stopped-during-sync"), "stopped during the sync");

  // Stopped while the game installs (the stand-in answers slowly).
  player.click_button("ИГРАТЬ");
  ASSERT_TRUE(LauncherSession::wait_until(
      [&] { return player.progress_text().rfind("Installing runtime", 0) == 0; }, 90s))
      << player.progress_text();
  player.click_button("Стоп");
  ASSERT_TRUE(LauncherSession::wait_until(back_at_rest, 20s)) << player.page_text();
  EXPECT_FALSE(fs::exists(report)) << "a game was started after the stop";
  EXPECT_EQ(session.invoke("game_running").value, false);
  EXPECT_FALSE(fs::exists(session.data_root() / "game.lock"));

  // PLAY works again and this time starts the game.
  player.click_button("ИГРАТЬ");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return fs::exists(report); }, 120s)) << player.progress_text();
  ASSERT_TRUE(LauncherSession::wait_until([&] { return player.progress_text().rfind("Minecraft is running", 0) == 0; },
                                          30s))
      << player.progress_text();
  player.click_button("Стоп");
  ASSERT_TRUE(LauncherSession::wait_until([&] { return session.invoke("game_running").value == false; }, 20s));
  ASSERT_TRUE(LauncherSession::wait_until(back_at_rest, 20s)) << player.page_text();

  const nlohmann::json toasts = session.driver().execute("return window.__toastsSeen;");
  for (const auto& text : toasts) {
    const std::string t = text;
    EXPECT_EQ(t.find("busy"), std::string::npos) << toasts.dump();
    EXPECT_EQ(t.find("stopped"), std::string::npos) << toasts.dump();
  }
}

// A pack whose loader is written as an object of its one word, and whose server
// lists endpoints the sync does not read: PLAY syncs and starts the game with
// that loader.
TEST(PlayTest, TheLoaderInItsObjectFormStartsTheGameWithIt) {
  FakeBackEnd backend;
  backend.seed(nlohmann::json::parse(R"({"manifest": {"modpack": {"id": "zarvo", "name": "Zarvo", "version": "1.0.0",
      "minecraft": "26.2", "loader": {"type": {"fabric": null}, "version": "0.17.2"},
      "server": {"host": "127.0.0.1", "port": 25565, "endpoints": null}}},
    "users": [{"nickname": "Steve", "password": "secret12"}]})"));
  zl::testing::TempDir vendor_dir;
  VendorStandin vendor(vendor_dir.path());
  zl::testing::TempDir reports;
  const fs::path report = reports.path() / "game-report.txt";

  SessionOptions options = road_options(backend, vendor);
  options.settings_json = fixture_game_settings(report).dump();
  LauncherSession session(options);
  Player player(session);
  session.wait_for_page();
  player.sign_in("Steve", "secret12");
  player.click_button("ИГРАТЬ");
  // A refused sync or launch shows its error at once.
  LauncherSession::wait_until(
      [&] { return !reported(report, "classpath").empty() || !player.error_toasts().empty(); }, 180s);
  ASSERT_FALSE(reported(report, "classpath").empty()) << player.error_toasts().dump() << "\n" << player.page_text();

  const auto classpath = reported(report, "classpath");
  EXPECT_NE(classpath.front().find("fabric-loader-0.17.2.jar"), std::string::npos) << classpath.front();
  EXPECT_TRUE(has(reported(report, "jvm"), "-DFabricMcEmu= net.minecraft.client.main.Main "))
      << nlohmann::json(reported(report, "jvm")).dump();
  ASSERT_TRUE(session.invoke("stop_minecraft").ok);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return session.invoke("game_running").value == false; }, 20s));
}

}  // namespace
}  // namespace zl::e2e
