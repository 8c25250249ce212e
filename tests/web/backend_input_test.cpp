// Clicks and key presses in the real shop backend window reach its owner even when they land on
// a web view (which handles them itself), and input to other windows does not. The input comes
// from the X server's test extension, as a user's would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "fakes/temp_dir.h"
#include "shops/gtk/gtk_backend_window.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

// Last: Xlib's macros (Success, None, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace orv::test {
namespace {

Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The centre of a mapped window in root coordinates.
bool centreOf(GtkWidget* window, int& x, int& y) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  Window child = 0;
  XTranslateCoordinates(xDisplay(), gdk_x11_surface_get_xid(surface), DefaultRootWindow(xDisplay()),
                        gtk_widget_get_width(window) / 2, gtk_widget_get_height(window) / 2, &x, &y, &child);
  return true;
}

void clickAt(int x, int y) {
  XTestFakeMotionEvent(xDisplay(), -1, x, y, CurrentTime);
  XTestFakeButtonEvent(xDisplay(), 1, True, CurrentTime);
  XTestFakeButtonEvent(xDisplay(), 1, False, CurrentTime);
  XFlush(xDisplay());
}

void typeKey() {
  const KeyCode code = XKeysymToKeycode(xDisplay(), XK_a);
  XTestFakeKeyEvent(xDisplay(), code, True, CurrentTime);
  XTestFakeKeyEvent(xDisplay(), code, False, CurrentTime);
  XFlush(xDisplay());
}

GtkWidget* toplevelTitled(const char* title) {
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* w = GTK_WIDGET(g_list_model_get_item(list, i));
    g_object_unref(w);
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), title) == 0) return w;
  }
  return nullptr;
}

TEST(BackendWindowInput, ClicksAndKeysInTheWindowAreReportedOthersAreNot) {
  ensureGtk();
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "needs an X11 display";
  int major = 0, minor = 0, event = 0, error = 0;
  if (!XTestQueryExtension(xDisplay(), &event, &error, &major, &minor)) GTEST_SKIP() << "no XTEST";

  TempDir dir;
  auto engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
  int inputs = 0;
  BackendWindowEvents events;
  events.userInput = [&inputs] { ++inputs; };
  auto window = makeGtkBackendWindow(std::move(events));
  WebViewConfig config;
  auto view = engine->createView(config, {});
  ASSERT_TRUE(view);
  window->addWeb(*view);
  window->setActive(*view, true);
  view->loadHtml("<body style='margin:0'><textarea style='width:100vw;height:100vh'></textarea></body>",
                 "http://localhost/");
  window->present();
  GtkWidget* backend = toplevelTitled("智能Orvane后台");
  ASSERT_TRUE(backend);
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(backend) && !view->isLoading(); }));
  spinFor(0.5);

  int x = 0, y = 0;
  ASSERT_TRUE(centreOf(backend, x, y));
  clickAt(x, y);  // on the page's text area
  EXPECT_TRUE(spinUntil([&] { return inputs >= 1; }, 5)) << "a click on the web view";
  // The page got the click too: its text area has the focus.
  EXPECT_TRUE(spinUntil([&] {
    return evaluateAndWait(*view, "document.activeElement.tagName").value == "TEXTAREA";
  }, 5)) << "the click passes through to the page";
  const int afterClick = inputs;
  typeKey();
  EXPECT_TRUE(spinUntil([&] { return inputs > afterClick; }, 5)) << "a key press in the web view";
  EXPECT_TRUE(spinUntil([&] {
    return evaluateAndWait(*view, "document.querySelector('textarea').value").value == "a";
  }, 5)) << "the key passes through to the page";

  // Another window of the program (the main window, say) in front of it.
  gtk_widget_set_visible(backend, FALSE);
  GtkWidget* other = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(other), 600, 400);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(other); }));
  spinFor(0.3);
  const int before = inputs;
  ASSERT_TRUE(centreOf(other, x, y));
  clickAt(x, y);
  typeKey();
  spinFor(1.0);
  EXPECT_EQ(inputs, before);
  gtk_window_destroy(GTK_WINDOW(other));
}

}  // namespace
}  // namespace orv::test
