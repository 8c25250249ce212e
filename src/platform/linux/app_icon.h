#pragma once
// The application icon compiled into the program, so that the tray, the splash, the about dialog
// and the windows show it whether or not the program is installed.
#include <gdk/gdk.h>

#include <string>
#include <vector>

namespace orv {

// The sizes compiled in, in pixels.
inline constexpr int appIconSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256};

// Makes the compiled-in icons part of `display`'s icon theme under the name `appId`, and the
// default icon of the program's windows.
void addAppIconsToTheme(GdkDisplay* display);

// The resource path of the compiled-in PNG of `size` pixels ("" for a size that is not there).
std::string appIconResource(int size);

// The icon at `size` pixels, row by row, as ARGB32 in network byte order (alpha first, not
// premultiplied), as StatusNotifierItem pixmaps are; empty for a size that is not compiled in.
std::vector<unsigned char> appIconArgb(int size);

}  // namespace orv
