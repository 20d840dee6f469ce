// Commands that hand a link or one of the launcher's folders to the desktop.
#pragma once

#include <string>

#include "error.hpp"

namespace zl {

struct AppState;

namespace commands {

// Opens a secure web link in the default browser.
Result<void> open_url(const std::string& url);
// Shows one of the launcher's own folders (data root, client, a build's folder).
Result<void> open_dir(AppState& state, const std::string& path);

// Whether a link may be handed to the desktop: "https://" with a host, no
// credentials, no white space or control characters.
bool is_openable_link(std::string_view url);

}  // namespace commands
}  // namespace zl
