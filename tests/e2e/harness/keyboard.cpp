/*
 * Sends synthetic key events through XTest to whatever holds the input focus, and finds windows by
 * title to give them that focus. Callers get true from focus_window first and type afterwards,
 * since the key methods name no window. Key names and characters become keycodes of the display's
 * current layout, and both routes end in press_release. One X connection, opened at construction,
 * carries it all.
 */
#include "harness/keyboard.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include "harness/x_display.hpp"

namespace zl::e2e {

namespace {

// The title as the window manager shows it: _NET_WM_NAME (UTF-8), where
// GTK puts a title that Latin-1 cannot hold, else WM_NAME.
bool has_title(Display* display, Window window, const std::string& title) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &value) ==
          Success &&
      value) {
    const bool same = type == utf8 && std::string(reinterpret_cast<char*>(value), count) == title;
    XFree(value);
    // A UTF-8 title settles the answer even when it differs; WM_NAME is consulted only when that
    // property is absent or has another type.
    if (type == utf8) return same;
  }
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
  // A window whose tree cannot be read counts as having no match: 0 stands for "not found"
  // throughout.
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // A window with the right title that is not viewable is no match, but its own children are
    // still searched.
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

Keyboard::Keyboard(const std::string& display) : display_(open_display(display)) {}

Keyboard::~Keyboard() {
  if (display_) XCloseDisplay(display_);
}

bool Keyboard::focus_window(const std::string& title) {
  const Window window = find_titled(display_, DefaultRootWindow(display_), title);
  if (!window) return false;
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  // Xlib buffers requests; the sync returns once the server has handled the raise and the focus
  // change.
  XSync(display_, False);
  return true;
}

namespace {

KeyCode code_of(Display* display, KeySym sym, const std::string& name) {
  // XKeysymToKeycode gives 0 for a keysym the layout lacks, so unknown names and unmapped keys
  // both end in the exception below.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (!code) throw std::runtime_error("no key for " + name);
  return code;
}

// Presses `code` with `held` (0: none) down around it.
void press_release(Display* display, KeyCode code, KeyCode held) {
  // The held key goes down first and comes up last, so the server sees the whole tap of `code`
  // inside it.
  if (held) XTestFakeKeyEvent(display, held, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (held) XTestFakeKeyEvent(display, held, False, CurrentTime);
  XSync(display, False);
}

}  // namespace

void Keyboard::tap(const std::string& keysym) {
  press_release(display_, code_of(display_, XStringToKeysym(keysym.c_str()), keysym), 0);
}

void Keyboard::tap_with(const std::string& modifier, const std::string& keysym) {
  // Both keycodes are looked up before press_release sends anything, so an unknown name throws
  // without leaving a modifier pressed.
  press_release(display_, code_of(display_, XStringToKeysym(keysym.c_str()), keysym),
                code_of(display_, XStringToKeysym(modifier.c_str()), modifier));
}

void Keyboard::type_char(char c) {
  const KeyCode shift = code_of(display_, XK_Shift_L, "Shift_L");
  // A printable ASCII character's keysym is its own code.
  const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
  const KeyCode code = code_of(display_, sym, std::string(1, c));
  // Level 0 of the key is what it gives without Shift. On a US layout 'A' and 'a' share a key
  // whose level 0 is 'a', so 'A' needs Shift and 'a' does not.
  const bool unshifted = XkbKeycodeToKeysym(display_, code, 0, 0) == sym;
  press_release(display_, code, unshifted ? 0 : shift);
}

void Keyboard::type_text(const std::string& text) {
  for (const char c : text) {
    // The pauses add up: "/tmp" takes about 150 + 3 * 25 = 225 ms.
    type_char(c);
    // At a person's pace: a file dialog's location field completes names as
    // it goes, and keys that outrun it land in the wrong place.
    std::this_thread::sleep_for(std::chrono::milliseconds(c == '/' ? 150 : 25));
  }
}

void Keyboard::type_text(const std::string& text, std::chrono::milliseconds pace) {
  for (const char c : text) {
    type_char(c);
    std::this_thread::sleep_for(pace);
  }
}

}  // namespace zl::e2e
