/*
 * Replaces the launcher's executable with the one from a package held in memory, then starts it in
 * place of this process. install_package opens an AtomicFile for the target path,
 * unpack_executable streams the archive's single regular file into it, and the commit comes only
 * after the whole archive has been read without error. No signature is checked here, so the
 * package bytes must be verified before they are passed in. exec_restart hands back a Status only
 * on failure, because a successful execve does not return.
 */
#include "core/update/install.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/tasks.hpp"

#if defined(__APPLE__)
#include <crt_externs.h>
#include <mach-o/dyld.h>
#else
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

namespace zl::update {

namespace {

namespace fs = std::filesystem;

// As the unique_ptr's deleter this frees the reader on every early return of unpack_executable.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// EROFS counts too: a read-only mount refuses the write whatever rights the user has.
bool is_permission_error(int err) { return err == EACCES || err == EPERM || err == EROFS; }

LauncherError cannot_write_here(const fs::path& dir) {
  return LauncherError::message(fmt::format(
      "the launcher is installed in {}, where this user may not write, so it cannot update itself; "
      "update it the way it was installed",
      dir.string()));
}

// The error text belongs to the archive handle, so it is formatted into the message while the
// handle is still open. libarchive may have no text to give, hence the null check.
LauncherError archive_failure(archive* a, std::string_view what) {
  const char* why = archive_error_string(a);
  return LauncherError::archive(fmt::format("{}: {}", what, why ? why : "unknown error"));
}


// A failure to write beside the executable: said plainly when this user may
// not write in its folder at all.
LauncherError write_failure(const fs::path& executable, LauncherError error) {
  // Only an error that carries an OS error number can be reworded. Others, such as a full disk
  // (ENOSPC), pass through unchanged.
  if (error.os_error() && is_permission_error(*error.os_error())) return cannot_write_here(executable.parent_path());
  return error;
}

// Streams the package's one regular file into `fd`.
Status unpack_executable(std::string_view package, platform::AtomicFile& file, uint64_t max_unpacked_bytes) {
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return LauncherError::archive("libarchive could not start");
  // Only gzip and tar support are registered, so a zip file or an xz-compressed tar is not
  // recognised and ends in an error.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // libarchive reads straight from the caller's memory, so `package` must stay valid until the
  // reader is freed.
  if (archive_read_open_memory(a.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return archive_failure(a.get(), "the update package cannot be read");
  }
  bool found = false;
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Stricter than libarchive requires: a header that comes with a mere warning (ARCHIVE_WARN) is
    // refused as well.
    if (rc != ARCHIVE_OK) return archive_failure(a.get(), "the update package is damaged");
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto type = archive_entry_filetype(entry);
    // Folder entries create nothing on disk. Entry names serve only in error messages and never
    // choose where data is written.
    if (type == AE_IFDIR) continue;
    // A tar hard link can be reported with the regular file type while it only points at another
    // entry, so the type test alone would let it through.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      return LauncherError::archive(fmt::format("the update package holds {}, which is not a regular file", name));
    }
    // The first file's bytes are already in `file` by now, but this error makes install_package
    // return before its commit.
    if (found) return LauncherError::archive("the update package holds more than one file");
    found = true;
    uint64_t written = 0;
    char buffer[64 * 1024];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
      if (n < 0) return archive_failure(a.get(), "the update package is damaged");
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      // Counts the bytes really unpacked and checks them before the write. With a limit of 100000,
      // a first chunk of 65536 passes; a second of 34465 makes 100001 and is refused unwritten.
      if (written > max_unpacked_bytes) {
        return LauncherError::archive(
            fmt::format("the launcher in the update package is larger than {} bytes", max_unpacked_bytes));
      }
      ZL_CHECK(file.write(std::string_view(buffer, static_cast<size_t>(n))));
    }
    if (written == 0) return LauncherError::archive(fmt::format("the launcher {} in the update package is empty", name));
  }
  if (!found) return LauncherError::archive("the update package holds no launcher");
  return ok_status();
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
#if defined(__APPLE__)
  uint32_t size = 0;
  // Called with no room, this fails on purpose and stores the needed size, terminator included, in
  // `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return LauncherError::message("cannot find the launcher's executable");
  // Drops the terminator and anything after it, which would otherwise stay inside the path.
  raw.resize(std::strlen(raw.c_str()));
  auto path = fs::canonical(raw, ec);
#else
  // The kernel's link to the running binary. Once that file has been renamed over, the link names
  // a deleted file and no longer resolves, so the path must be asked for before an install.
  auto path = fs::canonical("/proc/self/exe", ec);
#endif
  if (ec) return LauncherError::from_error_code(ec);
  return path;
}

Result<std::vector<std::string>> running_arguments() {
  std::vector<std::string> args;
#if defined(__APPLE__)
  const int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#else
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return LauncherError::from_errno(errno);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL: "launcher\0--x\0" gives "launcher" from 0 and "--x" from 9,
    // then stops at 13, the size. Two NULs in a row keep an empty argument, and a tail without a
    // NUL is kept too.
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
#endif
  return args;
}

Status install_package(std::string_view package, const std::filesystem::path& executable,
                       uint64_t max_unpacked_bytes) {
  if (executable.empty() || !executable.has_filename()) {
    return LauncherError::message("the launcher's executable is not known, so the update has nowhere to go");
  }
  auto created = platform::AtomicFile::create(executable, 0755);
  if (!created) return write_failure(executable, std::move(created).error());
  platform::AtomicFile file = std::move(created).value();
  // A bad package returns here, before the commit, so the old executable stays in place.
  ZL_CHECK(unpack_executable(package, file, max_unpacked_bytes));
  // fsync: a launcher lost to a power cut right after its update would not start again.
  if (auto committed = file.commit(platform::Sync::Data); !committed) {
    return write_failure(executable, std::move(committed).error());
  }
  return ok_status();
}

Status exec_restart(const std::filesystem::path& executable, const std::vector<std::string>& args,
                    const platform::ProcessEnvironment& environment) {
  // These pointers borrow from `args` and `program`, which both outlive the execve call. The list
  // must end in a null pointer.
  std::vector<char*> argv;
  std::string program = executable.string();
  if (args.empty()) argv.push_back(program.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
#if !defined(__APPLE__)
  // Log files, sockets and pipes opened without close-on-exec would leak into the new launcher.
  (void)::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
#endif
  std::vector<char*> envp = environment.pointers();
  ::execve(executable.c_str(), argv.data(), envp.data());
  // Reached only when execve failed. The descriptors were marked close-on-exec, not closed, so
  // this process still has them open.
  return LauncherError::message(
      fmt::format("could not start the updated launcher {}: {}", executable.string(), std::strerror(errno)));
}

Status exec_restart_on_main(const std::filesystem::path& executable, const std::vector<std::string>& args,
                            const platform::ProcessEnvironment& environment) {
  // A promise can only be moved; holding it by shared_ptr keeps the lambda copyable.
  auto failure = std::make_shared<std::promise<Status>>();
  std::future<Status> failed = failure->get_future();
  // Capturing the parameters by reference works because this function waits in failed.get() until
  // exec_restart has returned. On success no value is ever set, as the whole process has been
  // replaced.
  tasks::post_to_main([failure, &executable, &args, &environment] {
    failure->set_value(exec_restart(executable, args, environment));
  });
  return failed.get();
}

}  // namespace zl::update
