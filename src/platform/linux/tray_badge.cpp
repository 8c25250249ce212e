#include "platform/linux/tray_badge.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orv {

std::string badgeText(std::int64_t count) {
  if (count < 1) return {};
  if (count > 99) return "99+";
  return std::to_string(count);
}

BadgeBox badgeBox(int width, int height, std::int64_t count) {
  const std::string text = badgeText(count);
  if (text.empty() || width <= 0 || height <= 0) return {};
  // About 60 % of the icon: at the 22–24 px of most panels two digits in it still read.
  const double size = std::min(width, height);
  const double diameter = std::max(std::round(size * 0.6), std::min(size, 9.0));
  // "99+" needs about twice the room of one digit: a pill instead of a circle.
  const double w = text.size() > 2 ? std::min<double>(width, std::round(diameter * 1.6)) : diameter;
  return {width - w, 0, w, diameter};
}

namespace {

void pill(cairo_t* cr, const BadgeBox& box) {
  const double r = box.height / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, box.x + box.width - r, box.y + r, r, -G_PI / 2, G_PI / 2);
  cairo_arc(cr, box.x + r, box.y + r, r, G_PI / 2, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// Straight network-order ARGB to cairo's premultiplied native words, and back.
void toCairo(const std::uint8_t* in, unsigned char* out, int count) {
  for (int i = 0; i < count; ++i, in += 4) {
    const unsigned a = in[0];
    const auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
    const std::uint32_t word = (a << 24) | (pre(in[1]) << 16) | (pre(in[2]) << 8) | pre(in[3]);
    reinterpret_cast<std::uint32_t*>(out)[i] = word;
  }
}

void fromCairo(const unsigned char* in, std::uint8_t* out, int count) {
  for (int i = 0; i < count; ++i, out += 4) {
    const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(in)[i];
    const unsigned a = word >> 24;
    const auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
    out[0] = static_cast<std::uint8_t>(a);
    out[1] = static_cast<std::uint8_t>(straight((word >> 16) & 0xFF));
    out[2] = static_cast<std::uint8_t>(straight((word >> 8) & 0xFF));
    out[3] = static_cast<std::uint8_t>(straight(word & 0xFF));
  }
}

}  // namespace

TrayPixmap badged(const TrayPixmap& base, std::int64_t count) {
  const std::string text = badgeText(count);
  // A protocol image is small; anything else is passed on without being drawn on.
  constexpr int maxSide = 1024;
  if (text.empty() || base.width <= 0 || base.height <= 0 || base.width > maxSide ||
      base.height > maxSide ||
      base.argb.size() != static_cast<std::size_t>(base.width) * base.height * 4)
    return base;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, base.width, base.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return base;
  }
  const int stride = cairo_image_surface_get_stride(surface);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < base.height; ++y)
    toCairo(&base.argb[static_cast<std::size_t>(y) * base.width * 4], data + y * stride, base.width);
  cairo_surface_mark_dirty(surface);
  const std::vector<unsigned char> before(data, data + static_cast<std::size_t>(stride) * base.height);

  cairo_t* cr = cairo_create(surface);
  const BadgeBox box = badgeBox(base.width, base.height, count);
  pill(cr, box);
  cairo_set_source_rgb(cr, 0xE5 / 255.0, 0x39 / 255.0, 0x35 / 255.0);
  cairo_fill(cr);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  // As large as fits: most of the badge's height, narrower where the digits need it.
  double fontSize = box.height * 0.78;
  cairo_set_font_size(cr, fontSize);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  const double room = box.width - std::max(2.0, box.height * 0.3);
  if (ext.width > room && ext.width > 0) {
    fontSize *= room / ext.width;
    cairo_set_font_size(cr, fontSize);
    cairo_text_extents(cr, text.c_str(), &ext);
  }
  cairo_move_to(cr, box.x + (box.width - ext.width) / 2 - ext.x_bearing,
                box.y + (box.height - ext.height) / 2 - ext.y_bearing);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);

  cairo_surface_flush(surface);
  // Only what the badge covered is taken back: premultiplying loses a little of a
  // half-transparent pixel, and the rest of the icon must stay exactly as it came.
  TrayPixmap out = base;
  for (int y = 0; y < base.height; ++y)
    for (int x = 0; x < base.width; ++x) {
      const std::size_t offset = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      if (std::memcmp(data + offset, before.data() + offset, 4) != 0)
        fromCairo(data + offset, &out.argb[(static_cast<std::size_t>(y) * base.width + x) * 4], 1);
    }
  cairo_surface_destroy(surface);
  return out;
}

GVariant* badgedPixmaps(GVariant* base, std::int64_t count) {
  g_variant_ref_sink(base);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (g_variant_is_of_type(base, G_VARIANT_TYPE("a(iiay)"))) {
    const gsize n = g_variant_n_children(base);
    for (gsize i = 0; i < n; ++i) {
      gint32 width = 0, height = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(base, i, "(ii@ay)", &width, &height, &bytes);
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      TrayPixmap image{width, height, std::vector<std::uint8_t>(data, data + size)};
      g_variant_unref(bytes);
      const TrayPixmap drawn = badged(image, count);
      g_variant_builder_add(&list, "(ii@ay)", drawn.width, drawn.height,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, drawn.argb.data(), drawn.argb.size(), 1));
    }
  }
  g_variant_unref(base);
  return g_variant_builder_end(&list);
}

}  // namespace orv
