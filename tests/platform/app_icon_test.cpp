// The application icon compiled into the program: found by GTK's icon theme with nothing
// installed, and handed to the tray in the byte order its protocol wants.
#include "platform/linux/app_icon.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "app/app_info.h"

namespace orv {
namespace {

TEST(AppIcon, TheIconThemeFindsEachSizeWithNothingInstalled) {
  gtk_init();
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_TRUE(display);
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  // No theme folders at all: only what the program carries can be found.
  const std::string empty = std::filesystem::temp_directory_path() / "orv-no-icons";
  std::filesystem::create_directories(empty);
  const char* path[] = {empty.c_str(), nullptr};
  gtk_icon_theme_set_search_path(theme, path);
  ASSERT_FALSE(gtk_icon_theme_has_icon(theme, appId));

  addAppIconsToTheme(display);
  addAppIconsToTheme(display);  // a second window's display setup changes nothing
  EXPECT_TRUE(gtk_icon_theme_has_icon(theme, appId));
  EXPECT_STREQ(gtk_window_get_default_icon_name(), appId);
  for (int size : {16, 22, 48, 96, 128, 256}) {
    SCOPED_TRACE(size);
    GtkIconPaintable* icon =
        gtk_icon_theme_lookup_icon(theme, appId, nullptr, size, 1, GTK_TEXT_DIR_LTR, GtkIconLookupFlags(0));
    ASSERT_TRUE(icon);
    GFile* file = gtk_icon_paintable_get_file(icon);
    ASSERT_TRUE(file) << "no icon file: the theme fell back to its missing-image icon";
    char* uri = g_file_get_uri(file);
    // The drawn size itself, not a scaled neighbour.
    EXPECT_EQ(std::string(uri), "resource://" + appIconResource(size));
    g_free(uri);
    g_object_unref(file);
    g_object_unref(icon);
  }
}

// One pixel of an ARGB32 row-by-row image.
struct Argb {
  int a, r, g, b;
};
Argb pixel(const std::vector<unsigned char>& image, int size, int x, int y) {
  const unsigned char* p = &image[(static_cast<std::size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, TrayPixelsAreTheIconInNetworkByteOrder) {
  for (int size : appIconSizes) EXPECT_EQ(appIconArgb(size).size(), std::size_t(size) * size * 4) << size;
  EXPECT_TRUE(appIconArgb(20).empty());
  EXPECT_TRUE(appIconArgb(512).empty()) << "only in the theme, not compiled in";
  EXPECT_TRUE(appIconResource(0).empty());

  const std::vector<unsigned char> icon = appIconArgb(22);
  ASSERT_EQ(icon.size(), 22u * 22 * 4);
  // The rounded corner is see-through; alpha comes first.
  EXPECT_LT(pixel(icon, 22, 0, 0).a, 0x40);
  // The navy ground beside the bag: opaque, blue well above red and green.
  const Argb ground = pixel(icon, 22, 2, 11);
  EXPECT_EQ(ground.a, 0xFF);
  EXPECT_GT(ground.b, ground.r + 50);
  EXPECT_GT(ground.b, ground.g + 50);
  // The white bag, left of its "O".
  const Argb bag = pixel(icon, 22, 6, 16);
  EXPECT_EQ(bag.a, 0xFF);
  EXPECT_GT(bag.r, 240);
  EXPECT_GT(bag.g, 240);
  EXPECT_GT(bag.b, 240);
}

}  // namespace
}  // namespace orv
