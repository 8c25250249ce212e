#include "guards/gtk/gtk_popup_host.h"

#include <gtk/gtk.h>

#include "platform/linux/idle_call.h"
#include "web/webkit/widget.h"
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace orv {
namespace {

// Room the title bar takes beside the content.
constexpr int titleBarRoom = 48;

GtkWindow* windowOf(WebView* view) {
  GtkWidget* widget = view ? webViewWidget(*view) : nullptr;
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

class GtkPopupHost : public PopupHost {
public:
  GtkPopupHost(std::shared_ptr<WebView> view, GtkWidget* widget, std::function<void()> closed)
      : view_(std::move(view)), widget_(widget), closed_(std::move(closed)) {
    window_ = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window_);
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       static_cast<GtkPopupHost*>(data)->close();
                       return TRUE;  // the window goes when its owner lets it go
                     }),
                     this);
  }

  ~GtkPopupHost() override {
    g_signal_handlers_disconnect_by_data(window_, this);
    // The view's widget leaves the window before the view itself goes.
    gtk_window_set_child(window_, nullptr);
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void show(int width, int height, const std::string& title, GtkWindow* parent) {
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, width, height);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_deletable(window_, TRUE);
    if (parent) {
      gtk_window_set_transient_for(window_, parent);
      gtk_window_set_destroy_with_parent(window_, FALSE);
    }
    gtk_widget_set_hexpand(widget_, TRUE);
    gtk_widget_set_vexpand(widget_, TRUE);
    gtk_window_set_child(window_, widget_);
    gtk_window_present(window_);
  }

  void close() override {
    if (closing_) return;
    closing_ = true;
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    // Told on the next turn: the owner may let this host go then.
    idleCallWhileAlive(std::weak_ptr<const void>(alive_), [closed = closed_] {
      if (closed) closed();
    });
  }

  GtkWindow* window() const { return window_; }

private:
  std::shared_ptr<WebView> view_;
  GtkWidget* widget_;
  std::function<void()> closed_;
  GtkWindow* window_ = nullptr;
  bool closing_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class GtkPopupPort : public PopupPort {
public:
  std::unique_ptr<PopupHost> open(std::shared_ptr<WebView> view, int width, int height, const std::string& title,
                                  WebView* opener, std::function<void()> closed) override {
    GtkWidget* widget = view ? webViewWidget(*view) : nullptr;
    if (!widget) return nullptr;
    auto host = std::make_unique<GtkPopupHost>(view, widget, std::move(closed));
    host->show(width, height, title, windowOf(opener));
    return host;
  }

  std::optional<std::pair<int, int>> screenSize(WebView* opener) override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GtkWindow* parent = windowOf(opener))
      if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(parent)))
        monitor = gdk_display_get_monitor_at_surface(display, surface);
    GListModel* monitors = gdk_display_get_monitors(display);
    GdkMonitor* first = nullptr;
    if (!monitor && g_list_model_get_n_items(monitors) > 0) {
      first = GDK_MONITOR(g_list_model_get_item(monitors, 0));
      monitor = first;
    }
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &area);
#endif
    if (first) g_object_unref(first);
    if (area.width <= 0 || area.height <= titleBarRoom) return std::nullopt;
    return std::make_pair(area.width, area.height - titleBarRoom);
  }
};

}  // namespace

std::unique_ptr<PopupPort> makeGtkPopupPort() { return std::make_unique<GtkPopupPort>(); }

}  // namespace orv
