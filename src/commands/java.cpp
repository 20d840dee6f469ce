#include "commands/java.hpp"

#include "core/java.hpp"
#include "json/write.hpp"
#include "paths.hpp"
#include "settings.hpp"

namespace zl::commands {

nlohmann::ordered_json detect_java_in(AppState& state, const platform::JavaSearchPlaces& places) {
  const Settings settings = settings_snapshot(state);
  return json::to_json(core::detect_java_installations(settings.javaPath, places));
}

nlohmann::ordered_json detect_java(AppState& state, const std::filesystem::path& data_root) {
  return detect_java_in(state, platform::java_search_places(data_root, home_folder()));
}

}  // namespace zl::commands
