/*
 * Finds Java executables, runs them to learn their version and bitness, and chooses one for a
 * launch. In choose_java a configured path goes straight to probe_java; otherwise
 * detect_java_installations collects candidates, probes them in parallel and sorts the answers for
 * pick_java. The text helpers turn a runtime's output into a JavaInstallation, and an empty
 * optional from them drops that candidate without failing the whole detection. No state is kept
 * between calls.
 */
#include "core/install/java.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/tasks.hpp"
#include "state.hpp"
#include "text.hpp"

namespace zl::core {

namespace fs = std::filesystem;

namespace {

// Links are followed: a java reached through a link counts as the file it names.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  // The overload with an error code does not throw for a missing or unreadable path; the answer is
  // then false.
  return fs::is_regular_file(p, ec);
}

// A non-empty run of decimal digits that fits in 32 bits.
std::optional<std::uint32_t> decimal_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops quietly at the first other character, so the end is compared too: "17x" is
  // refused here, and 4294967296 is refused through the error code.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view before_any(std::string_view text, std::string_view stops) {
  const size_t cut = text.find_first_of(stops);
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

// Decoding replaces invalid sequences, so a text that comes back unchanged was valid.
bool is_valid_utf8(const std::string& text) { return utf8_lossy(text) == text; }

// What the runtime said, in the order it is read: standard error first.
std::string combined_output(const platform::CapturedRun& run) {
  // The line feed keeps an unfinished last line of standard error apart from the first line of
  // standard output. The order matters to read_java_property, which returns the first match.
  return utf8_lossy(run.err) + "\n" + utf8_lossy(run.out);
}

}  // namespace

std::optional<std::string> read_java_property(std::string_view output, std::string_view key) {
  size_t start = 0;
  // The last line needs no line feed: its end is the size of the output, which puts start one past
  // it and ends the loop. Empty output is read as one empty line.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = trim_unicode(output.substr(start, end - start));
    start = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    std::string_view rest = line.substr(key.size());
    rest = trim_unicode(rest);  // the line's end is already trimmed
    if (rest.empty() || rest.front() != '=') continue;
    const std::string_view value = trim_unicode(rest.substr(1));
    // A key with a blank value does not end the search; a later line with the same key can still
    // answer.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> java_version_text(std::string_view output) {
  if (auto property = read_java_property(output, "java.version")) return property;
  constexpr std::string_view kBanner = "version \"";
  // The whole output is searched, not line by line: from openjdk version "17.0.9" the text between
  // the quotes, 17.0.9, is taken. A missing closing quote gives nothing.
  const size_t at = output.find(kBanner);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t from = at + kBanner.size();
  const size_t close = output.find('"', from);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view version = trim_unicode(output.substr(from, close - from));
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

std::optional<std::uint32_t> java_major_version(std::string_view version) {
  const auto first = decimal_u32(before_any(version, ".-_+"));
  if (!first) return std::nullopt;
  // Any first number other than 1 is the major version itself, so 17.0.2 ends here with 17.
  if (*first != 1) return first;
  // The old numbering: 1.8.0_392 is Java 8.
  const size_t dot = version.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view second = version.substr(dot + 1);
  // From 1.8.0_392 the remainder is 8.0_392 and this cut leaves 8. In 1.9-ea there is no second
  // dot, so the cut below at the dash leaves 9.
  second = before_any(second, ".");
  return decimal_u32(before_any(second, "-_+"));
}

bool java_is_64_bit(std::string_view output) {
  // The property decides alone when present: a value of 32 gives false even if the banner text
  // contains "64-Bit".
  if (auto model = read_java_property(output, "sun.arch.data.model")) return *model == "64";
  return output.find("64-Bit") != std::string_view::npos;
}

std::optional<JavaInstallation> installation_from_output(const std::string& path, std::string_view output) {
  auto version = java_version_text(output);
  if (!version) return std::nullopt;
  const auto major = java_major_version(*version);
  if (!major) return std::nullopt;
  return JavaInstallation{utf8_lossy(path), std::move(*version), *major, java_is_64_bit(output)};
}

platform::CaptureLimits java_probe_limits(const AppState& state) {
  // A copy is changed, so the shared default limits stay as they are for callers that pass none.
  platform::CaptureLimits limits = kJavaProbeLimits;
  limits.environment = state.child_environment;
  return limits;
}

std::optional<std::string> capture_java_output(const fs::path& executable, const std::vector<std::string>& args,
                                               const platform::CaptureLimits& limits) {
  auto run = platform::run_captured(executable, args, limits);
  // The exit code is not looked at here; what the runtime printed decides whether it is usable.
  if (!run.ok() || run->timed_out) return std::nullopt;
  return combined_output(*run);
}

std::optional<JavaInstallation> probe_java(const fs::path& executable, const platform::CaptureLimits& limits) {
  // Folders and missing paths are dropped before a process is started for them.
  if (!is_regular(executable)) return std::nullopt;
  auto run = platform::run_captured(executable, {"-XshowSettings:properties", "-version"}, limits);
  // A runtime that hung once is not given a second chance to hang.
  if (run.ok() && run->timed_out) return std::nullopt;
  std::optional<std::string> output;
  if (run.ok()) {
    std::string text = combined_output(*run);
    if (text.find("java.version") != std::string::npos) output = std::move(text);
  }
  // Reached when the first run could not be started or its answer lacked the property. The plain
  // form prints the banner that java_version_text falls back to.
  if (!output) output = capture_java_output(executable, {"-version"}, limits);
  if (!output) return std::nullopt;
  return installation_from_output(executable.string(), *output);
}

std::vector<fs::path> path_java_candidates(std::string_view path_value) {
  std::vector<fs::path> found;
  size_t start = 0;
  while (start <= path_value.size()) {
    size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    // An entry is what lies between colons: "/usr/bin::bin" gives /usr/bin, an empty entry and the
    // relative "bin", and the last two are skipped below.
    const fs::path entry(std::string(path_value.substr(start, end - start)));
    start = end + 1;
    if (entry.empty() || !entry.is_absolute()) continue;
    fs::path java = entry / "java";
    if (is_regular(java)) found.push_back(std::move(java));
  }
  return found;
}

void search_java_homes(const fs::path& folder, int depth, std::vector<fs::path>& found) {
  // The count covers the whole list, including what earlier roots added, so a full list stops the
  // recursion in every folder still to come.
  if (found.size() >= kMaxJavaCandidates) return;
  // The first form is the usual layout of a Java home, the second that of a macOS bundle.
  for (fs::path java : {folder / "bin" / "java", folder / "Contents" / "Home" / "bin" / "java"}) {
    if (is_regular(java)) found.push_back(std::move(java));
  }
  // The folder itself is tested even at depth 0. Starting with depth 3, a root is tested together
  // with folders down to root/a/b/c, but not below.
  if (depth <= 0) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be listed adds nothing and does not stop the search of its
  // siblings.
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code type_ec;
    // Links are not entered, even those that point at a folder.
    if (!it->is_directory(type_ec) || type_ec || it->is_symlink(type_ec) || type_ec) continue;
    search_java_homes(it->path(), depth - 1, found);
  }
}

std::vector<fs::path> scan_jvm_folders(const std::vector<fs::path>& roots) {
  std::vector<fs::path> found;
  for (const fs::path& root : roots) {
    if (found.size() >= kMaxJavaCandidates) break;
    search_java_homes(root, kJavaScanDepth, found);
  }
  return found;
}

std::vector<fs::path> collect_java_candidates(const std::optional<std::string>& extra,
                                              const platform::JavaSearchPlaces& places) {
  // The order of the sources matters beyond ranking: when two paths lead to the same runtime, the
  // earlier one is kept below.
  std::vector<fs::path> candidates;
  if (auto trimmed = trimmed_nonempty(extra); trimmed && trimmed->find('\0') == std::string::npos) {
    candidates.emplace_back(*trimmed);
  }
  if (places.java_home && is_valid_utf8(*places.java_home)) {
    if (auto home = trimmed_nonempty(std::string_view(*places.java_home)))
      candidates.push_back(fs::path(*home) / "bin" / "java");
  }
  if (places.path) {
    for (fs::path& p : path_java_candidates(*places.path)) candidates.push_back(std::move(p));
  }
  for (fs::path& p : scan_jvm_folders(places.scan_roots)) candidates.push_back(std::move(p));

  std::vector<fs::path> kept;
  std::set<fs::path> seen;
  for (fs::path& candidate : candidates) {
    // The limit counts kept paths, so missing files and duplicates among the candidates do not use
    // up places.
    if (kept.size() >= kMaxJavaCandidates) break;
    if (!is_regular(candidate)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    // A path that cannot be resolved is compared in the form it was found.
    if (ec) canonical = candidate;
    // If /usr/bin/java from PATH links to a java that the folder scan also found, both share one
    // canonical path and the PATH form stays.
    if (!seen.insert(canonical).second) continue;
    kept.push_back(std::move(candidate));
  }
  return kept;
}

void sort_java_installations(std::vector<JavaInstallation>& list) {
  std::stable_sort(list.begin(), list.end(), [](const JavaInstallation& a, const JavaInstallation& b) {
    if (a.major != b.major) return a.major > b.major;
    if (a.is64Bit != b.is64Bit) return a.is64Bit;
    // The path as last key gives entries with equal major and bitness a fixed order, whatever
    // order they were found in.
    return a.path < b.path;
  });
}

std::vector<JavaInstallation> detect_java_installations(const std::optional<std::string>& extra,
                                                        const platform::JavaSearchPlaces& places,
                                                        const platform::CaptureLimits& limits) {
  const std::vector<fs::path> candidates = collect_java_candidates(extra, places);
  // One slot per candidate, sized before the jobs start: each job writes to its own index, so no
  // lock is needed as long as the vector is not resized meanwhile.
  std::vector<std::optional<JavaInstallation>> probed(candidates.size());
  (void)tasks::for_each_collect(candidates.size(), kParallelJavaProbes, [&](size_t i) -> Status {
    probed[i] = probe_java(candidates[i], limits);
    return {};
  });
  std::vector<JavaInstallation> list;
  for (auto& installation : probed) {
    if (installation) list.push_back(std::move(*installation));
  }
  sort_java_installations(list);
  return list;
}

std::optional<JavaInstallation> pick_java(const std::vector<JavaInstallation>& list,
                                          std::optional<std::uint32_t> required) {
  const std::uint32_t needed = required.value_or(8);
  std::vector<JavaInstallation> suitable;
  // The input list stays untouched because the fallback below still needs its original order.
  std::copy_if(list.begin(), list.end(), std::back_inserter(suitable),
               [&](const JavaInstallation& j) { return j.major >= needed; });
  if (!suitable.empty()) {
    std::stable_sort(suitable.begin(), suitable.end(), [](const JavaInstallation& a, const JavaInstallation& b) {
      if (a.major != b.major) return a.major < b.major;
      return a.is64Bit && !b.is64Bit;
    });
    // A 64-bit runtime wins over a closer 32-bit one: with 17 needed, a 32-bit 17 and a 64-bit 21,
    // the 21 is returned. The ascending sort makes the first hit the lowest 64-bit major.
    for (const JavaInstallation& j : suitable) {
      if (j.is64Bit) return j;
    }
    return suitable.front();
  }
  // Nothing new enough: the launch goes ahead with the best there is; among
  // equals the last in the list.
  const JavaInstallation* best = nullptr;
  for (const JavaInstallation& j : list) {
    // The pair compares the major first, so a 32-bit 11 beats a 64-bit 8; bitness counts only
    // between equal majors.
    if (!best || std::pair(j.major, j.is64Bit) >= std::pair(best->major, best->is64Bit)) best = &j;
  }
  if (!best) return std::nullopt;
  return *best;
}

Result<JavaInstallation> choose_java(std::optional<std::uint32_t> required,
                                     const std::optional<std::string>& configured,
                                     const platform::JavaSearchPlaces& places, const platform::CaptureLimits& limits) {
  // A blank setting counts as not set and leads to detection.
  if (auto path = trimmed_nonempty(configured)) {
    // The system would end the path at the NUL and start whatever is named there.
    if (path->find('\0') != std::string::npos) {
      return LauncherError::message(fmt::format(kConfiguredJavaFailed, quoted_escaped(*path)));
    }
    if (auto installation = probe_java(*path, limits)) return std::move(*installation);
    // A configured runtime that fails its probe ends the choice; detection is not tried in its
    // place, so the failed setting is reported to the caller.
    return LauncherError::message(fmt::format(kConfiguredJavaFailed, *path));
  }
  auto chosen = pick_java(detect_java_installations(std::nullopt, places, limits), required);
  if (!chosen) return LauncherError::message(kNoJavaFound);
  return std::move(*chosen);
}

}  // namespace zl::core
