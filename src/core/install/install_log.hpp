// The log target shared by the installation steps (libraries, natives,
// assets and the pipeline that runs them).
#pragma once

namespace zl::core {

inline constexpr const char* kInstallLogTarget = "zarvo_launcher_lib::core::install";

}  // namespace zl::core
