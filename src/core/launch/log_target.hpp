// The log target of the launch and of the game it follows.
#pragma once

namespace zl::core {

inline constexpr const char* kLaunchLogTarget = "zarvo_launcher_lib::core::launch";

}  // namespace zl::core
