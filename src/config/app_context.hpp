// The application context: the launcher's whole static configuration as one
// read-only record, built once at start and handed to the shell, which makes
// the window from it, serves the front end under its policy, checks the
// page's shell commands against its permissions and shows its icon. The
// self-update reads the updater settings. Nothing in it changes while the
// launcher runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "config/window.hpp"

namespace zl::config {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the secret store's service name
  std::string display_name;
  std::string package_version;  // what a release must be newer than
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;  // the internal name
  // The bundle's icon files, and the oldest macOS the bundle runs on.
  std::vector<std::string> bundle_icons;
  std::string minimum_macos_version;
};

struct UpdaterSettings {
  // One URL: the update server's origin and the release description's path,
  // with {{target}} and {{arch}} still in it.
  std::vector<std::string> endpoints;
  // Base64 of the minisign public-key file every package must be signed with.
  std::string pubkey;
  bool allow_downgrades = false;
};

struct AppContext {
  PackageInfo package;
  // The window list holds this one window.
  WindowConfig window;
  std::string content_security_policy;
  PermissionAuthority permissions;
  UpdaterSettings updater;
  // The embedded front end and its script hash lists.
  AssetTable assets;
};

PackageInfo package_info();

// `backend_origin` is the community back end, also the update server: the
// origin of the HTTP plug-in's scope and of the update endpoint. The file-asset
// scheme is not part of the context: the front end loads nothing through it,
// and it would hand page scripts the files of the home folder.
AppContext build_app_context(std::string_view backend_origin, AssetTable assets);

// The stack of the thread that builds the context.
inline constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `build` on a new thread with a stack of `stack_bytes` and waits for it.
// The launcher cannot go on without a context, so failures end the process
// with status 101: a thread that cannot be created ("unable to create thread
// with 8MiB stack" and the system's reason on standard error), or a build that
// throws (a fixed line on standard error).
AppContext build_on_context_thread(const std::function<AppContext()>& build,
                                   size_t stack_bytes = kContextStackBytes);

inline constexpr std::string_view kContextThreadFailedText = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextFailedText =
    "the generated application context failed during its creation";
inline constexpr int kContextFailureStatus = 101;

}  // namespace zl::config
