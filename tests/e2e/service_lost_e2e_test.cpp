// The real program losing the service after its interface was up, and getting it back: the
// stand-in is killed, the window goes back to its splash by itself, and when the stand-in
// starts again on the same port the interface returns without anyone pressing a button; also
// when it stays away past the wait's 45 s error.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

// The service page: a colour of its own, and a report through the bridge on every load.
Json colouredPage() {
  Json s;
  s["replies"]["/"] = {{"body", R"html(<!doctype html><html><head><meta charset="utf-8">
<style>html,body{background:#f4f6fb}</style></head><body><script>
window.addEventListener('load', function () {
  window.webkit.messageHandlers.orv.postMessage({action: 'e2e-page loaded'});
});
</script></body></html>)html"},
                       {"content_type", "text/html; charset=utf-8"}};
  return s;
}

const Match pageLoaded = [](const Received& r) {
  return r.method == "POST" && r.path == "/api/native/unknown" && r.body.find("e2e-page loaded") != std::string::npos;
};

bool showsPage(const std::vector<Rgb8>& pixels) { return !showsSplash(pixels) && mostly(pixels, {0xf4, 0xf6, 0xfb}); }

// Waits until the main window's centre satisfies `shows`.
template <typename Shows>
bool waitForScreen(const Harness& h, Shows shows, seconds timeout) {
  Display* display = XOpenDisplay(h.display().c_str());
  if (!display) return false;
  ignoreGoneWindows();
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    const Window window = windowNamed(display, "智能Orvane");
    // Tall enough for the whole splash: its icon, texts and button or bar.
    seen = window && shows(centrePixels(display, window, 400, 320));
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  XCloseDisplay(display);
  return seen;
}

bool waitForLog(const Harness& h, const std::string& line, seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (h.shellLog().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

class ServiceLostE2E : public ::testing::Test {
protected:
  void SetUp() override {
    ServiceOptions o;
    o.version = "e2e-lost";
    o.scenario = colouredPage();
    h.startShell({h.startService(o), h.dataDir(), "e2e-lost"});
    ASSERT_TRUE(h.waitFor(pageLoaded, seconds(40))) << "the service page never loaded\n" << h.shellLog();
    ASSERT_TRUE(waitForScreen(h, showsPage, seconds(20))) << "the page never showed";
  }
  Harness h;
};

TEST_F(ServiceLostE2E, AKilledServiceBringsTheSplashBackAndItsRestartTheInterface) {
  h.killService();
  // The heartbeat (25 s) and the status poll (10 s) must both have failed for 30 s.
  ASSERT_TRUE(waitForLog(h, "the service stopped answering", seconds(60))) << h.shellLog();
  EXPECT_TRUE(waitForScreen(h, showsSplash, seconds(10))) << "the old interface stayed";

  h.restartService();
  EXPECT_EQ(h.waitForCount(pageLoaded, 2, seconds(20)).size(), 2u)
      << "the interface did not come back by itself\n" << h.shellLog();
  EXPECT_TRUE(waitForScreen(h, showsPage, seconds(20))) << "the splash stayed";
}

TEST_F(ServiceLostE2E, AfterTheErrorSplashTheReturningServiceIsTakenWithinItsSlowPace) {
  h.killService();
  ASSERT_TRUE(waitForLog(h, "the service stopped answering", seconds(60))) << h.shellLog();
  ASSERT_TRUE(waitForLog(h, "the service did not answer within 45 s", seconds(60))) << h.shellLog();
  EXPECT_TRUE(waitForScreen(h, showsSplash, seconds(10)));

  h.restartService();
  // One slow step every 5 s: the interface is back within one of them (and its load).
  EXPECT_EQ(h.waitForCount(pageLoaded, 2, seconds(15)).size(), 2u)
      << "the interface did not come back after the error\n" << h.shellLog();
  EXPECT_TRUE(waitForScreen(h, showsPage, seconds(20))) << "the error splash stayed";
}

}  // namespace
}  // namespace orv::e2e
