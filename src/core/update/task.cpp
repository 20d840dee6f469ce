#include "core/update/task.hpp"

#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/launch/game_status.hpp"
#include "events.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "core/update/client.hpp"
#include "settings.hpp"
#include "version.hpp"

namespace zl {

namespace {

using nlohmann::ordered_json;

constexpr const char* kDownloadFailedText = "Не удалось загрузить обновление лаунчера.";
constexpr const char* kInstallFailedText = "Не удалось установить обновление лаунчера.";

uint64_t saturating_times_100(uint64_t n) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return n > kMax / 100 ? kMax : n * 100;
}

UpdateProgress phase_payload(UpdatePhase phase, const std::string& version, std::optional<std::string> message = {}) {
  return UpdateProgress{phase, version, 0, 0, std::move(message)};
}

// A game of ours first: running, or ended with its end still on its way (a
// restart before its watcher has counted the session would lose that
// session's play time). Both are read in one hold of the status mutex, so no
// moment between the reap and the end reads as "no game". Then a game left by
// an earlier run of the launcher (adopted already, or behind the lock), which
// must also keep the launcher from restarting under it. No game of ours can
// be recorded between the two looks: a launch records its game while it holds
// the busy flag, which this update holds now.
bool game_running_for_update(AppState& state, const LauncherUpdateDeps& deps) {
  if (own_game_or_its_end(state)) return true;
  if (deps.between_game_looks) deps.between_game_looks();
  return game_is_running(state, deps.data_root);
}

// Download bookkeeping: progress events paced by the clock, percentage log
// lines paced by the percentage.
struct DownloadProgress {
  const AppHandle& app;
  const std::string& version;
  const std::function<std::chrono::steady_clock::time_point()>& now;
  spdlog::logger& log;
  uint64_t received = 0;
  uint64_t logged_percent = 0;
  std::optional<std::chrono::steady_clock::time_point> last_event;

  void chunk(uint64_t bytes, std::optional<uint64_t> total) {
    received += bytes;
    const auto at = now();
    // A clock reading before the last event sends nothing.
    if (!last_event || at - *last_event >= kUpdateProgressInterval) {
      emit_update_progress(app, UpdateProgress{UpdatePhase::Downloading, version, received, total.value_or(0), {}});
      last_event = at;
    }
    if (total && *total != 0) {
      const uint64_t percent = saturating_times_100(received) / *total;
      if (percent >= logged_percent && percent - logged_percent >= kUpdatePercentStep) {
        logged_percent = percent;
        log.info("launcher update: {}%", percent);
      }
    }
  }
};

}  // namespace

std::string_view update_phase_name(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Downloading: return "downloading";
    case UpdatePhase::Installing: return "installing";
    case UpdatePhase::Done: return "done";
    case UpdatePhase::Error: return "error";
  }
  return "error";
}

std::string update_progress_json(const UpdateProgress& progress) {
  ordered_json j;
  j["phase"] = update_phase_name(progress.phase);
  j["version"] = progress.version ? ordered_json(*progress.version) : ordered_json(nullptr);
  j["downloadedBytes"] = progress.downloaded_bytes;
  j["totalBytes"] = progress.total_bytes;
  j["message"] = progress.message ? ordered_json(*progress.message) : ordered_json(nullptr);
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void emit_update_progress(const AppHandle& app, const UpdateProgress& progress) {
  if (!app.emit) return;
  try {
    (void)app.emit(std::string(kLauncherUpdateEvent), update_progress_json(progress));
  } catch (const std::exception&) {
    // A lost event is not the update's concern.
  } catch (...) {
  }
}

UpdateProgress update_done_payload(std::string version) {
  return UpdateProgress{UpdatePhase::Done, std::move(version), 0, 0, std::nullopt};
}

LauncherUpdateDeps launcher_update_deps(http::Client http, update::UpdaterConfig config,
                                        std::filesystem::path data_root) {
  LauncherUpdateDeps deps;
  deps.build_client = [http = std::move(http), config = std::move(config)] {
    return update::build_updater_client(config, http);
  };
  deps.data_root = std::move(data_root);
  return deps;
}

void run_launcher_update(const AppHandle& app, AppState& state, const LauncherUpdateDeps& deps) {
  auto logger = log::get(log::kRootTarget);
  const std::function<std::chrono::steady_clock::time_point()> now =
      deps.now ? deps.now : [] { return std::chrono::steady_clock::now(); };

  auto client = deps.build_client ? deps.build_client()
                                  : Result<update::UpdaterClient>(LauncherError::message("no update client"));
  if (!client) {
    logger->warn("launcher updates are not configured: {}", client.error().display());
    return;
  }

  auto checked = client->check();
  if (!checked) {
    logger->warn("could not check for launcher updates: {}", checked.error().display());
    return;
  }
  if (!checked->has_value()) {
    logger->info("the launcher is up to date ({})", kLauncherVersion);
    return;
  }
  const update::UpdateOffer offer = std::move(**checked);
  const std::string& version = offer.version;
  logger->info("launcher update {} is available (running {})", version, offer.current_version);

  emit_launcher_line(app, fmt::format("Launcher update {} is available \u2014 downloading in the background.", version));
  emit_update_progress(app, phase_payload(UpdatePhase::Downloading, version));

  DownloadProgress progress{app, version, now, *logger, 0, 0, std::nullopt};
  update::DownloadCallbacks callbacks;
  callbacks.on_chunk = [&progress](uint64_t bytes, std::optional<uint64_t> total) { progress.chunk(bytes, total); };
  callbacks.on_finished = [&logger] { logger->info("launcher update downloaded"); };
  auto package = client->download(offer, callbacks);
  if (!package) {
    logger->warn("could not download the launcher update: {}", package.error().display());
    emit_update_progress(app, phase_payload(UpdatePhase::Error, version, kDownloadFailedText));
    return;
  }

  // Taken only now, so a launch or sync during the download is never refused.
  BusyGuard busy(state);
  if (!busy.taken()) {
    logger->info("launcher update deferred: the launcher is busy");
    emit_update_progress(app, update_done_payload(version));
    return;
  }
  const bool game_running = deps.game_running ? deps.game_running() : game_running_for_update(state, deps);
  if (game_running) {
    logger->info("launcher update deferred: Minecraft is running");
    emit_update_progress(app, update_done_payload(version));
    return;
  }

  emit_launcher_line(app, std::string("Installing the launcher update \u2014 the launcher will restart."));
  emit_update_progress(app, phase_payload(UpdatePhase::Installing, version));

  auto installed = client->install(offer, *package);
  if (installed) {
    logger->info("launcher update {} installed; restarting", version);
    log::flush();
    installed = client->restart();
    if (installed) {
      busy.keep();  // the new launcher starts with a fresh state
      return;
    }
  }
  const std::string why = installed.error().display();
  logger->warn("could not install the launcher update: {}", why);
  emit_launcher_line(app, fmt::format("The launcher update could not be installed: {}", why));
  emit_update_progress(app, phase_payload(UpdatePhase::Error, version, kInstallFailedText));
}

bool start_launcher_update(const AppHandle& app, AppState& state, LauncherUpdateDeps deps) {
  if (!settings_snapshot(state).autoCheckUpdates) return false;
  tasks::spawn([app, &state, deps = std::move(deps)] { run_launcher_update(app, state, deps); });
  return true;
}

}  // namespace zl
