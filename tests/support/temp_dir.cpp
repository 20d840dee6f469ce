/*
 * Manages scratch folders and HOME for tests, undoing both in destructors, and reads and writes
 * whole files as bytes. The home helper owns a scratch folder and points the process-wide HOME
 * variable at it.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zl::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zl-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A folder is visited before the iterator descends into it, so the added rights already help
    // the next step. Links are skipped because changing permissions follows them, out of this
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The iterator does not visit the root folder itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() {
  if (const char* h = std::getenv("HOME")) old_home_ = h;
  setenv("HOME", dir_.path().c_str(), 1);
}

// This body runs before `dir_` is destroyed, so HOME is put back before its folder goes. A HOME
// that was unset at the start is unset again.
TempHome::~TempHome() {
  if (old_home_) {
    setenv("HOME", old_home_->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

std::filesystem::path TempHome::data_root() const {
  return dir_.path() / "Library" / "Application Support" / "Zarvo";
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out << content;
}

}  // namespace zl::testing
