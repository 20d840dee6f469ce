// An undecorated window has no frame to resize it by: thin zones along the
// edges and corners of the window, above the web view, start a resize drag.
#pragma once

#include <gtk/gtk.h>

namespace zl::shell {

// Adds the zones to `overlay` (whose main child is the web view) of `window`.
void add_resize_edges(GtkOverlay* overlay, GtkWindow* window);

}  // namespace zl::shell
