/*
 * Decides which manifest entries concern this machine and brings paths into forms that can be
 * compared. SyncHost steers both: its system word picks the entries, its case flag shapes the
 * keys. Nothing here touches the disk or keeps state.
 */
#include "core/sync/manifest.hpp"

#include "text.hpp"

namespace zl::sync {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

SyncHost macos_sync_host() { return {"macos", true}; }
SyncHost linux_sync_host() { return {"linux", false}; }

SyncHost sync_host_for(const os::OsIdentity& identity) {
  return identity.short_name == "macos" ? macos_sync_host() : linux_sync_host();
}

bool applies_to_this_os(const ManifestFile& file, const SyncHost& host) {
  if (!file.os || file.os->empty()) return true;
  for (const std::string& word : *file.os) {
    if (equals_ascii_nocase(word, host.os_word)) return true;
  }
  return false;
}

std::string normalize_manifest_path(std::string_view path) {
  std::string out;
  size_t start = 0;
  // The `<=` allows one more round after a closing separator; its empty segment is dropped, so
  // "a\.//b/" becomes "a/b".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = end + 1;
  }
  return out;
}

// Build and look up keys with the same host: only with fold_case do "Mods/A.jar" and "mods/a.jar"
// share one.
std::string expected_file_key(const std::filesystem::path& path, const SyncHost& host) {
  return host.fold_case ? unicode_lower(path.native()) : utf8_lossy(path.native());
}

}  // namespace zl::sync
