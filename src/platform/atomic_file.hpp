// The one way the launcher writes a file: bytes go to a private temporary
// sibling, which is renamed over the target only on commit and removed on
// every other path. A crash leaves the old file or the new one, never half.
//
//   ZL_TRY(auto file, platform::AtomicFile::create(target));
//   ZL_CHECK(file.write(bytes));
//   ZL_CHECK(file.commit(platform::Sync::None));  // or Sync::Data: fsync first
//
// The sibling is opened O_EXCL|O_NOFOLLOW|O_CLOEXEC under a name that holds
// the writing process's id and start time (".{name}.zl-{pid}-{start}-{random}.part"),
// so a later run can tell the leftovers of a dead process from a live writer's:
// the first file a process writes into a folder first removes those there.
// A name too long to carry that tail beside it within the file system's name
// limit is replaced by a short digest of it in the temporary's name.
// The target itself may be a link or absent: the rename replaces the link,
// never writes through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::platform {

enum class Sync {
  None,  // flushed to the kernel only: caches and downloads that a check guards
  Data,  // fsync before the rename (and the folder after it): files whose loss costs the player something
};

class AtomicFile {
 public:
  // Opens the temporary sibling of `target` with exactly `mode` (the umask
  // does not narrow it). The target's folder must exist.
  static Result<AtomicFile> create(const std::filesystem::path& target, mode_t mode = 0644);

  // The same for the file `name` in the open folder `folder` (a single
  // component, no separator), for writers that open each folder on the way
  // themselves so that no link on it is followed. `shown` names the target in
  // errors. The folder descriptor is duplicated; the caller keeps its own.
  static Result<AtomicFile> create_in(int folder, std::string_view name, const std::filesystem::path& shown,
                                      mode_t mode = 0644);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the sibling unless committed

  Status write(std::string_view bytes);
  int fd() const { return fd_; }
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temp_; }

  // Closes the sibling and renames it over the target.
  Status commit(Sync sync);
  // Removes the sibling now (also done by the destructor).
  void discard();

 private:
  AtomicFile() = default;
  std::filesystem::path target_;  // as shown
  std::filesystem::path temp_;    // as shown; empty once committed or removed
  int folder_ = -1;               // owned; -1: the names below are paths
  std::string target_name_;       // what the system calls are given
  std::string temp_name_;
  int fd_ = -1;
};

// The whole text to `target` through an AtomicFile.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, Sync sync,
                             mode_t mode = 0644);

// The bytes of the regular file `source` (never read through a link) to
// `target` the same way.
Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target, Sync sync,
                            mode_t mode = 0644);

// A fresh temporary sibling name for `file_name`, in this writer's form, for
// writers that open it relative to a folder descriptor (unpacking walks
// folders without following links). Leftovers are then removed alike.
// AtomicFile::create_in does the same and also removes the sibling on failure.
// The result is at most `name_max` bytes long for any name the folder takes:
// a name too long to carry the owner part is replaced by a digest of it.
std::string temporary_sibling_name(std::string_view file_name, size_t name_max = 255);

// True for the name of one entry of a folder: not "", "." or "..", and
// holding neither "/" nor NUL. The only names AtomicFile::create_in takes.
bool is_single_component(std::string_view name);

// True for a name this writer gives its temporary siblings.
bool is_atomic_temporary_name(std::string_view file_name);

// True for a name this writer gives its temporaries whose writer no longer
// runs (a folder built under such a name and left behind, too).
bool is_abandoned_temporary_name(std::string_view file_name);

// Removes the temporary siblings in `folder` (not below it) left by processes
// that no longer run; a live writer's are kept. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace zl::platform
