// The launcher's version texts, in one place: the version of the start line
// and the user agent, and the package version the self-update compares
// releases with.
#pragma once

#include <string_view>

namespace zl {

inline constexpr std::string_view kLauncherVersion = "1.0.0";
inline constexpr std::string_view kUserAgent = "ZarvoLauncher/1.0.0";
static_assert(kUserAgent.ends_with(kLauncherVersion));

// What a release must be newer than to be installed.
inline constexpr std::string_view kPackageVersion = "1.0.28";

}  // namespace zl
