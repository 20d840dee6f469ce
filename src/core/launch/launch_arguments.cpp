/*
 * Turns a launch plan, the player's options and facts about the machine into the argument lists
 * for the JVM and the game. `build_launch_arguments` fills one table of placeholders first, and
 * each text of the version's metadata is expanded from it. The JVM list grows in an order that
 * matters: heap, collector preset, fixed flags, the player's own arguments, then the version's.
 * The game list comes from the version's argument list or its older single string, with full
 * screen and server added at the end. No state is kept between calls.
 */
#include "core/launch/launch_arguments.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text.hpp"

namespace zl::core {

namespace {

constexpr unsigned kDefaultServerPort = 25565;
// The floor of the heap: a setting of 512 still gives -Xmx1024M.
constexpr uint32_t kMinimumRamMb = 1024;

// The collector preset that suits a client: short pauses, small young generation.
constexpr const char* kG1Flags[] = {
    "-XX:+UseG1GC",
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:+ParallelRefProcEnabled",
    "-XX:MaxGCPauseMillis=37",
    "-XX:G1NewSizePercent=23",
    "-XX:G1ReservePercent=20",
    "-XX:G1HeapRegionSize=16M",
    "-XX:G1MixedGCCountTarget=3",
    "-XX:InitiatingHeapOccupancyPercent=20",
    "-XX:G1RSetUpdatingPauseTimePercent=0",
    "-XX:SurvivorRatio=32",
    "-XX:MaxTenuringThreshold=1",
};

// Passed with each preset, also when the player chose the collector.
constexpr const char* kFixedJvmFlags[] = {
    "-XX:+AlwaysPreTouch",   "-XX:+DisableExplicitGC", "-XX:+PerfDisableSharedMem", "-Dlog4j2.formatMsgNoLookups=true",
    "-Dfile.encoding=UTF-8",
};

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.string()); }

std::string classpath_text(const std::vector<std::filesystem::path>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ':';
    out += path_text(entries[i]);
  }
  return out;
}

// Words of the text between runs of Unicode white space.
std::vector<std::string> unicode_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence; a byte that can't lead one counts as a
    // single character.
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is taken byte by byte, so the loop below never
    // reads past it.
    if (i + len > text.size()) len = 1;
    char32_t c = lead;
    if (len > 1) {
      // The mask keeps the payload bits of the lead byte, and each further byte adds six. For E3
      // 80 80, 0x7F >> 3 is 0x0F, which leaves 3; two shifts make it 0x3000, the ideographic
      // space.
      c = lead & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (is_unicode_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no defined content, so it is emptied before the next word.
      current.clear();
    } else {
      current.append(text.substr(i, len));
    }
    i += len;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Each entry stays one argument, inner spaces included; blank entries are dropped, since an empty
// string would reach the JVM as an argument of its own.
std::vector<std::string> player_jvm_arguments(const LaunchOptions& options) {
  std::vector<std::string> out;
  for (const std::string& a : options.extraJvmArgs) {
    std::string_view t = trim_unicode(a);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// Matches "-XX:+UseSerialGC" but not "-XX:-UseG1GC". HotSpot refuses to start with two collectors
// selected, so a match keeps our preset out.
bool chooses_collector(const std::string& arg) { return arg.starts_with("-XX:+Use") && arg.ends_with("GC"); }

// Looks for the feature's name in the rules of the conditional game arguments, whatever value the
// rule asks for. A version without an argument list has none.
bool supports_quick_play(const VersionJson& version) {
  if (!version.arguments) return false;
  for (const Arg& entry : version.arguments->game) {
    const auto* conditional = std::get_if<Conditional>(&entry.form);
    if (!conditional) continue;
    for (const Rule& rule : conditional->rules) {
      if (rule.features && rule.features->count("is_quick_play_multiplayer")) return true;
    }
  }
  return false;
}

}  // namespace

LaunchHost this_launch_host() { return LaunchHost{this_rule_host(), os::cpu_count()}; }

Placeholders launch_placeholders(const LauncherPaths& paths, const LaunchPlan& plan, const LaunchOptions& options) {
  const std::string token(trim_unicode(options.accessToken));
  // A blank token gives the session "0" and the user type "legacy"; a user type set in the options
  // and not blank wins over both defaults.
  const std::string session = token.empty() ? "0" : token;
  std::string user_type = token.empty() ? "legacy" : "msa";
  if (options.userType) {
    std::string_view given = trim_unicode(*options.userType);
    if (!given.empty()) user_type = std::string(given);
  }
  const std::string assets = path_text(plan.assets_root);
  return Placeholders{
      {"auth_player_name", options.username},
      {"version_name", plan.version_id},
      {"game_directory", path_text(paths.client)},
      {"assets_root", assets},
      {"game_assets", assets},
      {"assets_index_name", plan.asset_index},
      {"auth_uuid", options.uuid},
      {"uuid", options.uuid},
      {"auth_access_token", session},
      {"auth_session", session},
      {"clientid", std::string(trim_unicode(options.clientId))},
      {"auth_xuid", std::string(trim_unicode(options.authXuid))},
      {"user_type", user_type},
      {"user_properties", "{}"},
      {"version_type", plan.version.type.value_or("release")},
      {"natives_directory", path_text(plan.natives_dir)},
      {"library_directory", path_text(paths.libraries)},
      {"launcher_name", std::string(kLauncherName)},
      {"launcher_version", std::string(kLauncherVersion)},
      {"classpath", classpath_text(plan.classpath)},
      {"classpath_separator", ":"},
  };
}

// One pass from left to right: inserted values are not searched again, so a "${" inside a player
// name stays text. Unknown names are kept with their braces. In "a${x}b", open is 1 and close is
// 4, the name is "x", and the search goes on at "b".
std::string expand_placeholders(std::string_view text, const Placeholders& values) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const size_t open = text.find("${");
    if (open == std::string_view::npos) {
      out.append(text);
      return out;
    }
    out.append(text.substr(0, open));
    const size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    const std::string_view name = text.substr(open + 2, close - open - 2);
    if (auto found = values.find(name); found != values.end())
      out += found->second;
    else
      out.append(text.substr(open, close - open + 1));
    text.remove_prefix(close + 1);
  }
}

std::vector<std::string> expand_argument_list(const std::vector<Arg>& entries, const Placeholders& values,
                                              const RuleHost& host) {
  std::vector<std::string> out;
  for (const Arg& entry : entries) {
    if (const auto* plain = std::get_if<std::string>(&entry.form)) {
      out.push_back(expand_placeholders(*plain, values));
      continue;
    }
    const Conditional& conditional = std::get<Conditional>(entry.form);
    // Rules are judged with no feature set; `build_launch_arguments` adds the quick play argument
    // itself.
    if (!evaluate_rules(conditional.rules, FeatureSet{}, host)) continue;
    for (const std::string& text : arg_value_texts(conditional.value)) out.push_back(expand_placeholders(text, values));
  }
  return out;
}

LaunchArgs build_launch_arguments(const LauncherPaths& paths, const LaunchPlan& plan, const LaunchOptions& options,
                                  const LaunchHost& host) {
  const Placeholders values = launch_placeholders(paths, plan, options);
  const std::vector<std::string> player = player_jvm_arguments(options);
  const uint32_t java_major = plan.java.major;
  LaunchArgs args;

  std::vector<std::string> preset;
  // The player's collector comes first. Otherwise ZGC needs all three thresholds: 8 processors,
  // Java 21 and 8192 MB get it, while 4096 MB falls back to G1.
  if (std::any_of(player.begin(), player.end(), chooses_collector)) {
    args.gc_preset = kPresetPlayer;
  } else if (host.cpu_count >= 6 && java_major >= 21 && options.ramMb >= 6144) {
    args.gc_preset = kPresetZgc;
    preset.push_back("-XX:+UseZGC");
    // From Java 23 on, ZGC is generational by default.
    if (java_major < 23) preset.push_back("-XX:+ZGenerational");
    // Three quarters of the heap, so 8192 gives 6144M; multiplied in 64 bits, so a huge setting
    // can't overflow.
    preset.push_back(fmt::format("-XX:SoftMaxHeapSize={}M", static_cast<uint64_t>(options.ramMb / 4) * 3));
  } else {
    args.gc_preset = kPresetG1;
    preset.assign(std::begin(kG1Flags), std::end(kG1Flags));
  }

  const uint32_t heap = std::max(options.ramMb, kMinimumRamMb);
  args.jvm.push_back(fmt::format("-Xmx{}M", heap));
  args.jvm.push_back(fmt::format("-Xms{}M", heap));
  args.jvm.insert(args.jvm.end(), preset.begin(), preset.end());
  args.jvm.insert(args.jvm.end(), std::begin(kFixedJvmFlags), std::end(kFixedJvmFlags));
  // Any mention by the player, also one that turns the option off, keeps ours out.
  if (java_major >= 25 && std::none_of(player.begin(), player.end(), [](const std::string& a) {
        return a.find("CompactObjectHeaders") != std::string::npos;
      })) {
    args.jvm.push_back("-XX:+UseCompactObjectHeaders");
  }
  // After ours on purpose: HotSpot takes the last of a repeated option, so a player's -Xmx
  // overrides the heap set above.
  args.jvm.insert(args.jvm.end(), player.begin(), player.end());

  const auto& arguments = plan.version.arguments;
  // A version with its own JVM list must name the natives directory and the class path in it; the
  // fallback supplies them only when that list is absent or empty.
  if (arguments && !arguments->jvm.empty()) {
    auto expanded = expand_argument_list(arguments->jvm, values, host.rules);
    args.jvm.insert(args.jvm.end(), expanded.begin(), expanded.end());
  } else {
    args.jvm.push_back("-Djava.library.path=" + path_text(plan.natives_dir));
    // Only the macOS JVM knows this option; any other refuses to start with it.
    if (host.rules.os.rule_os_name == "osx") args.jvm.push_back("-XstartOnFirstThread");
    args.jvm.push_back("-cp");
    // Needs no check, as `launch_placeholders` always enters "classpath".
    args.jvm.push_back(values.find("classpath")->second);
  }

  if (arguments && !arguments->game.empty()) {
    args.game = expand_argument_list(arguments->game, values, host.rules);
  } else if (plan.version.minecraft_arguments) {
    // Split first and expanded after, so a game directory with a space in it stays one argument.
    for (const std::string& word : unicode_words(*plan.version.minecraft_arguments)) {
      args.game.push_back(expand_placeholders(word, values));
    }
  }
  if (options.fullscreen && std::find(args.game.begin(), args.game.end(), "--fullscreen") == args.game.end()) {
    args.game.push_back("--fullscreen");
  }
  if (options.autoConnect && options.serverHost) {
    const std::string host_name(trim_unicode(*options.serverHost));
    if (!host_name.empty()) {
      const unsigned port = options.serverPort.value_or(kDefaultServerPort);
      // For host "mc" without a port this gives "--quickPlayMultiplayer mc:25565", otherwise
      // "--server mc --port 25565".
      if (supports_quick_play(plan.version)) {
        args.game.push_back("--quickPlayMultiplayer");
        args.game.push_back(fmt::format("{}:{}", host_name, port));
      } else {
        args.game.insert(args.game.end(), {"--server", host_name, "--port", std::to_string(port)});
      }
    }
  }
  return args;
}

}  // namespace zl::core
