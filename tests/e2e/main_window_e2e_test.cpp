// The real program's main window against the stand-in service: the service's page is shown,
// its bridge messages reach the shell, and the shell's answers reach the service.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <thread>

#include "harness.h"
#include "process_tree.h"
#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

// The service UI for these tests: on load it reports itself (with its route and whether the
// start script ran), and on the main route asks for a title, a title without its field, and
// the publishing window. Its frame reports whether the start script reached it.
const char* kPage = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<iframe src="/e2e-frame"></iframe>
<script>
var orv = window.webkit.messageHandlers.orv;
window.addEventListener('load', function () {
  var hash = location.hash || '-';
  orv.postMessage({action: 'e2e-loaded ' + hash + ' native=' + (window.ORV_NATIVE === true)});
  if (hash !== '#/publish') {
    orv.postMessage({action: 'title', title: 'E2E window title'});
    orv.postMessage({action: 'title'});
    orv.postMessage({action: 'openPublish'});
  }
});
</script></body></html>)html";

const char* kFrame = R"html(<!doctype html><script>
window.webkit.messageHandlers.orv.postMessage({action: 'e2e-frame native=' + typeof window.ORV_NATIVE});
</script>)html";

Json pageScenario() {
  Json s;
  s["replies"]["/"] = {{"body", kPage}, {"content_type", "text/html; charset=utf-8"}};
  s["replies"]["e2e-frame"] = {{"body", kFrame}, {"content_type", "text/html; charset=utf-8"}};
  return s;
}

// An unknown-action report for exactly this action.
Match unknownReport(const std::string& action) {
  return [action](const Received& r) {
    return r.method == "POST" && r.path == "/api/native/unknown" &&
           parseJson(r.body) == Json{{"os", "mac"}, {"action", action}};
  };
}

// The names of the top-level windows on the display, as the X server has them.
std::string windowNames(const std::string& display) {
  std::string out;
  const std::string command = "/usr/bin/xwininfo -display " + display + " -root -tree 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

bool waitForWindowName(const std::string& display, const std::string& name, seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (windowNames(display).find("\"" + name + "\"") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST(MainWindowE2E, ShowsTheServicePageAndCarriesOutItsBridgeMessages) {
  Harness h;
  ServiceOptions o;
  o.scenario = pageScenario();
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()});

  ASSERT_TRUE(h.waitFor(unknownReport("e2e-loaded - native=true"), seconds(40)))
      << "the service page did not report its load through the bridge\n" << h.shellLog();
  // The start script is for the main frame only; the bridge works in every frame.
  EXPECT_TRUE(h.waitFor(unknownReport("e2e-frame native=undefined"), seconds(10)));
  // "title" without its field falls through to the unknown report.
  EXPECT_TRUE(h.waitFor(unknownReport("title"), seconds(10)));
  EXPECT_TRUE(waitForWindowName(h.display(), "E2E window title", seconds(10)))
      << "the window title was not set\n" << windowNames(h.display());

  // The publishing window shows the publishing route with the same bridge and start script.
  EXPECT_TRUE(h.waitFor(unknownReport("e2e-loaded #/publish native=true"), seconds(20)))
      << h.shellLog();
  EXPECT_TRUE(waitForWindowName(h.display(), "内容发布 · 智能Orvane", seconds(10)))
      << windowNames(h.display());
}

TEST(MainWindowE2E, TheWindowKeepsTheProgramNameUntilTheServiceNamesIt) {
  Harness h;
  Json s;
  s["replies"]["/"] = {{"body", R"html(<!doctype html><html><head><meta charset="utf-8">
<title>页面自己的标题</title></head><body><script>
window.addEventListener('load', function () {
  window.webkit.messageHandlers.orv.postMessage({action: 'e2e-titled page'});
});
</script></body></html>)html"},
                       {"content_type", "text/html; charset=utf-8"}};
  ServiceOptions o;
  o.scenario = s;
  h.startShell({h.startService(o), h.dataDir()});
  ASSERT_TRUE(h.waitFor(unknownReport("e2e-titled page"), seconds(40))) << h.shellLog();
  std::this_thread::sleep_for(seconds(1));
  const std::string names = windowNames(h.display());
  EXPECT_NE(names.find("\"智能Orvane\""), std::string::npos) << names;
  EXPECT_EQ(names.find("页面自己的标题"), std::string::npos) << names;
}

// The centre of the main window as the screen shows it: tall enough for the splash's icon, texts
// and running bar.
std::vector<Rgb8> windowCentre(Display* display) {
  const Window window = windowNamed(display, "智能Orvane");
  return window ? centrePixels(display, window, 400, 320) : std::vector<Rgb8>{};
}

// The application icon on the splash: the upper part of its ground is a lighter, bluer navy
// than the splash's own.
bool showsIcon(const std::vector<Rgb8>& pixels) {
  std::size_t n = 0;
  for (const Rgb8& p : pixels) n += p.b > 120 && p.b > p.r + 70;
  return n >= 1000;
}

template <typename Shows>
bool waitForScreen(Display* display, Shows shows, seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (shows(windowCentre(display))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(MainWindowE2E, TheShellDrawsItsSplashItselfAndItGivesWayToTheServicePage) {
  Harness h;
  // Nothing listens yet: the shell shows its splash and keeps waiting.
  const pid_t shell = h.startShell({"http://127.0.0.1:1/", h.dataDir()});
  // The splash has no title of its own: the window shows the program's name.
  ASSERT_TRUE(waitForWindowName(h.display(), "智能Orvane", seconds(20))) << windowNames(h.display());
  Display* display = XOpenDisplay(h.display().c_str());
  ASSERT_TRUE(display);
  ASSERT_TRUE(waitForScreen(display, showsSplash, seconds(20))) << "no splash on the screen\n" << h.shellLog();
  // Docks tie the window to the desktop entry, its badge and quick list by the window's class.
  EXPECT_EQ(windowClass(display, windowNamed(display, "智能Orvane")), "org.orvane.Shell/org.orvane.Shell");
  EXPECT_TRUE(showsIcon(windowCentre(display))) << "no application icon on the splash";

  // The web process starts at launch, and the splash runs without it: with every web process
  // of the shell stopped, its bar still moves.
  std::vector<pid_t> webProcesses;
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (webProcesses.empty() && std::chrono::steady_clock::now() < deadline) {
    for (pid_t pid : bench::processTree(shell))
      if (bench::comm(pid).starts_with("WebKitWebProces")) webProcesses.push_back(pid);
    if (webProcesses.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(webProcesses.empty()) << "no web process while the shell waits";
  for (pid_t pid : webProcesses) ::kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before = windowCentre(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto after = windowCentre(display);
  for (pid_t pid : webProcesses) ::kill(pid, SIGCONT);
  EXPECT_TRUE(showsSplash(before));
  EXPECT_TRUE(showsSplash(after));
  EXPECT_NE(before, after) << "the splash stood still while the web processes were stopped";

  // A page in a colour of its own that leaves the window's title alone.
  Json s;
  s["replies"]["/"] = {{"body", R"html(<!doctype html><html><head><meta charset="utf-8">
<style>html,body{background:#f4f6fb}</style></head><body><script>
window.addEventListener('load', function () {
  window.webkit.messageHandlers.orv.postMessage({action: 'e2e-coloured page'});
});
</script></body></html>)html"},
                       {"content_type", "text/html; charset=utf-8"}};
  ServiceOptions o;
  o.scenario = s;
  h.startService(o);
  EXPECT_TRUE(h.waitFor(unknownReport("e2e-coloured page"), seconds(40)))
      << "the service page never loaded\n" << h.shellLog();
  EXPECT_TRUE(waitForScreen(
      display,
      [](const std::vector<Rgb8>& pixels) { return !showsSplash(pixels) && mostly(pixels, {0xf4, 0xf6, 0xfb}); },
      seconds(20)))
      << "the splash never gave way to the service page";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orv::e2e
