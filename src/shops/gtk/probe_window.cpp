#include "shops/gtk/probe_window.h"

#include <gtk/gtk.h>

#include "web/webkit/widget.h"
// Last: Xlib's macros (None, True, Status, ...) would clash with names above.
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace orv {
namespace {

constexpr int probeWidth = 1280, probeHeight = 860;
constexpr int farAway = -30000;

// A mapped window counts as visible to the engine, so the page paints, runs its animation
// frames and its observers as on screen. Only X11 lets us map a window where nobody sees it:
// an override-redirect window is left alone by the window manager (never moved back on screen,
// never focused, in no task bar or window switcher), and with an empty input region it takes
// no pointer either. Wayland has neither positions nor unmanaged windows.
bool mapOffScreen(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* widget = GTK_WIDGET(window);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  gtk_widget_realize(widget);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const Window xid = gdk_x11_surface_get_xid(surface);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  // Both go out before the map request on the same connection: the window is never shown
  // anywhere else first.
  XChangeWindowAttributes(xdisplay, xid, CWOverrideRedirect, &attributes);
  XMoveWindow(xdisplay, xid, farAway, farAway);
  cairo_region_t* none = cairo_region_create();
  gdk_surface_set_input_region(surface, none);
  cairo_region_destroy(none);
  gtk_widget_set_visible(widget, TRUE);
  return true;
#else
  (void)window;
  return false;
#endif
}

// Gives the view its size without mapping anything: GTK only lays out mapped windows by itself.
void layOutUnmapped(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  int minimum = 0, natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, probeWidth, &minimum, &natural, nullptr, nullptr);
  const GtkAllocation all{0, 0, probeWidth, probeHeight};
  gtk_widget_size_allocate(widget, &all, -1);
}

class ProbeWindow {
public:
  ProbeWindow(GtkWidget* view, ProbeHome home) : window_(GTK_WINDOW(gtk_window_new())) {
    g_object_ref_sink(window_);
    gtk_window_set_decorated(window_, FALSE);
    // Never the focus, even inside its own window: its pages must not think the user is on them.
    gtk_widget_set_can_focus(GTK_WIDGET(window_), FALSE);
    gtk_window_set_default_size(window_, probeWidth, probeHeight);
    gtk_window_set_child(window_, view);
    if (home == ProbeHome::unmapped || !mapOffScreen(window_)) layOutUnmapped(window_);
  }
  ~ProbeWindow() {
    gtk_window_set_child(window_, nullptr);
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;

private:
  GtkWindow* window_;
};

}  // namespace

std::shared_ptr<void> hostProbeWindow(WebView& view, ProbeHome home) {
  GtkWidget* widget = webViewWidget(view);
  if (widget == nullptr || gtk_widget_get_parent(widget) != nullptr) return nullptr;
  return std::make_shared<ProbeWindow>(widget, home);
}

}  // namespace orv
