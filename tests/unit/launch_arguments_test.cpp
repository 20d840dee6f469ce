// The game's argument lists, compared whole for a modern and a legacy
// version, and the rules that pick the collector preset and the extras.
#include "core/launch/launch_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zl::core {
namespace {

using Strings = std::vector<std::string>;

// Lists are compared element by element, so order counts here. HotSpot also wants the unlock flag
// ahead of experimental ones such as G1NewSizePercent.
const Strings kG1 = {"-XX:+UseG1GC",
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
                     "-XX:MaxTenuringThreshold=1"};
// Expected in each JVM list whatever preset was picked, directly after the preset's flags.
const Strings kFixed = {"-XX:+AlwaysPreTouch", "-XX:+DisableExplicitGC", "-XX:+PerfDisableSharedMem",
                        "-Dlog4j2.formatMsgNoLookups=true", "-Dfile.encoding=UTF-8"};

// Joins the parts in the order given. An empty part adds nothing, which lets a case say "no flags
// here" with {}.
Strings concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Eight processors are enough for ZGC in the collector cases below, so tests that keep this
// default get G1 because of the Java version and the memory.
LaunchHost linux_host(unsigned cpus = 8) { return {{os::linux_identity(), "6.1.0-18-amd64"}, cpus}; }
LaunchHost mac_host(unsigned cpus = 8) { return {{os::macos_identity(), "14.4.1"}, cpus}; }

LauncherPaths paths() {
  LauncherPaths p;
  p.root = "/data/Zarvo";
  // The blank in this path, like the one in `a b.jar`, shows that a value with spaces stays a
  // single argument with no quoting added.
  p.client = "/data/Zarvo/my client";
  p.libraries = "/data/Zarvo/libraries";
  return p;
}

// Covers plain strings, rules with a single value and rules with a list. The demo argument needs a
// feature that is off and must vanish, whereas the resolution rule asks for its feature to be
// false and so matches, giving `--w 1`. The quick play pair appears only when a server is to be
// joined. In the JVM list one rule picks macOS, and another picks Linux with an architecture
// written in upper case.
VersionJson modern_version() {
  return parse_version_json(R"({
    "id": "1.21.1", "type": "release",
    "arguments": {
      "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
               "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
               "--accessToken", "${auth_access_token}", "--clientId", "${clientid}", "--xuid", "${auth_xuid}",
               "--userType", "${user_type}", "--versionType", "${version_type}",
               {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
               {"rules": [{"action": "allow", "features": {"has_custom_resolution": false}}], "value": ["--w", "1"]},
               {"rules": [{"action": "allow", "features": {"is_quick_play_multiplayer": true}}],
                "value": ["--quickPlayMultiplayer", "${quickPlayMultiplayer}"]}],
      "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
              {"rules": [{"action": "allow", "os": {"name": "linux", "arch": "X86_64"}}], "value": "-Dlinux=yes"},
              "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
              "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"]
    }})")
      .value();
}

// Only `java_major` varies between cases. The version string stays 17.0.15 even for Java 25, so
// the expected flags follow the number and not the string. The default of 17 keeps the G1 preset.
LaunchPlan plan_of(VersionJson version, uint32_t java_major = 17) {
  LaunchPlan plan;
  plan.version = std::move(version);
  plan.version_id = "1.21.1";
  plan.main_class = "net.minecraft.client.main.Main";
  plan.classpath = {"/data/Zarvo/libraries/a b.jar", "/data/Zarvo/versions/1.21.1/1.21.1.jar"};
  plan.natives_dir = "/data/Zarvo/versions/1.21.1/natives";
  plan.assets_root = "/data/Zarvo/assets";
  plan.asset_index = "17";
  plan.java = JavaInstallation{"/usr/bin/java", "17.0.15", java_major, true};
  return plan;
}

// The padding is deliberate: the token, the xuid and the first extra argument must come out
// trimmed, and the blank extra must disappear. Inner quotes and blanks have to survive, as in
// `tok"en`.
LaunchOptions options_of(uint32_t ram_mb = 4096) {
  LaunchOptions o;
  o.username = "Steve";
  o.uuid = "0f1e";
  o.ramMb = ram_mb;
  o.accessToken = "  tok\"en  ";
  o.authXuid = " 42 ";
  o.extraJvmArgs = {"  -Dzarvo.backend=https://b.example  ", "   ", "-Dzarvo.note=a \"quoted\" value"};
  return o;
}

// The jars in plan order, joined with the ':' that both Linux and macOS use.
const std::string kClasspath = "/data/Zarvo/libraries/a b.jar:/data/Zarvo/versions/1.21.1/1.21.1.jar";

TEST(LaunchArgumentsTest, ModernVersionOnLinuxAndMacos) {
  const Strings player = {"-Dzarvo.backend=https://b.example", "-Dzarvo.note=a \"quoted\" value"};
  // An empty value is still passed as its own element: dropping it after `--clientId` would make
  // the game take `--xuid` as the client id. The user type is `msa` because a token is present.
  const Strings game = {"--username",    "Steve",
                        "--version",     "1.21.1",
                        "--gameDir",     "/data/Zarvo/my client",
                        "--assetsDir",   "/data/Zarvo/assets",
                        "--assetIndex",  "17",
                        "--uuid",        "0f1e",
                        "--accessToken", "tok\"en",
                        "--clientId",    "",
                        "--xuid",        "42",
                        "--userType",    "msa",
                        "--versionType", "release",
                        "--w",           "1"};
  const Strings tail = {"-Djava.library.path=/data/Zarvo/versions/1.21.1/natives", "-Dminecraft.launcher.brand=Zarvo",
                        "-Dminecraft.launcher.version=1.0.0", "-cp", kClasspath};

  const LaunchArgs on_linux = build_launch_arguments(paths(), plan_of(modern_version()), options_of(), linux_host());
  // This fixes the order of the blocks: heap, collector preset, fixed flags, the player's
  // arguments, then the version's own list with its main rules applied.
  EXPECT_EQ(on_linux.jvm, concat({{"-Xmx4096M", "-Xms4096M"}, kG1, kFixed, player, {"-Dlinux=yes"}, tail}));
  EXPECT_EQ(on_linux.game, game);
  EXPECT_EQ(on_linux.gc_preset, kPresetG1);

  const LaunchArgs on_mac = build_launch_arguments(paths(), plan_of(modern_version()), options_of(), mac_host());
  // Same plan and options as on Linux, so the only difference comes from the os rules.
  EXPECT_EQ(on_mac.jvm, concat({{"-Xmx4096M", "-Xms4096M"}, kG1, kFixed, player, {"-XstartOnFirstThread"}, tail}));
  EXPECT_EQ(on_mac.game, game);
}

TEST(LaunchArgumentsTest, LegacyVersionAndEmptyListsFallBack) {
  VersionJson legacy = parse_version_json(R"({"id":"1.7.10","minecraftArguments":
    "--username ${auth_player_name}\u3000--session ${auth_session}  --userProperties ${user_properties} --x ${nope} --y ${} --z ${open"})")
                           .value();
  // 512 MB is below the floor, so both heap flags are expected at 1024M.
  LaunchOptions options = options_of(512);
  // A token of blanks counts as none: `${auth_session}` becomes "0" and the user type becomes
  // `legacy`.
  options.accessToken = "   ";
  options.extraJvmArgs.clear();
  const Strings game = {"--username", "Steve", "--session", "0",     "--userProperties", "{}", "--x", "${nope}",
                        "--y",        "${}",   "--z",       "${open"};
  // Used when the version brings no JVM list of its own. It has no launcher brand or version,
  // unlike the modern list.
  const Strings legacy_jvm = {"-Djava.library.path=/data/Zarvo/versions/1.21.1/natives", "-cp", kClasspath};

  LaunchArgs linux_args = build_launch_arguments(paths(), plan_of(legacy), options, linux_host());
  EXPECT_EQ(linux_args.jvm, concat({{"-Xmx1024M", "-Xms1024M"}, kG1, kFixed, legacy_jvm}));
  EXPECT_EQ(linux_args.game, game);
  LaunchArgs mac_args = build_launch_arguments(paths(), plan_of(legacy), options, mac_host());
  // macOS gets its thread flag inside the legacy block, between the library path and `-cp`, not at
  // either end.
  EXPECT_EQ(
      mac_args.jvm,
      concat({{"-Xmx1024M", "-Xms1024M"}, kG1, kFixed, {legacy_jvm[0], "-XstartOnFirstThread", "-cp", kClasspath}}));

  // `arguments` with an empty jvm list: the legacy JVM block, the game list still from `arguments`;
  // an empty game list: the legacy text.
  legacy.arguments = Arguments{{Arg{std::string("--only")}}, {}};
  EXPECT_EQ(build_launch_arguments(paths(), plan_of(legacy), options, linux_host()).game, Strings{"--only"});
  // The two lists fall back separately: the game arguments come from the text again, while the JVM
  // arguments are the given list. Its placeholder is expanded too, to `legacy`, as the token is
  // still blank.
  legacy.arguments = Arguments{{}, {Arg{std::string("-Dj=${user_type}")}}};
  LaunchArgs mixed = build_launch_arguments(paths(), plan_of(legacy), options, linux_host());
  EXPECT_EQ(mixed.game, game);
  EXPECT_EQ(mixed.jvm.back(), "-Dj=legacy");
}

// Rows sit on both sides of the limits: 6 processors and 6144 MB get ZGC, while 5 processors or
// 6143 MB get G1, as does Java 17 where 21 passes. Zero processors counts as too few.
TEST(LaunchArgumentsTest, CollectorPresetByProcessorsJavaAndMemory) {
  struct Case {
    unsigned cpus;
    uint32_t java;
    uint32_t ram;
    Strings extra;
    std::string_view label;
    Strings preset;  // the flags between -Xms and the fixed flags
    // Independent of the preset: the last row has the player's own collector and still expects the
    // flag, since it runs on Java 25.
    bool compact_headers;
  };
  // The soft maximum is three quarters of the heap, rounded down: 6144 gives 4608, and 8193 gives
  // 6144.75, so 6144. `ZGenerational` is passed for Java 21 and 22 but not from 23 on. An extra
  // that names a collector, even padded with blanks, leaves the preset empty, while string
  // deduplication does not count as a choice of collector. Switching compact headers off by hand
  // keeps the launcher from adding them.
  const std::vector<Case> cases = {
      {8, 21, 8192, {}, kPresetZgc, {"-XX:+UseZGC", "-XX:+ZGenerational", "-XX:SoftMaxHeapSize=6144M"}, false},
      {8, 22, 6144, {}, kPresetZgc, {"-XX:+UseZGC", "-XX:+ZGenerational", "-XX:SoftMaxHeapSize=4608M"}, false},
      {6, 23, 8193, {}, kPresetZgc, {"-XX:+UseZGC", "-XX:SoftMaxHeapSize=6144M"}, false},
      {8, 25, 8192, {}, kPresetZgc, {"-XX:+UseZGC", "-XX:SoftMaxHeapSize=6144M"}, true},
      {8, 25, 8192, {"-XX:-UseCompactObjectHeaders"}, kPresetZgc, {"-XX:+UseZGC", "-XX:SoftMaxHeapSize=6144M"}, false},
      {8, 21, 6143, {}, kPresetG1, kG1, false},
      {5, 21, 8192, {}, kPresetG1, kG1, false},
      {0, 21, 8192, {}, kPresetG1, kG1, false},
      {8, 17, 8192, {}, kPresetG1, kG1, false},
      {8, 17, 8192, {"-XX:+UseStringDeduplication"}, kPresetG1, kG1, false},
      {8, 21, 8192, {" -XX:+UseShenandoahGC "}, kPresetPlayer, {}, false},
      {2, 25, 2048, {"-XX:+UseZGC"}, kPresetPlayer, {}, true},
  };
  for (const Case& c : cases) {
    LaunchOptions options = options_of(c.ram);
    options.extraJvmArgs = c.extra;
    // An empty version has no arguments, so the JVM list ends with the legacy block and the rows
    // differ only in flags the launcher picks.
    VersionJson bare;
    const LaunchArgs args = build_launch_arguments(paths(), plan_of(bare, c.java), options, linux_host(c.cpus));
    Strings player;
    // Trims by hand what the launcher must trim. For the Shenandoah row the first non-blank is at
    // 1 and the last at 20, giving 20 characters. Extras in the table must not be blank, or substr
    // would be given npos and throw.
    for (const std::string& e : c.extra)
      player.push_back(e.substr(e.find_first_not_of(' '), e.find_last_not_of(' ') - e.find_first_not_of(' ') + 1));
    const std::string heap = std::to_string(std::max<uint32_t>(c.ram, 1024));
    // The compact headers flag goes before the player's arguments, so a later flag of the player's
    // can still override it.
    const Strings expected = concat({{"-Xmx" + heap + "M", "-Xms" + heap + "M"},
                                     c.preset,
                                     kFixed,
                                     c.compact_headers ? Strings{"-XX:+UseCompactObjectHeaders"} : Strings{},
                                     player,
                                     {"-Djava.library.path=/data/Zarvo/versions/1.21.1/natives", "-cp", kClasspath}});
    EXPECT_EQ(args.jvm, expected) << c.cpus << " " << c.java << " " << c.ram;
    EXPECT_EQ(args.gc_preset, c.label) << c.cpus << " " << c.java << " " << c.ram;
  }
}

TEST(LaunchArgumentsTest, FullScreenAndJoiningAServer) {
  struct Case {
    bool quick_play_version;
    bool fullscreen;
    bool auto_connect;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    Strings ending;
  };
  // Versions with a quick play rule take one `host:port` value, others take `--server` and
  // `--port`. The host is trimmed, a missing port becomes 25565, and a blank host or `autoConnect`
  // off adds nothing even with a port set. `--fullscreen` comes before the server.
  const std::vector<Case> cases = {
      {true, false, true, " play.example ", std::nullopt, {"--quickPlayMultiplayer", "play.example:25565"}},
      {false, false, true, "play.example", std::nullopt, {"--server", "play.example", "--port", "25565"}},
      {false, true, true, "10.0.0.2", 25570, {"--fullscreen", "--server", "10.0.0.2", "--port", "25570"}},
      {false, false, true, "   ", 25570, {}},
      {false, false, false, "play.example", 25570, {}},
      {false, true, false, std::nullopt, std::nullopt, {"--fullscreen"}},
  };
  for (const Case& c : cases) {
    VersionJson version;
    version.minecraft_arguments = "--username ${auth_player_name}";
    if (c.quick_play_version) version = modern_version();
    LaunchOptions options = options_of();
    options.fullscreen = c.fullscreen;
    options.autoConnect = c.auto_connect;
    options.serverHost = c.host;
    options.serverPort = c.port;
    const Strings game = build_launch_arguments(paths(), plan_of(version), options, linux_host()).game;
    // The same version built with plain options serves as the baseline, so each row only has to
    // list what is appended. This works for quick play as well, because its rule is the last entry
    // of the modern game list.
    const Strings base = build_launch_arguments(paths(), plan_of(version), options_of(), linux_host()).game;
    EXPECT_EQ(game, concat({base, c.ending})) << c.host.value_or("-");
  }

  // A version that passes --fullscreen itself gets it once.
  VersionJson version;
  // The flag keeps the place the version gave it instead of being moved to the end.
  version.minecraft_arguments = "--fullscreen --demo";
  LaunchOptions options = options_of();
  options.fullscreen = true;
  EXPECT_EQ(build_launch_arguments(paths(), plan_of(version), options, linux_host()).game,
            (Strings{"--fullscreen", "--demo"}));
}

TEST(LaunchArgumentsTest, PlaceholdersAreOnePassAndUserTypeFollowsTheToken) {
  // The value of `a` looks like a placeholder itself, which shows whether results are scanned
  // again. The empty name is a key here, so `${}` is replaced, whereas in the legacy test it has
  // no value and stays.
  const Placeholders values = {{"a", "${b}"}, {"b", "B"}, {"", "empty"}};
  struct Case {
    const char* text;
    const char* expected;
  };
  // `${a}${b}` gives `${b}B`: the inserted `${b}` is left alone and only the original one is
  // replaced. A name ends at the first '}', so in `${b}}` the second brace is kept. An opening
  // without an end is copied as it stands.
  const std::vector<Case> cases = {
      {"${a}${b}", "${b}B"}, {"x${unknown}y", "x${unknown}y"}, {"${", "${"}, {"a${b", "a${b"},
      {"${}", "empty"},      {"$b {b} ${b}}", "$b {b} B}"},    {"", ""},     {"}${b}${", "}B${"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_placeholders(c.text, values), c.expected) << c.text;

  LaunchOptions options = options_of();
  // Counts the names on offer, so adding or removing a placeholder has to be matched here.
  EXPECT_EQ(launch_placeholders(paths(), plan_of({}), options).size(), 21u);
  options.accessToken = "";
  auto map = launch_placeholders(paths(), plan_of({}), options);
  EXPECT_EQ(map["auth_access_token"], "0");
  EXPECT_EQ(map["auth_session"], "0");
  EXPECT_EQ(map["user_type"], "legacy");
  // The token is still empty here, so `mojang` shows that an explicit type is trimmed and wins
  // over the one derived from the token.
  options.userType = "  mojang ";
  EXPECT_EQ(launch_placeholders(paths(), plan_of({}), options)["user_type"], "mojang");
  // A blank type counts as not given, and the token decides again.
  options.userType = "  ";
  options.accessToken = "t";
  EXPECT_EQ(launch_placeholders(paths(), plan_of({}), options)["user_type"], "msa");
}

}  // namespace
}  // namespace zl::core
