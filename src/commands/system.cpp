#include "commands/system.hpp"

#include "paths.hpp"
#include "platform/opener.hpp"
#include "settings.hpp"
#include "state.hpp"
#include "text.hpp"

namespace zl::commands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOnlyHttps = "Only secure https links can be opened.";
constexpr const char* kNoFolder = "There is no folder to open.";
constexpr const char* kOutside = "That folder is outside the launcher's own folders, so it was not opened.";

// Whole-component containment on canonical paths; a path lies inside itself.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The real path of a folder that may not exist yet: its longest existing
// part resolved by the system (links and ".." as the system follows them),
// then the missing names, of which none may be "..". What is created later
// is this path, so what was checked is what is made.
Result<fs::path> resolved_even_if_missing(const fs::path& absolute) {
  std::error_code ec;
  fs::path existing = absolute.root_path();
  auto part = absolute.begin();
  for (++part; part != absolute.end(); ++part) {
    if (part->empty()) continue;  // a trailing separator
    const fs::path next = existing / *part;
    if (!fs::exists(next, ec)) break;
    existing = next;
  }
  fs::path resolved = fs::canonical(existing, ec);
  if (ec) return LauncherError::from_error_code(ec);
  for (; part != absolute.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    if (*part == "..") return LauncherError::message(kOutside);
    resolved /= *part;
  }
  return resolved;
}

}  // namespace

bool is_openable_link(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.substr(0, scheme.size()) != scheme) return false;
  if (has_space_or_control(url)) return false;
  std::string_view rest = url.substr(scheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (authority.find('\\') != std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, authority.rfind(':') == std::string_view::npos
                                                        ? authority.size()
                                                        : authority.rfind(':'));
  return !host.empty();
}

Result<void> open_url(AppState& state, const std::string& url) {
  const std::string trimmed(trim_unicode(url));
  if (!is_openable_link(trimmed)) return LauncherError::message(kOnlyHttps);
  auto started = platform::start_opener(trimmed, *state.child_environment);
  if (!started) return LauncherError::message("Could not open the sign-in page: " + started.error().display());
  return {};
}

Result<void> open_dir(AppState& state, const fs::path& data_root, const std::string& path) {
  const std::string trimmed(trim_unicode(path));
  if (trimmed.empty()) return LauncherError::message(kNoFolder);
  ZL_CHECK(check_folder_text(trimmed, "folder"));
  const Settings settings = settings_snapshot(state);
  ZL_TRY(LauncherPaths layout, build_launcher_paths(data_root, settings.clientDir));
  ZL_CHECK(ensure_launcher_dirs(layout));

  std::error_code ec;
  const fs::path root = fs::canonical(layout.root, ec);
  if (ec) return LauncherError::from_error_code(ec);
  const fs::path client = fs::canonical(layout.client, ec);
  if (ec) return LauncherError::from_error_code(ec);
  std::vector<fs::path> build_dirs;
  for (const auto& b : settings.builds) {
    if (auto dir = fs::canonical(fs::path(b.clientDir), ec); !ec) build_dirs.push_back(dir);
  }
  auto allowed = [&](const fs::path& p) {
    if (lies_inside(p, root) || lies_inside(p, client)) return true;
    return std::any_of(build_dirs.begin(), build_dirs.end(), [&](const fs::path& b) { return lies_inside(p, b); });
  };

  // Check before creating anything, so the page cannot make folders elsewhere,
  // and create exactly the path that was checked.
  ZL_TRY(fs::path planned, resolved_even_if_missing(fs::path(trimmed)));
  if (!allowed(planned)) return LauncherError::message(kOutside);
  fs::create_directories(planned, ec);
  if (ec || !fs::is_directory(planned)) {
    return LauncherError::message("Could not open " + trimmed + ": " +
                                  (ec ? ec.message() : std::string("Not a directory")));
  }
  // Again after creating it, in case a link was put in its way meanwhile.
  const fs::path canonical = fs::canonical(planned, ec);
  if (ec) return LauncherError::from_error_code(ec);
  if (!allowed(canonical)) return LauncherError::message(kOutside);

  // The canonical absolute path: what was checked is what is opened, and it
  // never begins with "-".
  auto started = platform::start_opener(canonical.string(), *state.child_environment);
  if (!started) return LauncherError::message("Could not open the file manager: " + started.error().display());
  return {};
}

}  // namespace zl::commands

namespace zl {

Result<nlohmann::json> get_system_ram_mb(const std::function<std::uint64_t()>& total_memory_bytes) {
  return nlohmann::json(os::mib_saturated(total_memory_bytes()));
}

}  // namespace zl
