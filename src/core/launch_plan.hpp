// What the installation hands to the launch: the merged version to start,
// its id and main class, the class path, the natives and assets folders,
// the asset index and the Java that runs it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/java.hpp"
#include "core/version_json.hpp"

namespace zl::core {

struct LaunchPlan {
  VersionJson version;
  std::string version_id;
  std::string main_class;
  std::vector<std::filesystem::path> classpath;
  std::filesystem::path natives_dir;
  std::filesystem::path assets_root;
  std::string asset_index;
  JavaInstallation java;
};

}  // namespace zl::core
