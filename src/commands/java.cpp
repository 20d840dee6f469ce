#include "commands/java.hpp"

#include "core/java.hpp"
#include "json/write.hpp"
#include "settings.hpp"

namespace zl::commands {

nlohmann::ordered_json detect_java_in(AppState& state, const platform::JavaSearchPlaces& places) {
  const Settings settings = settings_snapshot(state);
  return json::to_json(core::detect_java_installations(settings.javaPath, places));
}

nlohmann::ordered_json detect_java(AppState& state) { return detect_java_in(state, platform::java_search_places()); }

}  // namespace zl::commands
