// Connections to the test display. Every one the harness, its tests and the
// window benchmarks open goes through here, so that one X error handler
// holds for all of them.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace zl::e2e {

// Opens `name` (throws when it cannot). The desktop's windows come and go
// while a connection looks through them (a launcher's menu closing, a
// window restarting, a program started beside it): one gone by the time it is
// asked about (BadWindow, BadDrawable) is no error of the run, which Xlib's own
// handler would end. Any other error is told on stderr and the run goes on.
Display* open_display(const std::string& name);

}  // namespace zl::e2e
