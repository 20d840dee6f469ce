// The self-update settings compiled into the launcher: where a release is
// described, and the key every update package must be signed with.
#pragma once

#include <string_view>

#include "core/update/client.hpp"
#include "endpoints.hpp"
#include "platform/os.hpp"

namespace zl::config {

// Path of the release description on the update server (the back-end origin).
// {{target}} is the OS name ("linux", "darwin" on macOS), {{arch}} the processor.
inline constexpr std::string_view kUpdateEndpointPath = "/launcher/updates/{{target}}-{{arch}}/latest.json";

// Base64 of the minisign public-key file (comment line and key line) every
// package must be signed with. Only its public half lives in the launcher and
// nothing at run time can replace it; whoever ships the launcher sets their
// own at build time (the CMake cache variable ZL_UPDATE_PUBLIC_KEY).
extern const std::string_view kUpdatePublicKey;

// The compiled-in configuration: the release description on the back-end
// origin, the update key, the package version, this platform.
update::UpdaterConfig release_updater_config(const Endpoints& endpoints, const os::OsIdentity& os = os::this_os());

}  // namespace zl::config
