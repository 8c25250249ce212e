#include "app/gtk/gtk_splash.h"

#include <algorithm>
#include <utility>

#include "app/app_info.h"

namespace orv {
namespace {

void addStyle() {
  static GtkCssProvider* css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    ".orv-splash { background-color: #1F2A5C; color: #FFFFFF; font-size: 15px; }"
                                    ".orv-splash .orv-icon { border-radius: 22px;"
                                    "  box-shadow: 0 8px 28px rgba(0, 0, 0, 0.35); }"
                                    ".orv-splash .orv-name { font-size: 24px; font-weight: 600; letter-spacing: 2px;"
                                    "  margin-top: 6px; }"
                                    ".orv-splash .orv-status { color: rgba(255, 255, 255, 0.78); }"
                                    ".orv-splash button.orv-retry { margin-top: 6px; padding: 8px 22px; border-radius: 8px;"
                                    "  border: none; box-shadow: none; background: #FFFFFF; color: #1F2A5C;"
                                    "  font-size: 15px; min-height: 0; }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return provider;
  }();
  (void)css;
}

constexpr int barWidth = 180;
constexpr int barHeight = 3;

void roundedBar(cairo_t* cr, double x, double width, double height) {
  const double r = std::min(2.0, height / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + width - r, height - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, height - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// The track at 18 % white, clipping the white block that runs across it.
void drawBar(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
  const gint64 start = *static_cast<gint64*>(data);
  roundedBar(cr, 0, width, height);
  cairo_clip_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_fill(cr);
  if (start < 0) return;
  const double seconds = (g_get_monotonic_time() - start) / 1e6;
  const double block = splashBarBlock * width;
  roundedBar(cr, splashBarOffset(seconds) * block, block, height);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill(cr);
}

}  // namespace

GtkSplash::GtkSplash(std::function<void()> retry) : retry_(std::move(retry)) {
  addStyle();
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref_sink(root_);
  gtk_widget_add_css_class(root_, "orv-splash");
  gtk_widget_set_hexpand(root_, TRUE);
  gtk_widget_set_vexpand(root_, TRUE);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(column, TRUE);
  gtk_box_append(GTK_BOX(root_), column);

  // The application icon, compiled into the program and part of the icon theme. An image, not a
  // picture: a picture grows with the column, and a long error text widens the column.
  icon_ = gtk_image_new_from_icon_name(appId);
  gtk_image_set_pixel_size(GTK_IMAGE(icon_), 96);
  gtk_widget_add_css_class(icon_, "orv-icon");
  gtk_widget_set_halign(icon_, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(column), icon_);

  name_ = gtk_label_new("");
  gtk_widget_add_css_class(name_, "orv-name");
  gtk_box_append(GTK_BOX(column), name_);

  status_ = gtk_label_new("");
  gtk_widget_add_css_class(status_, "orv-status");
  gtk_label_set_wrap(GTK_LABEL(status_), TRUE);
  gtk_label_set_justify(GTK_LABEL(status_), GTK_JUSTIFY_CENTER);
  gtk_box_append(GTK_BOX(column), status_);

  bar_ = gtk_drawing_area_new();
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(bar_), barWidth);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(bar_), barHeight);
  gtk_widget_set_halign(bar_, GTK_ALIGN_CENTER);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(bar_), drawBar, &tickStart_, nullptr);
  g_signal_connect(bar_, "map", G_CALLBACK(&GtkSplash::onMap), this);
  g_signal_connect(bar_, "unmap", G_CALLBACK(&GtkSplash::onUnmap), this);
  gtk_box_append(GTK_BOX(column), bar_);

  button_ = gtk_button_new_with_label("");
  gtk_widget_add_css_class(button_, "orv-retry");
  gtk_widget_set_halign(button_, GTK_ALIGN_CENTER);
  gtk_widget_set_cursor_from_name(button_, "pointer");
  g_signal_connect(button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* self = static_cast<GtkSplash*>(data);
                     // Copied: the retry redraws this splash.
                     auto retry = self->retry_;
                     if (retry) retry();
                   }),
                   this);
  gtk_box_append(GTK_BOX(column), button_);
}

GtkSplash::~GtkSplash() {
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_signal_handlers_disconnect_by_data(button_, this);
  if (tick_) gtk_widget_remove_tick_callback(bar_, tick_);
  g_object_unref(root_);
}

void GtkSplash::draw(const SplashView& view) {
  // Plain text: a status never becomes markup.
  gtk_label_set_text(GTK_LABEL(name_), view.name.c_str());
  gtk_label_set_text(GTK_LABEL(status_), view.status.c_str());
  gtk_widget_set_visible(bar_, view.progress);
  gtk_button_set_label(GTK_BUTTON(button_), view.button.c_str());
  gtk_widget_set_visible(button_, !view.button.empty());
}

// The bar animates only while it is on screen: a tick callback keeps the window's frame clock
// running, which a hidden splash must not do.
void GtkSplash::onMap(GtkWidget* bar, gpointer data) {
  auto* self = static_cast<GtkSplash*>(data);
  if (self->tick_) return;
  self->tickStart_ = g_get_monotonic_time();
  self->tick_ = gtk_widget_add_tick_callback(
      bar,
      +[](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
        gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
}

void GtkSplash::onUnmap(GtkWidget* bar, gpointer data) {
  auto* self = static_cast<GtkSplash*>(data);
  if (!self->tick_) return;
  gtk_widget_remove_tick_callback(bar, self->tick_);
  self->tick_ = 0;
}

}  // namespace orv
