// The monitor probe's window in the real engine: what the page inside sees (its viewport, its
// timers, whether it counts as visible) and where the window is.
#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "shops/gtk/probe_window.h"
#include "web/webkit/webkit_engine.h"
#include "web/webkit/widget.h"
#include "web_support.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace orv::test {
namespace {

// Counts timer ticks, animation frames and observer calls from the moment it loads.
const char* const page = R"(<!doctype html><body><p id="top">orders</p>
<div style="height:3000px"></div><p id="low">more</p>
<script>
window.t0 = performance.now(); window.ticks = 0; window.frames = 0; window.seen = [];
setInterval(function () { window.ticks++; }, 50);
(function frame() { window.frames++; requestAnimationFrame(frame); })();
new IntersectionObserver(function (es) {
  es.forEach(function (e) { if (e.isIntersecting) window.seen.push(e.target.id); });
}).observe(document.getElementById('top'));
</script>)";

const char* const reading = R"(JSON.stringify({w: innerWidth, h: innerHeight,
  perSecond: ticks / ((performance.now() - t0) / 1000), frames: frames,
  visible: document.visibilityState, focused: document.hasFocus(), seen: seen}))";

struct WindowPlace {
  int x = 0, y = 0;
  bool overrideRedirect = false;
  bool viewable = false;
};

WindowPlace placeOf(GtkWidget* widget) {
  WindowPlace place;
  GdkSurface* surface = gtk_native_get_surface(gtk_widget_get_native(widget));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return place;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Window xid = gdk_x11_surface_get_xid(surface);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, xid, &attributes);
  Window child = 0;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &place.x, &place.y, &child);
  place.overrideRedirect = attributes.override_redirect;
  place.viewable = attributes.map_state == IsViewable;
  return place;
}

TEST(ProbeWindow, PagesSeeADesktopViewportAndKeepFullSpeedWithoutEverBeingOnScreen) {
  ensureGtk();
  ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default())) << "these checks are for X11";
  TempDir dir;
  auto engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
  struct Case {
    ProbeHome home;
    const char* name;
  };
  for (const Case c : {Case{ProbeHome::best, "off screen"}, Case{ProbeHome::unmapped, "unmapped"}}) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<Recorder>();
    WebViewConfig config;
    config.keepRunningWhenHidden = true;  // as the monitor makes its probe
    auto view = engine->createView(config, recorder);
    GtkWidget* widget = webViewWidget(*view);
    auto window = hostProbeWindow(*view, c.home);
    ASSERT_TRUE(window);
    EXPECT_FALSE(hostProbeWindow(*view, c.home)) << "a view already in a window is not taken again";

    view->loadHtml(page, "http://fxg.jinritemai.com/");
    ASSERT_TRUE(spinUntil([&] { return recorder->finished > 0; }));
    spinFor(2.0);
    const ScriptResult result = evaluateAndWait(*view, reading);
    ASSERT_TRUE(result.ok && result.value.is_string()) << result.error;
    const Json seen = Json::parse(result.value.get<std::string>());
    EXPECT_EQ(seen["w"], 1280);
    EXPECT_EQ(seen["h"], 860);
    // 20 a second at full speed; a throttled hidden page gets about one.
    EXPECT_GE(seen["perSecond"].get<double>(), 10.0) << seen.dump();
    EXPECT_EQ(seen["focused"], false) << "the user is never on the probe's page";

    const WindowPlace place = placeOf(widget);
    if (c.home == ProbeHome::best) {
      // Mapped, so the page paints and its observers run as on a screen ...
      EXPECT_EQ(seen["visible"], "visible");
      EXPECT_GT(seen["frames"].get<int>(), 10) << seen.dump();
      EXPECT_EQ(seen["seen"], Json::array({"top"}));
      // ... yet far outside every screen, where no window manager moves it back or focuses it.
      EXPECT_TRUE(place.viewable);
      EXPECT_TRUE(place.overrideRedirect);
      EXPECT_EQ(place.x, -30000);
      EXPECT_EQ(place.y, -30000);
      EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(gtk_widget_get_root(widget))));
    } else {
      EXPECT_FALSE(gtk_widget_get_mapped(widget));
      EXPECT_FALSE(place.viewable);
    }

    window.reset();
    EXPECT_EQ(gtk_widget_get_parent(widget), nullptr) << "the window gives the view back when it goes";
  }
}

}  // namespace
}  // namespace orv::test
