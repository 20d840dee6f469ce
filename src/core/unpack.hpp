// Writing files that come from outside (archive entries, copied trees) below
// one folder without ever leaving it. Every folder on the way is entered
// with O_NOFOLLOW, so a link already in the folder is never followed; every
// file is written by `platform::AtomicFile::create_in` on that folder and
// committed only when all its bytes arrived and checked out, so a failure
// leaves the old file or none, never half of one. A link where a file goes
// is replaced by the commit's rename, never written through.
//
//   ZL_TRY(auto folder, core::UnpackFolder::create(dest));
//   ZL_TRY(auto placed, folder.write_entry(relative, archive, entry));
//   if (placed != core::Placement::Written) log->warn("skipping unsafe zip entry: {}", entry.name);
//
// Only the folder given to `create` may be reached through a link (it was
// chosen by the player); a caller that must not follow even that opens its
// parent and passes the last folder as the first part of every name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/zip.hpp"

namespace zl::core {

// The folder all archive entry names share, followed by "/", or nothing.
// Names use "/" as separator; a name that is empty or starts with "/" is not
// looked at. The folder counts only when some name goes on below it.
std::optional<std::string> common_top_folder(const std::vector<std::string>& names);

enum class Placement {
  Written,      // the file is in place
  UnsafeName,   // `safe_join` refused the name; nothing written
  ThroughLink,  // a folder on the way is a symbolic link; nothing written
};

// Receives the bytes of one file in pieces; an error stops the write.
using ByteSink = std::function<Status(std::string_view)>;
// Feeds the whole content of one file to the sink; its own errors end the write.
using ByteSource = std::function<Status(const ByteSink&)>;

class UnpackFolder {
 public:
  // Creates `root` with its missing parents (0777 before the umask) and
  // opens it. An Io error when it cannot be made or opened.
  static Result<UnpackFolder> create(const std::filesystem::path& root);

  UnpackFolder(UnpackFolder&& other) noexcept;
  UnpackFolder& operator=(UnpackFolder&& other) noexcept;
  UnpackFolder(const UnpackFolder&) = delete;
  UnpackFolder& operator=(const UnpackFolder&) = delete;
  ~UnpackFolder();

  const std::filesystem::path& path() const { return root_path_; }

  // Writes the bytes of `source` to `relative` below the folder. The name is
  // split at "/" and "\" and checked with `safe_join`; missing folders are
  // made (0777 before the umask). The new file gets 0666 before the umask,
  // or exactly `exact_mode` when given. Io errors for the disk, and the
  // source's own errors, end the write with nothing left behind.
  Result<Placement> write(std::string_view relative, const ByteSource& source,
                          std::optional<mode_t> exact_mode = std::nullopt);

  // The same for a file named by its folders and its own name, one part
  // each, exactly as a folder listing gives them (copies of the player's own
  // files): any legal name is taken as it is, never split at "\" nor checked
  // by `safe_join`. Only "", ".", ".." and parts holding "/" or NUL are refused.
  Result<Placement> write_parts(std::vector<std::string> parts, const ByteSource& source,
                                std::optional<mode_t> exact_mode = std::nullopt);

  // The same for the decompressed content of one archive entry; the entry's
  // checksum is checked before the file is put in place, and damaged data is
  // an Io error (check that the entry opens first: `Archive::check_opens`).
  // A link entry is written as a file holding the link's text. `tap`, when
  // given, sees each piece before it is written; its error ends the write.
  Result<Placement> write_entry(std::string_view relative, const zip::Archive& archive, const zip::Entry& entry,
                                const ByteSink& tap = {});

 private:
  UnpackFolder(std::filesystem::path root_path, int root_fd) : root_path_(std::move(root_path)), root_fd_(root_fd) {}
  // The folder `parts` below the root, made where missing; -1 with `through_link`
  // set when a link stands on the way.
  Result<int> open_parent(const std::vector<std::string>& parts, bool& through_link);
  void close_all();

  std::filesystem::path root_path_;
  int root_fd_ = -1;
  // The parent of the last file written: archives list a folder's files together.
  std::vector<std::string> cached_parts_;
  int cached_fd_ = -1;
};

}  // namespace zl::core
