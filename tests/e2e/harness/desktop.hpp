// A private X display for one test: Xvfb with openbox as the window manager
// and a D-Bus session bus, plus a private HOME and XDG folders.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "harness/process.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {

inline constexpr int kScreenWidth = 1400;
inline constexpr int kScreenHeight = 900;

class Desktop {
 public:
  Desktop();  // throws when a part cannot start
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }
  const std::filesystem::path& home() const { return dir_.path(); }
  // What programs on this desktop run with.
  const Environment& environment() const { return env_; }

 private:
  zl::testing::TempDir dir_;
  std::string display_;
  Environment env_;
  std::unique_ptr<Process> xvfb_, bus_, wm_;
};

}  // namespace zl::e2e
