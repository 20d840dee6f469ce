/*
 * Fills config presets from folders or ZIP archives and copies them back into game folders. A new
 * preset begins as a draft, receives its files under "config", and is published only when at least
 * one file was written; failures before that discard the draft. Folder copies, in both directions,
 * walk open directory descriptors and hand each regular file to core::UnpackFolder, which does the
 * writing and reports how it was placed. Archives are measured in a first pass and written in a
 * second. The commands trim their text arguments and run the disk work inside guarded.
 */
#include "commands/configs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/guarded.hpp"
#include "commands/path_text.hpp"
#include "core/modver/import_limits.hpp"
#include "core/unpack.hpp"
#include "path_nesting.hpp"
#include "platform/log.hpp"
#include "text.hpp"

namespace zl::commands {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "zarvo_launcher_lib::commands::configs";
// Also the largest piece a sink receives: a file of 300000 bytes normally arrives as 131072,
// 131072 and 37856.
constexpr size_t kCopyBlockBytes = 128 * 1024;

LauncherError io_error(int err) { return LauncherError::from_errno(err); }

// The bytes of an open regular file, in pieces.
core::ByteSource file_source(int fd) {
  // The closure borrows the descriptor, so the caller must keep it open until the writing is over.
  // Reading moves the file offset, so the source can be used once.
  return [fd](const core::ByteSink& sink) -> Status {
    std::vector<char> buffer(kCopyBlockBytes);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n == 0) return ok_status();
      if (n < 0) {
        // A signal interrupted the read before any data came; trying again loses nothing.
        if (errno == EINTR) continue;
        return io_error(errno);
      }
      // The piece points into the buffer that the next read overwrites, so a sink must be done
      // with it on return. A sink error stops the reading.
      ZL_CHECK(sink(std::string_view(buffer.data(), static_cast<size_t>(n))));
    }
  };
}

// `parts`: where the file goes below `out`, its own name last.
Status copy_file_at(int dir_fd, const std::string& name, const std::vector<std::string>& parts, mode_t mode,
                    core::UnpackFolder& out, std::uint64_t& copied) {
  // The entry may have changed since copy_tree examined it. O_NOFOLLOW makes a link fail to open,
  // and O_NONBLOCK keeps a pipe without a writer from blocking the open.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  struct stat st {};
  // Asks about the opened descriptor, not the name, so the answer holds for exactly what will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ok_status();  // changed into something else meanwhile: not a file to copy
  }
  // The player's own names are copied as they are (":" and a leading "~" are
  // legal, "\" is no separator here); `safe_join` is for names from outside.
  auto placed = out.write_parts(parts, file_source(fd), mode & 07777);
  ::close(fd);
  // The descriptor is already closed, so both the error and the normal path leave nothing open.
  if (!placed) return std::move(placed).error();
  // Only written files count. A skipped one is logged and still returns ok, so one unusable name
  // does not stop the rest of the copy.
  if (*placed == core::Placement::Written) {
    ++copied;
  } else {
    // Named below the destination, as the player knows it (the first part is the destination itself).
    log::get(kLogTarget)->warn("skipping {}: {}", fmt::join(parts.begin() + 1, parts.end(), "/"),
                               *placed == core::Placement::ThroughLink ? "a folder on the way is a link"
                                                                        : "the name cannot be used here");
  }
  return ok_status();
}

// Takes ownership of `dir_fd`; `prefix`: the folders below `out` it goes to.
Status copy_tree(int dir_fd, const std::vector<std::string>& prefix, core::UnpackFolder& out, std::uint64_t& copied) {
  // On success the stream owns the descriptor and closedir closes it; `dir_fd` stays usable for
  // the calls in the loop until then. Only a failed fdopendir needs the explicit close.
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(dir_fd);
    return io_error(err);
  }
  Status status;
  for (;;) {
    // readdir returns null both at the end and on failure; only a cleared errno tells the two
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) status = io_error(errno);
      break;
    }
    // Copied because the entry's storage may be reused by the next readdir.
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW a link would be reported as its target and copied as a file or
    // folder.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      status = io_error(errno);
      break;
    }
    // With prefix {"config"} and entry "a" this gives {"config", "a"}; a file b.toml inside it
    // becomes {"config", "a", "b.toml"}.
    std::vector<std::string> relative = prefix;
    relative.push_back(name);
    if (S_ISDIR(st.st_mode)) {
      // A folder swapped for a link in the meantime fails to open here and ends the copy with an
      // error. Each level keeps its directory open while deeper ones run, so nesting depth costs
      // descriptors.
      const int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        status = io_error(errno);
        break;
      }
      status = copy_tree(sub, relative, out, copied);
    } else if (S_ISREG(st.st_mode)) {
      // st_mode still includes the file type; the callee masks it, so 0100644 becomes 0644.
      status = copy_file_at(dir_fd, name, relative, st.st_mode, out, copied);
    }
    // Links, sockets, devices and pipes are not copied.
    if (!status.ok()) break;
  }
  ::closedir(dir);
  // Errors inside the loop break rather than return, so closedir runs for them too. Files copied
  // before an error stay where they are.
  return status;
}

// A folder that is already gone counts as success, since remove_all does not treat a missing path
// as an error.
Status remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);  // removes links, never what they point to
  if (ec) return LauncherError::from_error_code(ec);
  return ok_status();
}

// The result is dropped on purpose: callers are already returning the error that matters.
void discard_preset(const fs::path& folder) { static_cast<void>(remove_tree(folder)); }

// Steps shared by every way of filling a new preset's draft: nothing copied
// removes it again; otherwise it is put in place whole and read back from the disk.
Result<ConfigPreset> finish_preset(const fs::path& draft, const std::string& id, std::uint64_t copied) {
  // Also covers a source whose entries were all skipped, not just an empty one.
  if (copied == 0) {
    discard_preset(draft);
    return LauncherError::message(kNoConfigFiles);
  }
  auto folder = publish_preset(draft, id);
  if (!folder) {
    discard_preset(draft);
    return std::move(folder).error();
  }
  // The draft has been published by now, so a failed read only reports an error and removes
  // nothing.
  auto preset = read_preset(*folder);
  if (!preset) return LauncherError::message(kPresetUnreadable);
  return std::move(*preset);
}

// "Pack.ZIP" passes; ".zip" does not, as its only dot is the first character, nor does
// "a.zip.bak". Letters are lowered by hand so the locale plays no part.
bool has_zip_extension(const fs::path& source) {
  const std::string name = source.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'z' && lower(ext[1]) == 'i' && lower(ext[2]) == 'p';
}

// stat follows links, so a link to a folder counts as one; anything that cannot be examined counts
// as no folder.
bool is_folder_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_plain_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::uint64_t> unpack_config_entries(const fs::path& archive_path, const fs::path& config) {
  auto opened = zip::Archive::open_file(archive_path);
  if (!opened) {
    // Only I/O errors get the "could not open" text in front; other kinds already carry their own
    // message.
    if (opened.error().kind() == LauncherError::Kind::Io) {
      return LauncherError::message(kArchiveWontOpen + opened.error().description());
    }
    return std::move(opened).error();
  }
  const zip::Archive& archive = *opened;
  const std::string shown = utf8_lossy(archive_path.native());
  ZL_CHECK(core::check_import_entries_apart(archive, shown));
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;  // the declared size of each of `names`
  for (const zip::Entry& entry : archive.entries()) {
    // Entries that cannot be opened are left out, so they influence neither the common folder nor
    // the declared total. Both vectors grow together, which keeps sizes[i] the size of names[i].
    if (auto name = zip_entry_name(archive, entry.index)) {
      names.push_back(std::move(*name));
      sizes.push_back(entry.size);
    }
  }
  // With a common top of "Pack/", an entry "Pack/config/a.toml" makes "Pack/config/" the prefix:
  // the file lands at "a.toml" and "Pack/readme.txt" is left out. Without a config folder only
  // "Pack/" is cut off and both kinds of file would be taken.
  const std::string top = core::common_top_folder(names).value_or("");
  const std::string cfg = top + "config/";
  const bool has_cfg = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(cfg); });
  const std::string& prefix = has_cfg ? cfg : top;
  // What would be written must fit one import, by the archive's word first.
  core::ImportBudget budget(shown, core::kMaxImportBytes);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // These conditions must match those of the writing loop, or the budget would be declared for
    // other files than the ones written.
    if (name.ends_with('/') || !name.starts_with(prefix) || name.size() <= prefix.size()) continue;
    ZL_CHECK(budget.declare(sizes[i]));
  }
  // Declared sizes can be wrong, so the bytes actually unpacked are charged to the budget as well.
  const core::ByteSink spend = [&budget](std::string_view piece) { return budget.spend(piece); };

  // Comes after the checks, so an archive refused by them creates no config folder.
  ZL_TRY(core::UnpackFolder out, core::UnpackFolder::create(config));
  std::uint64_t written = 0;
  for (const zip::Entry& entry : archive.entries()) {
    // The first pass only left such an entry out; here it fails the whole import, even when it
    // lies outside the prefix.
    ZL_CHECK(archive.check_opens(entry));
    // Folder entries are not written themselves, so empty folders in the archive do not appear in
    // the preset.
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.starts_with(prefix) || name.size() <= prefix.size()) continue;
    ZL_TRY(const core::Placement placed, out.write_entry(name.substr(prefix.size()), archive, entry, spend));
    if (placed == core::Placement::Written) ++written;
    else log::get(kLogTarget)->warn("skipping unsafe zip entry: {}", name);
  }
  return written;
}

Result<ConfigPreset> import_from_zip(const fs::path& data_root, const std::string& name, const fs::path& archive) {
  ZL_TRY(auto created, create_preset(data_root, name));
  // A reference into `created`, which also holds the id for publishing, so the pair must live to
  // the end.
  const fs::path& draft = created.second;
  auto written = unpack_config_entries(archive, draft / "config");
  if (!written) {
    discard_preset(draft);
    return std::move(written).error();
  }
  return finish_preset(draft, created.first, *written);
}

std::string trimmed(const std::string& text) { return std::string(trim_unicode(text)); }

}  // namespace

Result<std::uint64_t> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // Both paths are resolved first, so the same folder reached through a link is still recognized.
  // A missing source skips this check, and opening it below reports the error. The destination may
  // not exist yet, hence the weak form.
  const fs::path from = fs::canonical(source, ec);
  if (!ec) {
    const fs::path to = fs::weakly_canonical(destination, ec);
    // The same folder would truncate its own files; one inside the other
    // would copy itself over and over.
    if (!ec && (lies_within(to, from) || lies_within(from, to))) return LauncherError::message(kCopyIntoItself);
  }
  // Only the folder holding the destination may be reached through a link
  // (the player chose it); the destination itself is entered like every
  // folder below it, never through a link.
  const fs::path tidy = destination.has_filename() ? destination : destination.parent_path();
  // For "/game/config/" the trailing slash leaves no file name, so the parent path "/game/config"
  // is used and the name is "config". A bare "/" yields an empty name and is refused.
  const std::string top = tidy.filename().native();
  if (top.empty() || top == "." || top == "..") return io_error(EINVAL);
  // Rooted at the parent so that the destination's own name is the first part of each path
  // written. A bare "config" has no parent, so "." stands in.
  ZL_TRY(core::UnpackFolder out, core::UnpackFolder::create(tidy.parent_path().empty() ? fs::path(".") : tidy.parent_path()));
  struct stat st {};
  // A failing lstat is passed over, since a destination that does not exist yet is normal and
  // mkdir creates it.
  if (::lstat(tidy.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return LauncherError::message(fmt::format(fmt::runtime(kDestinationIsLink), utf8_lossy(tidy.native())));
  }
  // An existing destination is accepted, because copying merges into it.
  if (::mkdir(tidy.c_str(), 0777) != 0 && errno != EEXIST) return io_error(errno);
  // Opened without O_NOFOLLOW, unlike the folders below it: the source itself may be a link.
  const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  std::uint64_t copied = 0;
  // copy_tree closes `fd` on success and on failure alike, so it must not be closed here.
  ZL_CHECK(copy_tree(fd, {top}, out, copied));
  return copied;
}

Result<ConfigPreset> import_from_folder(const fs::path& data_root, const std::string& name, const fs::path& folder) {
  ZL_TRY(auto created, create_preset(data_root, name));
  const fs::path& draft = created.second;
  auto copied = copy_dir_recursive(folder, draft / "config");
  if (!copied) {
    discard_preset(draft);
    return std::move(copied).error();
  }
  return finish_preset(draft, created.first, *copied);
}

std::optional<std::string> zip_entry_name(const zip::Archive& archive, std::uint64_t index) {
  const auto& entries = archive.entries();
  // An index past the end gives nothing, just like an entry that cannot be opened; the range test
  // must come first.
  if (index >= entries.size() || !archive.check_opens(entries[index]).ok()) return std::nullopt;
  std::string name = entries[index].name;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

Result<nlohmann::ordered_json> config_presets_list(const fs::path& data_root) {
  return guarded(kConfigInterrupted, [&]() -> Result<nlohmann::ordered_json> {
    ZL_TRY(const auto presets, list_presets(data_root));
    // Started as an array so that having no presets gives [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const ConfigPreset& p : presets) out.push_back(preset_to_json(p));
    return out;
  });
}

Result<nlohmann::json> config_preset_apply(const fs::path& data_root, const std::string& id, const std::string& client_dir) {
  const std::string client = trimmed(client_dir);
  // Must be refused: joined with "config", an empty path would mean a folder relative to the
  // working directory.
  if (client.empty()) return LauncherError::message(kNoBuildFolder);
  ZL_CHECK(check_path_text(client));
  return guarded(kConfigInterrupted, [&]() -> Result<nlohmann::json> {
    ZL_TRY(const fs::path preset, preset_dir_by_id(data_root, trim_unicode(id)));
    // For the build "/games/a" the files go to "/games/a/config". The returned number counts files
    // written, not those skipped.
    ZL_TRY(const std::uint64_t copied, copy_dir_recursive(preset / "config", fs::path(client) / "config"));
    return nlohmann::json(copied);
  });
}

Status config_preset_delete(const fs::path& data_root, const std::string& id) {
  return guarded(kConfigInterrupted, [&]() -> Status {
    // The id is turned into a folder by lookup first; a failed lookup returns before anything is
    // removed.
    ZL_TRY(const fs::path preset, preset_dir_by_id(data_root, trim_unicode(id)));
    return remove_tree(preset);
  });
}

Result<nlohmann::ordered_json> config_preset_from_build(const fs::path& data_root, const std::string& name,
                                                        const std::string& client_dir) {
  ZL_TRY(const std::string preset_label, preset_name(name));
  ZL_CHECK(check_path_text(trimmed(client_dir)));
  const fs::path source = fs::path(trimmed(client_dir)) / "config";
  return guarded(kConfigInterrupted, [&]() -> Result<nlohmann::ordered_json> {
    // Tested before the import, so a build without a config folder does not start a draft.
    if (!is_folder_at(source)) return LauncherError::message(kNoConfigFolder);
    ZL_TRY(const ConfigPreset preset, import_from_folder(data_root, preset_label, source));
    return preset_to_json(preset);
  });
}

Result<nlohmann::ordered_json> config_preset_import(const fs::path& data_root, const std::string& name,
                                                     const std::string& source_text) {
  ZL_TRY(const std::string preset_label, preset_name(name));
  const std::string source = trimmed(source_text);
  ZL_CHECK(check_path_text(source));
  return guarded(kConfigInterrupted, [&]() -> Result<nlohmann::ordered_json> {
    const fs::path path(source);
    // Needs both the extension and a regular file: a folder named "pack.zip" falls through to the
    // folder case below.
    if (!source.empty() && has_zip_extension(path) && is_plain_file(path)) {
      ZL_TRY(const ConfigPreset preset, import_from_zip(data_root, preset_label, path));
      return preset_to_json(preset);
    }
    if (!source.empty() && is_folder_at(path)) {
      const fs::path inner = path / "config";
      // Choosing a whole build "/games/a" takes "/games/a/config" when that exists; otherwise the
      // chosen folder itself is taken as the config folder.
      ZL_TRY(const ConfigPreset preset, import_from_folder(data_root, preset_label, is_folder_at(inner) ? inner : path));
      return preset_to_json(preset);
    }
    // Reached by blank text, a path that does not exist, and a file without the .zip extension.
    return LauncherError::message(kNotAConfigSource);
  });
}

}  // namespace zl::commands
