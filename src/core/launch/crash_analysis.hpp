// Explains a game that ended without being asked to: one message for the
// player (out of memory, or the exit and the mods that look guilty) and a
// crash log "crash-{}.log" in the logs folder with the evidence: the key
// lines, the head of the game's own crash report and its last output.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/launch/game_output.hpp"

namespace zl::core {

inline constexpr size_t kReportHeadLines = 160;
inline constexpr size_t kMaxSuspectsNamed = 5;
inline constexpr size_t kMaxKeyLines = 14;
inline constexpr size_t kKeyLineScalars = 400;
// Only the beginning of a crash report is read; a report may be any size.
inline constexpr std::uint64_t kReportReadCap = 1 << 20;

struct CrashInputs {
  std::filesystem::path logs;
  std::filesystem::path client;
  std::chrono::system_clock::time_point game_start;
  std::vector<std::string> output;  // the newest output lines, oldest first
  bool exited = false;              // ended on its own (not by a signal)
  int exit_status = 0;
  SecretMask mask;  // applied to the report before it is copied
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// The message of the "error" state; never fails (a failure only shortens what is found).
std::string analyze_crash(const CrashInputs& inputs);

// The newest "*.txt" in `folder` modified at or after `since`; of equal
// times the one listed later.
std::optional<std::filesystem::path> newest_crash_report(const std::filesystem::path& folder,
                                                         std::chrono::system_clock::time_point since);

// "Display Name (modid) …" as name and id; nothing unless both are there and the id has no blank.
std::optional<std::pair<std::string, std::string>> parse_mod_entry(std::string_view text);

struct Suspect {
  std::string key;  // the mod id in lower case
  std::string display;
};

// Adds a mod: ignored ids and ids with other than letters, digits, "-" and
// "_" are not; a known one keeps its place and takes the longer display.
void add_suspect(std::vector<Suspect>& suspects, std::string_view id, std::string display);

// "java.lang.IllegalStateException: …", "org.lwjgl.LWJGLError": a dotted
// name ending in Exception or Error before the first ":".
bool is_exception_line(std::string_view line);

}  // namespace zl::core
