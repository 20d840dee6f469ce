/*
 * Builds the player's message and the crash log from the game's last output and, when one can be
 * found, its own crash report. analyze_crash picks the report, reads its head, and passes both
 * texts through the line scanners, which funnel every mod they find into add_suspect. That shared
 * list is free of duplicates and keeps the order of discovery, so the order of the scans decides
 * who is named first. Key lines are gathered separately, under their own limit. A missing or
 * unreadable report only leaves its parts out.
 */
#include "core/launch/crash_analysis.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/launch/log_target.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "text.hpp"

namespace zl::core {

namespace fs = std::filesystem;

namespace {


// Matched as case-sensitive substrings, anywhere in an output line; a line that holds one becomes
// a key line while there is room.
constexpr std::array<std::string_view, 10> kMarkers = {
    "Mixin apply for mod",
    "failed injection check",
    "Critical injection failure",
    "Incompatible mod",
    "Mod resolution failed",
    "#@!@# Game crashed",
    "Caused by: ",
    "Exception in thread",
    "Encountered an unexpected exception",
    "Failed to start the minecraft server",
};
// Must stay in lower case, because add_suspect compares them with the lowered id.
constexpr std::array<std::string_view, 4> kIgnoredIds = {"minecraft", "java", "fabricloader", "mixinextras"};

constexpr const char* kOutOfMemoryText =
    "Игра вылетела из-за нехватки памяти. Откройте «Настройки» и увеличьте объём выделенной оперативной памяти, "
    "затем запустите снова.";
constexpr const char* kOneSuspectText =
    " Похоже, сбой вызвал мод {}. Если он из вашей сборки, отключите его в «Сборках».";
constexpr const char* kSuspectsText =
    " Похоже, сбой вызвали моды: {}. Если они из вашей сборки, отключите их в «Сборках».";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Drops one "\r" before each "\n" and adds no empty line for a final "\n", but keeps blank lines
// between: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Searching for "od '" accepts both "Mod '" and "mod '" without lowering the line.
bool mod_line_shape(std::string_view trimmed) { return trimmed.starts_with("- ") && contains(trimmed, "od '"); }

// The report the output names ("Crash report saved to: …"), newest mention first.
std::optional<fs::path> named_report(const std::vector<std::string>& output, const fs::path& client) {
  constexpr std::string_view kSavedTo = "Crash report saved to:";
  for (auto it = output.rbegin(); it != output.rend(); ++it) {
    const size_t at = it->find(kSavedTo);
    if (at == std::string::npos) continue;
    std::string rest = it->substr(at + kSavedTo.size());
    // The game may put its "#@!@#" marker between the label and the path; each one, five
    // characters long, is cut out so that it does not become part of the path.
    for (size_t m = rest.find("#@!@#"); m != std::string::npos; m = rest.find("#@!@#")) rest.erase(m, 5);
    const std::string candidate(trim_unicode(rest));
    // A mention with no path after it is passed over in favour of an older one.
    if (candidate.empty()) continue;
    // The game prints paths relative to its own working folder, the client folder.
    fs::path path(candidate);
    return path.is_absolute() ? path : client / path;
  }
  return std::nullopt;
}

// Reads the "Suspected Mod" section: an entry may stand on the heading's own line, and further
// ones on the indented lines below it.
void suspects_from_report_section(const std::vector<std::string>& head, std::vector<Suspect>& suspects) {
  bool in_section = false;
  for (const std::string& line : head) {
    const std::string_view t = trim_unicode(line);
    // True means the text reads as an entry, even if add_suspect then declines the mod; an ignored
    // id therefore does not end the section.
    auto add_entry = [&](std::string_view text) {
      if (auto entry = parse_mod_entry(text)) {
        add_suspect(suspects, entry->second, fmt::format("{} ({})", entry->first, entry->second));
        return true;
      }
      return false;
    };
    if (t.starts_with("Suspected Mod")) {
      // The heading is 13 characters long; "Suspected Mods: Sodium (sodium)" leaves "s: Sodium
      // (sodium)", and the plural and colon are stripped next.
      std::string_view rest = t.substr(13);
      while (rest.starts_with('s')) rest.remove_prefix(1);
      while (rest.starts_with(':')) rest.remove_prefix(1);
      add_entry(trim_unicode(rest));
      in_section = true;
    } else if (in_section && !line.empty() && (line[0] == ' ' || line[0] == '\t') && add_entry(t)) {
    } else {
      // A blank, unindented or unreadable line closes the section, so indented text further down
      // is not taken for mods.
      in_section = false;
    }
  }
}

// Tries three shapes on one line, and a line may match more than one. Whatever is cut out here is
// only a candidate: add_suspect drops empty and malformed ids.
void suspects_from_line(const std::string& line, std::vector<Suspect>& suspects) {
  constexpr std::string_view kApply = "Mixin apply for mod ";
  if (const size_t at = line.find(kApply); at != std::string::npos) {
    std::string_view rest = std::string_view(line).substr(at + kApply.size());
    // When the phrase occurs twice, the word is sought only before the second, so a phrase
    // directly followed by itself yields an empty word, not "Mixin".
    if (const size_t again = rest.find(kApply); again != std::string_view::npos) rest = rest.substr(0, again);
    size_t start = 0;
    while (start < rest.size() && is_blank_char(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !is_blank_char(rest[end])) ++end;
    const std::string word(rest.substr(start, end - start));
    add_suspect(suspects, word, word);
  }
  if (contains(line, "Mixin") || contains(line, "mixin")) {
    constexpr std::string_view kFrom = "from mod ";
    // One line can name several mods this way, so the search resumes just past each match.
    for (size_t at = line.find(kFrom); at != std::string::npos; at = line.find(kFrom, at + 1)) {
      size_t end = at + kFrom.size();
      while (end < line.size() && is_id_char(line[end])) ++end;
      const std::string id = line.substr(at + kFrom.size(), end - at - kFrom.size());
      add_suspect(suspects, id, id);
    }
  }
  const std::string_view t = trim_unicode(line);
  // "- Mod 'Sodium' (sodium) 0.5" gives the name "Sodium" and the id "sodium"; the bracket must
  // follow the closing quote with nothing but blanks between.
  if (mod_line_shape(t)) {
    const size_t q1 = t.find('\'');
    const size_t q2 = t.find('\'', q1 + 1);
    if (q2 == std::string_view::npos) return;
    const std::string_view name = t.substr(q1 + 1, q2 - q1 - 1);
    size_t at = q2 + 1;
    while (at < t.size() && is_blank_char(t[at])) ++at;
    if (at >= t.size() || t[at] != '(') return;
    const size_t close = t.find(')', at + 1);
    // Without a closing bracket the rest of the line is taken as the id, and the blank check below
    // rejects it if it runs on into other words.
    const std::string_view id =
        t.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1);
    if (id.empty() || contains(id, " ")) return;
    add_suspect(suspects, id, fmt::format("{} ({})", name, id));
  }
}

class KeyLines {
 public:
  // add does not check this limit itself; the loops that feed it must ask first.
  bool full() const { return lines_.size() >= kMaxKeyLines; }
  void add(std::string_view candidate) {
    // Trimmed and shortened before the comparison, so two long lines that differ only past the cut
    // count as one.
    std::string line = first_scalars(trim_unicode(candidate), kKeyLineScalars);
    if (line.empty() || std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return;
    lines_.push_back(std::move(line));
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

std::optional<struct timespec> modification_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

}  // namespace

std::optional<fs::path> newest_crash_report(const fs::path& folder, std::chrono::system_clock::time_point since) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  // Both sides are compared in nanoseconds since the epoch; whole seconds could not tell apart
  // reports written within the same second.
  const auto since_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
  std::optional<fs::path> best;
  long long best_ns = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails midway still returns the best report found up to then.
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".txt") continue;
    const auto mtime = modification_time(path);
    if (!mtime) continue;
    const long long ns = static_cast<long long>(mtime->tv_sec) * 1'000'000'000LL + mtime->tv_nsec;
    if (ns < since_ns) continue;
    if (!best || ns >= best_ns) {
      best = path;
      best_ns = ns;
    }
  }
  return best;
}

// Only the first bracket pair counts. For "Sodium (sodium) 0.5", open is 6 and close is 14, so the
// id is the 6 characters from position 8, and the version is ignored.
std::optional<std::pair<std::string, std::string>> parse_mod_entry(std::string_view text) {
  const size_t open = text.find(" (");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(')', open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string name(trim_unicode(text.substr(0, open)));
  const std::string id(trim_unicode(text.substr(open + 2, close - open - 2)));
  if (name.empty() || id.empty() || contains(id, " ")) return std::nullopt;
  return std::make_pair(name, id);
}

void add_suspect(std::vector<Suspect>& suspects, std::string_view id, std::string display) {
  // Trimming and lowering come first, so "Minecraft" meets the ignored list and "Sodium" and
  // "sodium" share one entry.
  const std::string key = unicode_lower(trim_unicode(id));
  if (key.empty()) return;
  if (std::find(kIgnoredIds.begin(), kIgnoredIds.end(), key) != kIgnoredIds.end()) return;
  if (!std::all_of(key.begin(), key.end(), is_id_char)) return;
  for (Suspect& s : suspects) {
    if (s.key != key) continue;
    // A bare "sodium" found first is thus replaced by "Sodium (sodium)" once a line gives the full
    // name.
    if (display.size() > s.display.size()) s.display = std::move(display);
    return;
  }
  suspects.push_back({key, std::move(display)});
}

bool is_exception_line(std::string_view line) {
  const std::string_view t = trim_unicode(line);
  // Without a colon the whole line is the head. "Caused by: java.io.IOException" fails here,
  // because its head "Caused by" has a blank and no dot.
  const std::string_view head = t.substr(0, t.find(':'));
  return !head.empty() && !contains(head, " ") && contains(head, ".") &&
         (head.ends_with("Exception") || head.ends_with("Error"));
}

std::string analyze_crash(const CrashInputs& in) {
  const std::vector<std::string>& output = in.output;
  // Looks at the output alone, not at the report.
  const bool out_of_memory = std::any_of(output.begin(), output.end(), [](const std::string& line) {
    const std::string lower = unicode_lower(line);
    return contains(lower, "outofmemoryerror") || contains(lower, "out of memory") ||
           contains(lower, "java heap space");
  });
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(in.now.time_since_epoch()).count();
  // A clock before the epoch is clamped to 0, keeping a minus sign out of the file name.
  const fs::path crash_log = in.logs / fmt::format("crash-{}.log", secs < 0 ? 0 : secs);
  const std::string base = in.exited ? fmt::format("Minecraft завершился с кодом {}.", in.exit_status)
                                     : std::string("Minecraft завершился аварийно.");

  std::error_code ec;
  fs::create_directories(in.logs, ec);
  // Not fatal: the analysis goes on, and a failed write below only removes the log's path from the
  // message.
  if (ec) log::get(kLaunchLogTarget)->warn("could not create logs dir for crash report: {}", ec.message());

  std::optional<fs::path> report = named_report(output, in.client);
  // A named path that is not a regular file gives way to the newest report written since the game
  // started.
  if (report && !fs::is_regular_file(*report, ec)) report.reset();
  if (!report) report = newest_crash_report(in.client / "crash-reports", in.game_start);

  std::vector<std::string> head;
  if (report) {
    auto bytes = platform::read_file_head(*report, kReportReadCap);
    if (bytes.ok()) {
      // Invalid bytes are replaced first, since the read cap can cut a character in half; masking
      // then sees the text whole, before it is split into lines.
      head = split_lines(in.mask.apply(utf8_lossy(bytes.value())));
      if (head.size() > kReportHeadLines) head.resize(kReportHeadLines);
    } else {
      // Clearing it keeps the later steps from quoting a report whose text could not be read.
      report.reset();
    }
  }

  std::vector<Suspect> suspects;
  // The report's own section goes first, so its mods take the leading places when the list is cut
  // to kMaxSuspectsNamed.
  if (report) suspects_from_report_section(head, suspects);
  for (const std::string& line : output) suspects_from_line(line, suspects);
  for (const std::string& line : head) suspects_from_line(line, suspects);
  std::vector<std::string> named;
  for (size_t i = 0; i < suspects.size() && i < kMaxSuspectsNamed; ++i) named.push_back(suspects[i].display);

  KeyLines key;
  if (report) {
    // Only the first "Description:" line is used, together with the next line that is not blank,
    // usually the exception itself.
    for (size_t i = 0; i < head.size(); ++i) {
      if (!head[i].starts_with("Description:")) continue;
      key.add(head[i]);
      for (size_t j = i + 1; j < head.size(); ++j) {
        if (!trim_unicode(head[j]).empty()) {
          key.add(head[j]);
          break;
        }
      }
      break;
    }
  }
  for (const std::string& line : output) {
    if (key.full()) break;
    const bool marked =
        std::any_of(kMarkers.begin(), kMarkers.end(), [&](std::string_view m) { return contains(line, m); });
    if (marked || mod_line_shape(trim_unicode(line))) key.add(line);
  }
  // Points into the caller's output, which stays unchanged throughout.
  std::vector<const std::string*> exceptions;
  for (const std::string& line : output) {
    if (is_exception_line(line)) exceptions.push_back(&line);
  }
  // Keeps the last three: with 7 found it starts at index 4. The size test stops the unsigned
  // subtraction from wrapping when there are fewer.
  for (size_t i = exceptions.size() > 3 ? exceptions.size() - 3 : 0; i < exceptions.size() && !key.full(); ++i) {
    key.add(*exceptions[i]);
  }

  std::string text = base + "\n\n";
  if (!named.empty()) text += fmt::format("Вероятно, виноват мод: {}\n\n", join(named, ", "));
  if (!key.lines().empty()) text += "=== Причина ===\n" + join(key.lines(), "\n") + "\n\n";
  if (report) text += fmt::format("=== Отчёт игры: {} ===\n{}\n\n", utf8_lossy(report->string()), join(head, "\n"));
  text += "=== Последние строки вывода игры ===\n" + in.mask.apply(join(output, "\n")) + "\n";
  const Status written = platform::write_file_atomically(crash_log, text, platform::Sync::None);
  if (!written.ok()) log::get(kLaunchLogTarget)->warn("could not write crash log: {}", written.error().display());

  // Returned only after the log is written, so the evidence is kept although this message names
  // neither the log nor any mod.
  if (out_of_memory) return kOutOfMemoryText;
  std::string suffix;
  if (named.size() == 1)
    suffix = fmt::format(kOneSuspectText, named[0]);
  else if (named.size() > 1)
    suffix = fmt::format(kSuspectsText, join(named, ", "));
  if (written.ok()) {
    return fmt::format("{} Игра неожиданно закрылась.{} Журнал сохранён: {}", base, suffix,
                       utf8_lossy(crash_log.string()));
  }
  return fmt::format("{} Игра неожиданно закрылась.{}", base, suffix);
}

}  // namespace zl::core
