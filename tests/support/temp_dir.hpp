// Test helpers: a private temporary folder, and a temporary HOME that is put
// back when the test ends. No test touches the real home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zl::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets HOME to a fresh temporary folder for the lifetime of the object.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  // The launcher's data root under this HOME.
  std::filesystem::path data_root() const;

 private:
  TempDir dir_;
  std::optional<std::string> old_home_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace zl::testing
