// The game's two argument lists: the JVM options (memory, the collector
// preset, fixed options, the player's own, the version's) and the game
// arguments (the version's with the player's identity filled in, full
// screen, joining a server). Pure: the host facts are passed in.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/install.hpp"
#include "core/install/rules.hpp"
#include "core/launch/launch_request.hpp"
#include "paths.hpp"

namespace zl::core {

inline constexpr std::string_view kPresetZgc = "Generational ZGC";
inline constexpr std::string_view kPresetG1 = "G1 (клиентский профиль)";
inline constexpr std::string_view kPresetPlayer = "из аргументов игрока";

inline constexpr std::string_view kLauncherName = "Zarvo";
inline constexpr std::string_view kLauncherVersion = "1.0.0";

struct LaunchArgs {
  std::vector<std::string> jvm;
  std::vector<std::string> game;
  std::string gc_preset;  // one of the three labels above
};

// The machine the game starts on.
struct LaunchHost {
  RuleHost rules;          // the OS name, architectures and version the version's rules see
  unsigned cpu_count = 0;  // logical processors available; 0 when unknown
};

LaunchHost this_launch_host();

using Placeholders = std::map<std::string, std::string, std::less<>>;

// The "${name}" values of one launch.
Placeholders launch_placeholders(const LauncherPaths& paths, const LaunchPlan& plan, const LaunchOptions& options);

// One left-to-right pass: known names are replaced, anything else (unknown or
// empty names, an unterminated "${") stays as written; inserted values are
// never scanned again.
std::string expand_placeholders(std::string_view text, const Placeholders& values);

// Plain entries expanded; conditional ones only when their rules allow them
// (no feature is on).
std::vector<std::string> expand_argument_list(const std::vector<Arg>& entries, const Placeholders& values,
                                              const RuleHost& host);

LaunchArgs build_launch_arguments(const LauncherPaths& paths, const LaunchPlan& plan, const LaunchOptions& options,
                                  const LaunchHost& host);

}  // namespace zl::core
