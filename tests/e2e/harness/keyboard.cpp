#include "harness/keyboard.hpp"

#include <stdexcept>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zl::e2e {

namespace {

bool has_title(Display* display, Window window, const std::string& title) {
  XTextProperty name{};
  if (!XGetWMName(display, window, &name) || !name.value) return false;
  const bool same = std::string(reinterpret_cast<char*>(name.value), name.nitems) == title;
  XFree(name.value);
  return same;
}

// Depth-first through the tree: the window manager reparents clients into frames.
Window find_titled(Display* display, Window under, const std::string& title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (has_title(display, children[i], title) && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    } else {
      found = find_titled(display, children[i], title);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

Keyboard::Keyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open display " + display);
}

Keyboard::~Keyboard() {
  if (display_) XCloseDisplay(display_);
}

bool Keyboard::focus_window(const std::string& title) {
  const Window window = find_titled(display_, DefaultRootWindow(display_), title);
  if (!window) return false;
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
  return true;
}

void Keyboard::tap(const std::string& keysym) {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (!code) throw std::runtime_error("no key for " + keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

}  // namespace zl::e2e
