// Putting a verified update package in place of the running launcher, and
// starting the new launcher in place of this process.
//
// On Linux the launcher is one folder holding its executable. The package's
// executable is written beside the old one under a private temporary name,
// flushed to disk and renamed over it, so at every moment the folder holds
// either the old launcher or the new one. A launcher installed where its user
// may not write (a system package) is told so, and nothing changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/process_environment.hpp"

namespace zl::update {

// The executable this process runs from, with links resolved.
Result<std::filesystem::path> running_executable();
// This process's command line, the program name first.
Result<std::vector<std::string>> running_arguments();

// Unpacks the package (a gzip-compressed tar holding exactly one regular
// file; folder entries are allowed) and replaces `executable` with its file,
// mode 0755. The unpacked file may not exceed `max_unpacked_bytes`. On any
// failure `executable` is left as it was and no temporary file remains.
Status install_package(std::string_view package, const std::filesystem::path& executable,
                       uint64_t max_unpacked_bytes);

// Replaces this process with `executable` started with `args` (args[0] is
// the program name; the executable itself when `args` is empty) in
// `environment`. The new program inherits no open file but standard input,
// output and error. Returns only when the program could not be started.
Status exec_restart(const std::filesystem::path& executable, const std::vector<std::string>& args,
                    const platform::ProcessEnvironment& environment);

// exec_restart, run on the main thread while the calling thread waits for
// its failure. While a process execs, Linux refuses every new thread in it
// (EAGAIN), and GLib ends the process on such a refusal: the main thread is
// the one that starts threads while it draws (pango's font matching), so it
// runs the exec itself and starts none meanwhile. Never call it on the main thread.
Status exec_restart_on_main(const std::filesystem::path& executable, const std::vector<std::string>& args,
                            const platform::ProcessEnvironment& environment);

}  // namespace zl::update
