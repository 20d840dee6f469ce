// The application identifier: a reverse-domain name of 17 characters. It names
// the application in its packaging and is the service under which the secret
// store keeps its keychain items.
#pragma once

#include <string_view>

namespace zl::config {

inline constexpr std::string_view kAppId = "ru.zarvo.launcher";
static_assert(kAppId.size() == 17);

}  // namespace zl::config
