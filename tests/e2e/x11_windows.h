#pragma once
// Finding the shell's windows on the test's X server. Include after the other headers: Xlib's
// macros clash with some of them.
#include <X11/Xlib.h>

#include <string>

namespace orv::e2e {

// A window's title as the window sets it (_NET_WM_NAME); "" when it has none.
inline std::string windowName(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return name;
}

// A top-level window whose name begins with `prefix`, the topmost such; 0 when there is none.
inline Window windowNamed(Display* display, const std::string& prefix) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = count; i-- > 0 && !found;)
    if (windowName(display, children[i]).starts_with(prefix)) found = children[i];
  if (children) XFree(children);
  return found;
}

}  // namespace orv::e2e
