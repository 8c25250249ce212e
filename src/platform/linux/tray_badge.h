#pragma once
// The unread count drawn on the status item's icon, for the panels that show an icon but no
// label beside it (the label is a protocol extension that many ignore).
#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// One image of the icon as the tray protocol carries it: ARGB32 with straight (not
// premultiplied) alpha, each pixel's bytes in network order (A, R, G, B), row after row.
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
  bool operator==(const TrayPixmap&) const = default;
};

// What the badge says: "" below 1, the number up to 99, "99+" above.
std::string badgeText(std::int64_t count);

// Where the badge lies on a `width` × `height` image: in the top-right corner, a circle for one
// or two digits, a pill as wide as needed (up to the whole width) for "99+".
struct BadgeBox {
  double x = 0, y = 0, width = 0, height = 0;
};
BadgeBox badgeBox(int width, int height, std::int64_t count);

// `base` with a red badge and the count in white on it; below 1, or for an image that is not
// a whole ARGB32 picture, `base` unchanged.
TrayPixmap badged(const TrayPixmap& base, std::int64_t count);

// The same for the protocol's whole list of images (type a(iiay)); takes `base` (a floating
// reference is sunk) and answers a new floating value. Entries that do not read as images
// are passed on as they are.
GVariant* badgedPixmaps(GVariant* base, std::int64_t count);

}  // namespace orv
