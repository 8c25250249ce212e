// The unread badge drawn on the status item's icon with cairo, read back pixel by pixel.
#include "platform/linux/tray_badge.h"

#include <gtest/gtest.h>

#include <array>

namespace orv {
namespace {

using Pixel = std::array<std::uint8_t, 4>;  // A, R, G, B

Pixel at(const TrayPixmap& p, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {p.argb[i], p.argb[i + 1], p.argb[i + 2], p.argb[i + 3]};
}

bool red(const Pixel& p) { return p[0] == 0xFF && p[1] > 200 && p[2] < 90 && p[3] < 90; }
bool white(const Pixel& p) { return p[0] == 0xFF && p[1] > 200 && p[2] > 200 && p[3] > 200; }

// A half-transparent grey square: the straight alpha must survive the trip through cairo.
TrayPixmap greyIcon(int size) {
  TrayPixmap p{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  for (std::size_t i = 0; i < p.argb.size(); i += 4) {
    p.argb[i] = 0x80;
    p.argb[i + 1] = p.argb[i + 2] = p.argb[i + 3] = 0x8A;
  }
  return p;
}

TEST(TrayBadge, ACountIsARedBadgeWithWhiteDigitsInTheCornerAndTheRestIsUntouched) {
  struct Case {
    int size;
    std::int64_t count;
    std::string text;
  };
  for (const Case& c : {Case{22, 7, "7"}, Case{22, 42, "42"}, Case{24, 100, "99+"}, Case{22, 12345, "99+"},
                        Case{64, 5, "5"}}) {
    SCOPED_TRACE(std::to_string(c.size) + " px, " + std::to_string(c.count));
    EXPECT_EQ(badgeText(c.count), c.text);
    const TrayPixmap base = greyIcon(c.size);
    const TrayPixmap out = badged(base, c.count);
    ASSERT_EQ(out.argb.size(), base.argb.size());
    const BadgeBox box = badgeBox(c.size, c.size, c.count);
    EXPECT_GE(box.height, 0.55 * c.size) << "legible at tray sizes";
    EXPECT_LE(box.x + box.width, c.size + 0.01);
    EXPECT_GE(box.x, 0);
    if (c.text.size() > 2) {
      EXPECT_GT(box.width, box.height) << "a pill for three characters";
    }

    // Inside the badge above and below the digits: red. The digits: white.
    const int cx = static_cast<int>(box.x + box.width / 2);
    EXPECT_TRUE(red(at(out, cx, static_cast<int>(box.y) + 1)));
    EXPECT_TRUE(red(at(out, cx, static_cast<int>(box.y + box.height) - 2)));
    int whites = 0, reds = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y)
      for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x) {
        whites += white(at(out, x, y));
        reds += red(at(out, x, y));
      }
    EXPECT_GE(whites, 4) << "the number is drawn";
    EXPECT_GT(reds, whites);
    // Away from the badge the icon is as it was, alpha and all.
    EXPECT_EQ(at(out, 0, c.size - 1), at(base, 0, c.size - 1));
    EXPECT_EQ(at(out, 1, c.size / 2 + 2), at(base, 1, c.size / 2 + 2));
  }
}

TEST(TrayBadge, NoCountOrNoUsableImageLeavesTheImageAsItIs) {
  const TrayPixmap icon = greyIcon(22);
  for (std::int64_t count : {0, -1}) EXPECT_EQ(badged(icon, count), icon);
  // Sizes that do not match the bytes, or absurd ones, are not drawn on.
  for (const TrayPixmap& odd : {TrayPixmap{22, 22, std::vector<std::uint8_t>(10)},
                               TrayPixmap{-1, 22, {}}, TrayPixmap{0, 0, {}},
                               TrayPixmap{100000, 100000, std::vector<std::uint8_t>(16)}})
    EXPECT_EQ(badged(odd, 7), odd);
}

TEST(TrayBadge, EveryImageOfTheProtocolListIsBadged) {
  const TrayPixmap small = greyIcon(22), large = greyIcon(48);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (const TrayPixmap* p : {&small, &large})
    g_variant_builder_add(&list, "(ii@ay)", p->width, p->height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p->argb.data(), p->argb.size(), 1));
  GVariant* out = g_variant_ref_sink(badgedPixmaps(g_variant_builder_end(&list), 7));
  ASSERT_EQ(g_variant_n_children(out), 2u);
  for (gsize i = 0; i < 2; ++i) {
    const TrayPixmap& base = i == 0 ? small : large;
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(out, i, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    const TrayPixmap got{w, h, std::vector<std::uint8_t>(data, data + n)};
    EXPECT_EQ(got, badged(base, 7));
    g_variant_unref(bytes);
  }
  g_variant_unref(out);

  // Not a list of images at all: an empty list, nothing read from it.
  GVariant* empty = g_variant_ref_sink(badgedPixmaps(g_variant_new_string("x"), 7));
  EXPECT_EQ(g_variant_n_children(empty), 0u);
  g_variant_unref(empty);
}

}  // namespace
}  // namespace orv
