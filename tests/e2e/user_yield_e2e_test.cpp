// The merchant and a crawl share the Doudian tab: once the login guard has run (and with it the
// input watch), a click in the shop backend window makes the running crawl hold its steps back
// instead of running the service's scripts under the user's hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

constexpr const char* kBackOffice = "http://fxg.jinritemai.com/ffa/mshop/homepage/index";

// The service page opens the Doudian tab in the shop backend window.
const std::string kPage = std::string(R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
window.addEventListener('load', function () {
  window.webkit.messageHandlers.orv.postMessage({action: 'doudianLogin', url: ')html") +
                          kBackOffice + R"html('});
});
</script></body></html>)html";

Json scenario() {
  Json s;
  s["replies"]["/"] = {{"body", kPage}, {"content_type", "text/html; charset=utf-8"}};
  s["replies"]["api/native/status"]["sequence"] =
      Json::array({Json{{"json", {{"logged_in", true}, {"crawl_kick", true}}}},
                   Json{{"json", {{"logged_in", true}, {"crawl_kick", false}}}}});
  // A crawl that never ends: every step runs a script in the Doudian tab.
  s["replies"]["api/native/crawl/step"] = {{"json", {{"tab", "fxg"}, {"js", "'ran'"}, {"delay", 1}}}};
  s["replies"]["api/native/logins"] = {{"json", {{"sites", Json::array({{{"key", "fxg"}, {"state", "ok"}}})}}}};
  return s;
}


// Clicks the middle of a window, as a user would, through the X server's test extension.
bool clickInto(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XRaiseWindow(display, window);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                        &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  return true;
}

std::string resultOf(const Received& step) {
  auto body = parseJson(step.body);
  return body ? text(*body, "result").value_or("?") : "?";
}

TEST(UserYieldE2E, AClickInTheShopWindowMakesARunningCrawlYield) {
  Harness h;
  ServiceOptions o;
  o.scenario = scenario();
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  const Match step = [](const Received& r) { return r.method == "POST" && r.path == "/api/native/crawl/step"; };
  const Match ran = [&](const Received& r) { return step(r) && resultOf(r) == "ran"; };
  ASSERT_TRUE(h.waitFor(ran, seconds(60))) << "the crawl never ran its script\n" << h.shellLog();
  // The login guard's first pass, a minute after start, starts watching the user's input and
  // reports where the user is (the window's own logins requests come earlier and do neither).
  ASSERT_TRUE(h.waitFor(pathStarts("/api/native/presence"), seconds(90))) << h.shellLog();
  std::this_thread::sleep_for(seconds(3));
  ASSERT_EQ(resultOf(h.receivedMatching(step).back()), "ran") << "until the user clicks, the steps run their script";

  Display* display = XOpenDisplay(h.display().c_str());
  ASSERT_TRUE(display);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
  const Window backend = windowNamed(display, "智能Orvane后台");
  ASSERT_TRUE(backend) << "no shop backend window";
  const std::size_t stepsBefore = h.receivedMatching(step).size();
  const std::size_t presenceBefore = h.receivedMatching(pathStarts("/api/native/presence")).size();
  ASSERT_TRUE(clickInto(display, backend));
  XCloseDisplay(display);

  // The click is the user's, in the Doudian tab.
  const Match inDoudian = [](const Received& r) {
    return r.path.starts_with("/api/native/presence?key=") && r.path.find("&ikey=fxg&") != std::string::npos;
  };
  EXPECT_TRUE(h.waitFor(inDoudian, seconds(10))) << "no presence report naming the Doudian tab";

  // The crawl keeps asking but runs nothing: the steps after the one in flight carry no result.
  const auto steps = h.waitForCount(step, stepsBefore + 4, seconds(30));
  ASSERT_EQ(steps.size(), stepsBefore + 4) << h.shellLog();
  for (std::size_t i = stepsBefore + 1; i < steps.size(); ++i)
    EXPECT_EQ(resultOf(steps[i]), "") << "step " << i << " ran its script while the user was there";
  EXPECT_GT(h.receivedMatching(pathStarts("/api/native/presence")).size(), presenceBefore + 1)
      << "each held-back step tells the service where the user is";
}

}  // namespace
}  // namespace orv::e2e
