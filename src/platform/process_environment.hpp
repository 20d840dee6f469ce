// The environment the programs the launcher starts receive. Start-up takes a
// copy of the launcher's own before it changes anything of it (the window's
// font set-up is meant for the web view's processes alone), and every child,
// the game, the Java probes, loader installers, the opener and the restarted
// launcher, is started with that copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zl::platform {

class ProcessEnvironment {
 public:
  ProcessEnvironment() = default;
  // "NAME=value" entries, in order.
  explicit ProcessEnvironment(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  // A copy of this process's environment as it is now.
  static ProcessEnvironment of_this_process();

  // The value of `name`; nullptr when it is not set.
  const char* get(std::string_view name) const;
  // The same environment with `name` unset.
  ProcessEnvironment without(std::string_view name) const;
  const std::vector<std::string>& entries() const { return entries_; }
  // The entries as the system takes them (ending in nullptr); valid while this object lives.
  std::vector<char*> pointers() const;

 private:
  std::vector<std::string> entries_;
};

using SharedEnvironment = std::shared_ptr<const ProcessEnvironment>;

// `of_this_process`, shared.
SharedEnvironment this_process_environment();

}  // namespace zl::platform
