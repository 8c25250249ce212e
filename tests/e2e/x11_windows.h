#pragma once
// Finding the shell's windows on the test's X server. Include after the other headers: Xlib's
// macros clash with some of them.
#include <X11/Xlib.h>

#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orv::e2e {

// Windows come and go while a test reads them (a popup closes itself, a dialog goes): an X error
// about a window that went away must not end the test's process, as Xlib's own handler would.
inline void ignoreGoneWindows() {
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
}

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

// A window's WM_CLASS as "instance/class"; "" when it has none.
inline std::string windowClass(Display* display, Window window) {
  XClassHint hint{};
  if (!window || !XGetClassHint(display, window, &hint)) return "";
  std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return both;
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

// One pixel as red, green and blue.
struct Rgb8 {
  std::uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

// The pixels of the centred `width` x `height` patch of a window as the screen shows it, row by
// row; empty when the window cannot be read (not mapped yet, gone, smaller than the patch).
inline std::vector<Rgb8> centrePixels(Display* display, Window window, int width, int height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      attributes.width < width || attributes.height < height)
    return {};
  // Errors (a window going away between the calls) must not end the reader.
  auto previous = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(display, window, (attributes.width - width) / 2, (attributes.height - height) / 2,
                            width, height, AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!image) return {};
  std::vector<Rgb8> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      pixels.push_back({static_cast<std::uint8_t>((p & image->red_mask) >> 16),
                        static_cast<std::uint8_t>((p & image->green_mask) >> 8),
                        static_cast<std::uint8_t>(p & image->blue_mask)});
    }
  XDestroyImage(image);
  return pixels;
}

// The splash as the main window shows it: its dark blue behind, and white text on it.
inline bool showsSplash(const std::vector<Rgb8>& pixels) {
  std::size_t blue = 0, white = 0;
  for (const Rgb8& p : pixels) {
    if (p.r >= 28 && p.r <= 34 && p.g >= 38 && p.g <= 45 && p.b >= 89 && p.b <= 95) ++blue;
    if (p.r > 230 && p.g > 230 && p.b > 230) ++white;
  }
  return !pixels.empty() && blue > pixels.size() / 2 && white >= 20;
}

// At least half of the pixels have exactly this colour.
inline bool mostly(const std::vector<Rgb8>& pixels, Rgb8 colour) {
  std::size_t n = 0;
  for (const Rgb8& p : pixels) n += p == colour;
  return !pixels.empty() && n > pixels.size() / 2;
}

}  // namespace orv::e2e
