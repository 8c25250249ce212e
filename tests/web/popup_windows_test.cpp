// Popup windows in the real engine: a sign-in page opens a sized login window that reports back
// to its opener and closes itself.
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>

#include "fakes/temp_dir.h"
#include "guards/gtk/gtk_popup_host.h"
#include "guards/popup_windows.h"
#include "web/webkit/webkit_engine.h"
#include "web/webkit/widget.h"
#include "web_support.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace orv::test {
namespace {

const char* const openerPage = R"html(<!doctype html><title>shop</title><body>
<button id="login" onclick="window.open('/login', 'sso', 'width=420,height=640')">login</button>
<script>
window.got = [];
window.addEventListener('message', function (e) { window.got.push(String(e.data)); });
</script>)html";

// As sign-in dialogs do: tell the opener, then wait to be closed.
const char* const loginPage = R"(<!doctype html><title>login</title><body>scan the code
<script>window.opener.postMessage('signed-in', '*');</script>)";

// The opener's side: sized requests become popups, with a log line.
class Opener : public Recorder {
public:
  std::shared_ptr<PopupWindows> popups;
  std::vector<std::string> lines;
  std::shared_ptr<WebView> popup;
  std::shared_ptr<WebView> createWebView(WebView& view, const WebViewConfig& config, const NavigationAction& action,
                                         const WindowFeatures& features) override {
    if (!PopupWindows::isPopup(features)) return nullptr;
    popup = popups->open(config, action, features, &view, [this](const std::string& l) { lines.push_back(l); });
    return popup;
  }
};

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

// Where the window manager put a toplevel, decorations included (its frame window, if any).
Frame frameOf(GtkWindow* window) {
  Frame f;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return f;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Window xid = gdk_x11_surface_get_xid(surface);
  // Climb to the child of the root: the frame the window manager made.
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, xid, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    xid = parent;
  }
  XWindowAttributes a{};
  XGetWindowAttributes(display, xid, &a);
  Window child = 0;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &f.x, &f.y, &child);
  f.width = a.width;
  f.height = a.height;
  return f;
}

class PopupWindowsWeb : public ::testing::Test {
protected:
  void SetUp() override {
    ensureGtk();
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default())) << "these checks are for X11";
    server.server.Get("/opener", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(openerPage, "text/html; charset=utf-8");
    });
    server.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(loginPage, "text/html; charset=utf-8");
    });
    engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
    popups = std::make_shared<PopupWindows>(engine, makeGtkPopupPort());
    opener->popups = popups;
  }
  void TearDown() override {
    popups.reset();
    if (window) {
      gtk_window_set_child(window, nullptr);
      gtk_window_destroy(window);
    }
    view.reset();
    if (wm > 0) {
      kill(wm, SIGTERM);
      g_spawn_close_pid(wm);
    }
  }

  // The sign-in page in a window of its own at 1000 × 800.
  void showOpener() {
    WebViewConfig config;
    config.javaScriptCanOpenWindowsAutomatically = true;
    view = engine->createView(config, opener);
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1000, 800);
    gtk_window_set_child(window, webViewWidget(*view));
    gtk_window_present(window);
  }

  // Clicks the page's login button (a user gesture, as sign-in pages need) and waits for the
  // popup and the opener's message.
  void signIn() {
    evaluateAndWait(*view, "document.getElementById('login').click(); 0");
    ASSERT_TRUE(spinUntil([&] { return opener->popup != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return evaluateAndWait(*view, "window.got.join()").value == "signed-in"; }));
  }

  bool startWindowManager() {
    gchar* path = g_find_program_in_path("openbox");
    if (!path) return false;
    gchar* argv[] = {path, const_cast<gchar*>("--sm-disable"), nullptr};
    const bool ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &wm, nullptr);
    g_free(path);
    if (!ok) return false;
    // Managing once it names itself on the root window.
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    return spinUntil([&] {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &data);
      if (data) XFree(data);
      return count > 0;
    }, 10);
  }

  TempDir dir;
  LocalServer server;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<PopupWindows> popups;
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  std::shared_ptr<WebView> view;
  GtkWindow* window = nullptr;
  GPid wm = 0;
};

TEST_F(PopupWindowsWeb, ALoginPopupOfTheAskedSizeReportsToItsOpenerAndClosesItself) {
  showOpener();
  ASSERT_TRUE(loadAndWait(*view, *opener, server.url("/opener")));
  signIn();
  std::weak_ptr<WebView> popup = opener->popup;
  opener->popup.reset();

  ASSERT_EQ(popups->wins.size(), 1u);
  GtkWidget* content = webViewWidget(*popup.lock());
  ASSERT_TRUE(content);
  auto* popupWindow = GTK_WINDOW(gtk_widget_get_root(content));
  EXPECT_EQ(gtk_window_get_transient_for(popupWindow), window);
  EXPECT_STREQ(gtk_window_get_title(popupWindow), "弹出窗口 · 127.0.0.1");
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(content) && gtk_widget_get_width(content) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(content), 420);
  EXPECT_EQ(gtk_widget_get_height(content), 640);
  EXPECT_EQ(evaluateAndWait(*popup.lock(), "innerWidth + 'x' + innerHeight").value, "420x640");
  EXPECT_EQ(opener->lines, std::vector<std::string>{"弹出窗口：127.0.0.1 要开一个 420×640 的小窗口——已另开独立窗口"
                                                    "（右上角 × 可关），不再挤进原界面"});

  // The page closes itself: the window goes and is forgotten, with its view.
  popup.lock()->evaluate("window.close()", [](ScriptResult) {});
  ASSERT_TRUE(spinUntil([&] { return popups->wins.empty(); }));
  EXPECT_TRUE(popups->webs.empty());
  EXPECT_TRUE(spinUntil([&] { return popup.expired(); }));
}

TEST_F(PopupWindowsWeb, TheUsersCloseButtonClosesThePopup) {
  showOpener();
  ASSERT_TRUE(loadAndWait(*view, *opener, server.url("/opener")));
  signIn();
  auto* popupWindow = GTK_WINDOW(gtk_widget_get_root(webViewWidget(*opener->popup)));
  opener->popup.reset();
  gtk_window_close(popupWindow);  // what the title bar's × does
  ASSERT_TRUE(spinUntil([&] { return popups->wins.empty(); }));
}

// GTK 4 cannot place windows: centring over the opener is the window manager's, for a window
// transient for it. Checked under openbox, where it is installed.
TEST_F(PopupWindowsWeb, AWindowManagerCentresThePopupOverItsOpener) {
  if (!startWindowManager()) GTEST_SKIP() << "openbox is not available on this display";
  showOpener();
  ASSERT_TRUE(loadAndWait(*view, *opener, server.url("/opener")));
  signIn();
  auto* popupWindow = GTK_WINDOW(gtk_widget_get_root(webViewWidget(*opener->popup)));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popupWindow)); }));
  spinFor(0.5);  // the manager's placement and frame
  const Frame parent = frameOf(window), child = frameOf(popupWindow);
  ASSERT_GT(child.width, 0);
  EXPECT_NEAR(child.centreX(), parent.centreX(), 16) << child.x << "," << child.y << " in " << parent.x << "," << parent.y;
  EXPECT_NEAR(child.centreY(), parent.centreY(), 16) << child.x << "," << child.y << " in " << parent.x << "," << parent.y;
}

}  // namespace
}  // namespace orv::test
