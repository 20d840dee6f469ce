/*
 * Gathers the places to look for Java from two environment variables and a fixed set of folders
 * per platform, building paths without checking that they exist.
 */
#include "platform/java_places.hpp"

#include <cstdlib>


namespace zl::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  // Copied at once, because a later setenv may overwrite what getenv points to; a variable set to
  // nothing gives an empty string, not nullopt.
  return std::string(value);
}

}  // namespace

std::vector<fs::path> macos_java_roots(const std::optional<fs::path>& home) {
  std::vector<fs::path> roots = {"/Library/Java/JavaVirtualMachines", "/System/Library/Java/JavaVirtualMachines",
                                 "/opt/homebrew/opt", "/usr/local/opt"};
  if (home) roots.push_back(*home / "Library/Java/JavaVirtualMachines");
  return roots;
}

std::vector<fs::path> linux_java_roots(const std::optional<fs::path>& data_root) {
  std::vector<fs::path> roots = {"/usr/lib/jvm"};
  if (data_root) roots.push_back(*data_root / "runtime");
  return roots;
}

JavaSearchPlaces java_search_places(const fs::path& data_root, const std::optional<fs::path>& home) {
  JavaSearchPlaces places;
  places.java_home = environment("JAVA_HOME");
  places.path = environment("PATH");
#if defined(__APPLE__)
  (void)data_root;
  places.scan_roots = macos_java_roots(home);
#else
  (void)home;
  // The plain path converts to a filled optional, so "runtime" is always listed here; an empty
  // data_root would give the relative path "runtime".
  places.scan_roots = linux_java_roots(data_root);
#endif
  return places;
}

}  // namespace zl::platform
