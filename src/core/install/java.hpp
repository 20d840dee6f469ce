// The Java runtimes on this machine: each candidate `java` is run once to ask
// what it is, the answers are ordered, and one is picked for a launch.
// Nothing here writes, logs or reports progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/record.hpp"
#include "platform/child_process.hpp"
#include "platform/java_places.hpp"

namespace zl {
struct AppState;
}

namespace zl::core {

// One runtime that answered a probe.
struct JavaInstallation {
  std::string path;     // the executable as it was found (not its canonical form)
  std::string version;  // as the runtime reported it: "17.0.9", "1.8.0_392"
  std::uint32_t major = 0;
  bool is64Bit = false;
};

constexpr auto describe_json(json::Tag<JavaInstallation>) {
  using namespace json;
  return record<JavaInstallation>("struct JavaInstallation", required("path", &JavaInstallation::path),
                                  required("version", &JavaInstallation::version),
                                  required("major", &JavaInstallation::major),
                                  required("is64Bit", &JavaInstallation::is64Bit));
}

inline bool operator==(const JavaInstallation& a, const JavaInstallation& b) {
  return a.path == b.path && a.version == b.version && a.major == b.major && a.is64Bit == b.is64Bit;
}

// A runtime that does not answer within the limit is killed and dropped, so a
// hanging candidate cannot hold up detection (and with it a launch).
inline const platform::CaptureLimits kJavaProbeLimits{std::chrono::seconds(10), std::size_t{1} << 20};
// The probes' limits, run in the environment of the programs `state`'s launcher starts.
platform::CaptureLimits java_probe_limits(const AppState& state);

// Candidates kept for probing in one detection, and probes running at a time.
inline constexpr std::size_t kMaxJavaCandidates = 64;
inline constexpr std::size_t kParallelJavaProbes = 6;
inline constexpr int kJavaScanDepth = 3;

inline constexpr const char* kConfiguredJavaFailed = "The Java runtime configured in Settings could not be started: {}";
inline constexpr const char* kNoJavaFound =
    "No Java runtime was found. Install Java 17 or newer (Eclipse Temurin is a good choice), then press PLAY again.";

// --- Reading a runtime's answer ----------------------------------------------

// The value of the first line "key = value" (blanks allowed around "=", the
// value not empty); "java.version.date = …" is not the key "java.version".
std::optional<std::string> read_java_property(std::string_view output, std::string_view key);

// The version the runtime reported: its "java.version" property, else the
// text in double quotes after `version ` in the banner line.
std::optional<std::string> java_version_text(std::string_view output);

// 17.0.2 → 17, 21-ea → 21, 25+36 → 25, and the old numbering 1.8.0_392 → 8;
// nothing for 1 or ea-17.
std::optional<std::uint32_t> java_major_version(std::string_view version);

// Whether the answer is a 64-bit build: the "sun.arch.data.model" property
// when given, else a "64-Bit" banner.
bool java_is_64_bit(std::string_view output);

// The installation an answer describes, or nothing when it names no usable version.
std::optional<JavaInstallation> installation_from_output(const std::string& path, std::string_view output);

// --- Running a runtime -------------------------------------------------------

// Standard error, a line feed, then standard output of one run, each decoded
// as UTF-8 with invalid sequences replaced; nothing when the executable
// cannot be started or did not end within the limit.
std::optional<std::string> capture_java_output(const std::filesystem::path& executable,
                                               const std::vector<std::string>& args,
                                               const platform::CaptureLimits& limits = kJavaProbeLimits);

// Identifies one executable: run with "-XshowSettings:properties -version",
// and with "-version" alone when that answer lacks "java.version". Nothing
// when the path is not a regular file or the answer names no usable version.
std::optional<JavaInstallation> probe_java(const std::filesystem::path& executable,
                                           const platform::CaptureLimits& limits = kJavaProbeLimits);

// --- Finding candidates ------------------------------------------------------

// Each absolute PATH entry joined with "java", when that is a regular file,
// in PATH order. Empty and relative entries are skipped: they would run a
// `java` from whatever the launcher's working folder happens to be.
std::vector<std::filesystem::path> path_java_candidates(std::string_view path_value);

// Appends folder/bin/java and folder/Contents/Home/bin/java when they are
// regular files, then searches the subfolders (not links to folders) `depth`
// levels deep; stops once `found` holds 64 paths.
void search_java_homes(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& found);

// The runtimes under the scan roots, three levels deep, at most 64.
std::vector<std::filesystem::path> scan_jvm_folders(const std::vector<std::filesystem::path>& roots);

// The executables detection will probe, in candidate order: the extra path,
// JAVA_HOME's bin/java, PATH, then the folder scan; regular files only, each
// runtime once (by canonical path, kept in the form found), at most 64.
std::vector<std::filesystem::path> collect_java_candidates(const std::optional<std::string>& extra,
                                                           const platform::JavaSearchPlaces& places);

// --- The list and the choice -------------------------------------------------

// Major version descending, 64-bit first, then path in byte order.
void sort_java_installations(std::vector<JavaInstallation>& list);

// Probes the candidates (6 at a time) and returns those that answered, sorted.
// Never fails; an empty list is a valid answer.
std::vector<JavaInstallation> detect_java_installations(const std::optional<std::string>& extra,
                                                        const platform::JavaSearchPlaces& places,
                                                        const platform::CaptureLimits& limits = kJavaProbeLimits);

// The runtime for a launch that needs `required` (8 when not given) from a
// detection list: the lowest suitable major, preferring a 64-bit build; when
// none is suitable, the best there is. Nothing only for an empty list.
std::optional<JavaInstallation> pick_java(const std::vector<JavaInstallation>& list,
                                          std::optional<std::uint32_t> required);

// A configured path (not blank) is probed and used whatever its major, or
// fails with kConfiguredJavaFailed; otherwise detection and pick_java, or
// kNoJavaFound for an empty list.
Result<JavaInstallation> choose_java(std::optional<std::uint32_t> required,
                                     const std::optional<std::string>& configured,
                                     const platform::JavaSearchPlaces& places,
                                     const platform::CaptureLimits& limits = kJavaProbeLimits);

}  // namespace zl::core
