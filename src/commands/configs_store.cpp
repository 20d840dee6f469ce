/*
 * Keeps config presets as folders on disk, each built as a draft and then renamed into place.
 * create_preset clears out abandoned drafts, picks an id and writes the metadata into a temporary
 * folder beside the finished presets; the caller can fill its config folder and then hand draft
 * and id to publish_preset. Until that rename the temporary name keeps the draft out of
 * list_presets. Reading goes the other way: list_presets walks the store, and read_preset joins
 * the stored metadata with a fresh file count. The functions share no memory, only the directory
 * tree.
 */
#include "commands/configs_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <chrono>

#include "json/owned_file.hpp"
#include "json/write.hpp"
#include "paths.hpp"
#include "platform/atomic_file.hpp"
#include "text.hpp"

namespace zl::commands {

namespace {

namespace fs = std::filesystem;

bool is_hex_or_hyphen(char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A clock set before 1970 gives a negative count, which becomes 0; the cast alone would wrap it to
// a huge unsigned value.
std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Regular files and their sizes below `root`, links never followed; what
// cannot be read adds nothing.
std::pair<std::uint64_t, std::uint64_t> count_files(const fs::path& root) {
  std::uint64_t files = 0, bytes = 0;
  // Folders still to visit wait on this explicit stack, so a deep tree costs heap memory rather
  // than call depth.
  std::vector<fs::path> stack = {root};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    // O_NOFOLLOW applies to the root too, so a config folder that is itself a link counts as zero
    // files and zero bytes.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves fd to
    // be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // A link is reported as a link here, neither directory nor regular file, so it falls through
      // both branches below.
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(folder / name);
      } else if (S_ISREG(st.st_mode)) {
        ++files;
        bytes += static_cast<std::uint64_t>(st.st_size);
      }
    }
    ::closedir(dir);
  }
  return {files, bytes};
}

}  // namespace

// Neither a slash nor a dot passes, so a valid id is one plain path component and cannot name a
// parent folder.
bool is_valid_preset_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), is_hex_or_hyphen);
}

std::string new_preset_id() {
  unsigned char b[16];
  size_t got = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so it is called
  // until all 16 are in. Any other failure throws instead of returning a Result.
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    got += static_cast<size_t>(n);
  }
  // The fixed bits replace six random ones and leave 122: 0xAB becomes 0x4B here, and 0xFF becomes
  // 0xBF on the next line.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10
  const std::string hex = to_hex(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
  // The 32 hex digits are cut at 8, 12, 16 and 20; with the hyphens that makes 36 characters,
  // within the 64 that is_valid_preset_id allows.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Result<fs::path> presets_dir(const std::filesystem::path& data_root) {
  return data_root / kPresetsFolder;
}

Result<fs::path> preset_dir_by_id(const std::filesystem::path& data_root, std::string_view id) {
  if (!is_valid_preset_id(id)) return LauncherError::message(kBadPresetId);
  ZL_TRY(fs::path store, presets_dir(data_root));
  fs::path folder = store / std::string(id);
  struct stat st {};
  // A missing folder and a folder without a regular preset file give the same answer.
  if (::stat((folder / kPresetFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return LauncherError::message(kPresetNotFound);
  }
  return folder;
}

Result<std::string> preset_name(std::string_view raw) {
  // Trimming comes before the cut, so leading blanks do not use up the 60 scalars.
  const std::string_view trimmed = trim_unicode(raw);
  if (trimmed.empty()) return LauncherError::message(kBlankPresetName);
  return first_scalars(trimmed, kPresetNameScalars);
}

namespace {

// Removes `name` in `store` when it is the draft of a save that no longer runs; whether it was one.
bool remove_if_abandoned_draft(const fs::path& store, const fs::path& name) {
  if (!platform::is_abandoned_temporary_name(name.native())) return false;
  // Removal is best effort: its error is dropped and the answer stays true, so list_presets skips
  // the name either way.
  std::error_code removed;
  fs::remove_all(store / name, removed);  // removes links, never what they point to
  return true;
}

void remove_abandoned_drafts(const fs::path& store) {
  std::error_code ec;
  fs::directory_iterator it(store, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    remove_if_abandoned_draft(store, it->path().filename());
  }
}

}  // namespace

Result<std::pair<std::string, fs::path>> create_preset(const std::filesystem::path& data_root, const std::string& name) {
  ZL_TRY(fs::path store, presets_dir(data_root));
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec) return LauncherError::from_error_code(ec);
  remove_abandoned_drafts(store);
  std::string id = new_preset_id();
  // The draft sits in the store itself, so publishing is a rename within one folder and not a
  // copy.
  fs::path draft = store / platform::temporary_sibling_name(id);
  fs::create_directories(draft / "config", ec);
  if (ec) return LauncherError::from_error_code(ec);
  // The name is stored as given; trimming and the length limit are applied by preset_name, not
  // here.
  if (auto written = json::write_owned_json(draft / kPresetFile, Meta{name, now_seconds()}); !written) {
    fs::remove_all(draft, ec);
    return std::move(written).error();
  }
  return std::pair{std::move(id), std::move(draft)};
}

// The last step of a save. The id is joined to the path without a check, so pass the one
// create_preset returned. On failure the draft stays where it is.
Result<fs::path> publish_preset(const fs::path& draft, std::string_view id) {
  fs::path folder = draft.parent_path() / std::string(id);
  // Never over another preset's folder (a rename replaces an empty one).
  int renamed = ::renameat2(AT_FDCWD, draft.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE);
  // Some kernels and filesystems do not support the no-replace flag. The plain rename used for
  // them still fails on a folder that has content.
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) renamed = ::rename(draft.c_str(), folder.c_str());
  if (renamed != 0) return LauncherError::from_errno(errno);
  return folder;
}

std::optional<ConfigPreset> read_preset(const fs::path& folder) {
  auto text = json::read_owned_file(folder / kPresetFile);
  if (!text) return std::nullopt;
  auto meta = json::read<Meta>(*text);
  if (!meta) return std::nullopt;
  // A path ending in a slash has an empty filename: for "x/abc/" the parent is "x/abc", which
  // gives the id "abc". A bare root has no name even then and yields nothing.
  const fs::path tidy = folder.has_filename() ? folder : folder.parent_path();
  if (!tidy.has_filename()) return std::nullopt;
  ConfigPreset preset;
  preset.id = utf8_lossy(tidy.filename().native());
  preset.name = std::move(meta->name);
  preset.createdAt = meta->createdAt;
  std::tie(preset.files, preset.bytes) = count_files(folder / "config");
  preset.path = utf8_lossy((folder / "config").native());
  return preset;
}

Result<std::vector<ConfigPreset>> list_presets(const std::filesystem::path& data_root) {
  ZL_TRY(fs::path store, presets_dir(data_root));
  std::vector<ConfigPreset> presets;
  std::error_code ec;
  fs::directory_iterator it(store, ec);
  // A store that does not exist yet is an empty list, not an error.
  if (ec) return presets;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (remove_if_abandoned_draft(store, name)) continue;
    // Presets under construction are no presets.
    if (!is_valid_preset_id(name.native())) continue;
    const fs::path path = store / name;
    if (!fs::is_directory(path, ec)) continue;
    // Unreadable metadata drops this one preset and leaves the rest of the list intact.
    if (auto preset = read_preset(path)) presets.push_back(std::move(*preset));
  }
  std::stable_sort(presets.begin(), presets.end(), [](const ConfigPreset& a, const ConfigPreset& b) {
    // With times 200 "b", 200 "a" and 300 "z" the order is "z", "a", "b".
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.name < b.name;  // byte-wise
  });
  return presets;
}

nlohmann::ordered_json preset_to_json(const ConfigPreset& preset) { return json::to_json(preset); }

}  // namespace zl::commands
