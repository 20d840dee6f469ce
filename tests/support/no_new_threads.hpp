// Test helper, for a forked child only: from the call on, the process can
// start no thread and no process, as when the system's limit is reached.
#pragma once

namespace zl::testing {

// Counts the process under a user that runs nothing else, gives up the rights
// that pass the limit (files are still reached as before), and sets the
// limit to the one process there is. Whether a thread can indeed no longer start.
bool forbid_new_threads();

}  // namespace zl::testing
