#include "app/gtk/gtk_main_window.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>

#include "app/app_delegate.h"

namespace orv {
namespace {

std::string htmlEscape(const std::string& text) {
  char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

class GtkMainWindow : public MainWindow {
public:
  GtkMainWindow() {
    window_ = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, appName);
    auto [w, h] = contentSize();
    gtk_window_set_default_size(window_, w, h);
    gtk_widget_set_size_request(GTK_WIDGET(window_), 960, 620);
    // Closing only minimises: the shell keeps working in the background.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow* w, gpointer) -> gboolean {
                       gtk_window_minimize(w);
                       return TRUE;
                     }),
                     nullptr);

    web_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    GdkRGBA background{0.12f, 0.16f, 0.36f, 1.0f};
    webkit_web_view_set_background_color(web_, &background);
    gtk_window_set_child(window_, GTK_WIDGET(web_));
    // Follow the page's title, as a browser window does.
    g_signal_connect(web_, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer w) {
                       const char* t = webkit_web_view_get_title(v);
                       gtk_window_set_title(GTK_WINDOW(w), t && *t ? t : appName);
                     }),
                     window_);
  }

  ~GtkMainWindow() override {
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void present() override { gtk_window_present(window_); }

  void showSplash(const std::string& text, bool error) override {
    const std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
        "html,body{margin:0;height:100%;background:#1F2A5C;color:#fff;"
        "font:15px \"PingFang SC\",sans-serif;user-select:none;cursor:default}"
        "body{display:flex;align-items:center;justify-content:center}"
        ".e{color:#ffd2d2}</style></head><body><div" +
        std::string(error ? " class=\"e\"" : "") + ">" + htmlEscape(text) +
        "</div></body></html>";
    webkit_web_view_load_html(web_, html.c_str(), nullptr);
  }

  void loadService(const Url& base) override { webkit_web_view_load_uri(web_, base.str().c_str()); }

private:
  static std::pair<int, int> contentSize() {
    int sw = 1440, sh = 900;  // assumed when no monitor can be asked
    if (GdkDisplay* display = gdk_display_get_default()) {
      GListModel* monitors = gdk_display_get_monitors(display);
      if (g_list_model_get_n_items(monitors) > 0) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        sw = geometry.width;
        sh = geometry.height;
        g_object_unref(monitor);
      }
    }
    return {std::min(1400, static_cast<int>(0.92 * sw)), std::min(900, static_cast<int>(0.92 * sh))};
  }

  GtkWindow* window_;
  WebKitWebView* web_;
};

}  // namespace

std::unique_ptr<MainWindow> makeGtkMainWindow(AppDelegate&) {
  return std::make_unique<GtkMainWindow>();
}

}  // namespace orv
