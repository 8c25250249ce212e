#pragma once
// Finding the shell's windows on the test's X server. Include after the other headers: Xlib's
// macros clash with some of them.
#include <X11/Xlib.h>

#include <string>

namespace orv::e2e {

// A top-level window whose name begins with `prefix`, the topmost such; 0 when there is none.
inline Window windowNamed(Display* display, const std::string& prefix) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window found = 0;
  for (unsigned int i = count; i-- > 0 && !found;) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      if (std::string(reinterpret_cast<char*>(data), items).starts_with(prefix)) found = children[i];
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace orv::e2e
