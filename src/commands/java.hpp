// The `detect_java` command: the runtimes on this machine for the Settings screen.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/java_places.hpp"

namespace zl {

struct AppState;

namespace commands {

// The detection list as a JSON array of {path, version, major, is64Bit},
// with the settings' Java path tried first. Never fails. The first call takes
// the early detection's answer when it tried the same path.
nlohmann::ordered_json detect_java(AppState& state, const std::filesystem::path& data_root);

// Starts a detection as a task at once, so the page's first `detect_java`
// (which the start-up waits for before home) finds the probes done.
void start_early_java_detection(AppState& state, const std::filesystem::path& data_root);
nlohmann::ordered_json detect_java_in(AppState& state, const platform::JavaSearchPlaces& places);

}  // namespace commands
}  // namespace zl
