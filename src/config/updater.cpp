#include "config/updater.hpp"

#include <string>

#include "version.hpp"

namespace zl::config {

// The build sets the key; a source built on its own gets an unusable one, so
// the self-update reports it rather than trusting anything.
#ifndef ZL_UPDATE_PUBLIC_KEY
#define ZL_UPDATE_PUBLIC_KEY ""
#endif

const std::string_view kUpdatePublicKey = ZL_UPDATE_PUBLIC_KEY;

update::UpdaterConfig release_updater_config(const Endpoints& endpoints, const os::OsIdentity& os) {
  update::UpdaterConfig config;
  config.endpoint = endpoints.backend + std::string(kUpdateEndpointPath);
  config.public_key = std::string(kUpdatePublicKey);
  config.current_version = std::string(kPackageVersion);
  config.target = update::update_target(os);
  config.arch = os.arch;
  return config;
}

}  // namespace zl::config
