/*
 * Lists Java installations as JSON, either by probing now or by taking over a detection started
 * earlier. The early task's future sits in the application state under a mutex, together with the
 * path it was started for. The first request removes it and waits for its result if the paths
 * agree; otherwise a new probe runs.
 */
#include "commands/java.hpp"

#include "core/install/java.hpp"
#include "json/write.hpp"
#include "paths.hpp"
#include "platform/tasks.hpp"
#include "settings.hpp"
#include "state.hpp"

namespace zl::commands {

nlohmann::ordered_json detect_java_in(AppState& state, const platform::JavaSearchPlaces& places) {
  const Settings settings = settings_snapshot(state);
  return json::to_json(core::detect_java_installations(settings.javaPath, places, core::java_probe_limits(state)));
}

namespace {

// The early answer, once, when it tried `java_path` first; a changed path is probed afresh.
std::optional<std::shared_future<nlohmann::ordered_json>> take_early_detection(
    AppState& state, const std::optional<std::string>& java_path) {
  std::lock_guard lock(state.early_java_mutex);
  if (!state.early_java) return std::nullopt;
  auto early = std::move(*state.early_java);
  // Cleared before the paths are compared, so a mismatch also uses up the early answer and later
  // calls probe again.
  state.early_java.reset();
  if (early.java_path != java_path) return std::nullopt;
  return early.list;
}

}  // namespace

nlohmann::ordered_json detect_java(AppState& state, const std::filesystem::path& data_root) {
  // The wait happens after the mutex is released, so a slow probe does not hold it.
  if (auto early = take_early_detection(state, settings_snapshot(state).javaPath)) return early->get();
  return detect_java_in(state, platform::java_search_places(data_root, home_folder()));
}

void start_early_java_detection(AppState& state, const std::filesystem::path& data_root) {
  const std::optional<std::string> java_path = settings_snapshot(state).javaPath;
  auto detection = std::make_shared<std::packaged_task<nlohmann::ordered_json()>>(
      [java_path, places = platform::java_search_places(data_root, home_folder()),
       limits = core::java_probe_limits(state)] {
        return json::to_json(core::detect_java_installations(java_path, places, limits));
      });
  {
    std::lock_guard lock(state.early_java_mutex);
    // Stored before the task is spawned, so a request arriving while the probes still run finds
    // the future and waits on it.
    state.early_java = AppState::EarlyJavaDetection{java_path, detection->get_future().share()};
  }
  tasks::spawn([detection] { (*detection)(); });
}

}  // namespace zl::commands
