// How fast the main window shows its splash and the service UI, and what the shell costs in
// memory once it does. Each run starts its own display, bus, stand-in service and shell
// (tests/e2e/harness).
//
//   splash: from starting the shell (no service yet) to the first screen image of its window
//          that shows the splash (white text on the splash's blue), read from the X server.
//   late:  the shell is up and showing its splash; then the service starts. Measured from the
//          moment the service's port file is written (it is listening) to the service page's
//          own "load" event, which the page reports through the bridge (the shell forwards it
//          as an unknown action, and the stand-in logs it).
//   cold:  the service is listening first; measured from starting the shell to the same report,
//          and to the first screen image that shows the page's own background.
//   PSS:   the shell and every process below it (WebKit's web and network processes), summed
//          from /proc/<pid>/smaps_rollup, after the page has been shown and left at rest.
//   floor: the platform alone, started the same way (bare_window.c): a GTK 4 window of the
//          splash's look to its first pixel, the same linked with the web engine as the shell
//          is, and a window with one plain web view to the page's background on screen.
//
// Usage: orvane_main_window_bench [runs]   (default 10)
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_tree.h"
#include "bench_support.h"
#include "harness.h"
#include "x11_windows.h"

using namespace orv;
using namespace orv::e2e;
using Clock = std::chrono::system_clock;

using bench::comm;
using bench::list;
using bench::median;
using bench::pssKb;

namespace {

const char* kPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>bench</title>
<style>html,body{font:15px sans-serif;background:#f4f6fb}</style></head><body>
<h1>Orvane</h1><p>bench page</p><img src="/bench-pixel.png" alt="">
<script>
window.addEventListener('load', function () {
  window.webkit.messageHandlers.orv.postMessage({action: 'bench-loaded'});
});
</script></body></html>)html";

Json scenario() {
  Json s;
  s["replies"]["/"] = {{"body", kPage}, {"content_type", "text/html; charset=utf-8"}};
  return s;
}

bool isLoadedReport(const Received& r) {
  return r.method == "POST" && r.path == "/api/native/unknown" &&
         parseJson(r.body) == Json{{"os", "mac"}, {"action", "bench-loaded"}};
}

// Polls the request log closely, so the time seen is within a few milliseconds.
std::optional<Clock::time_point> waitClosely(Harness& h, const Match& match, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (!h.receivedMatching(match).empty()) return Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return std::nullopt;
}

Clock::time_point modified(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

constexpr Rgb8 pageBackground{0xf4, 0xf6, 0xfb};
constexpr int patchWidth = 400, patchHeight = 200;

// Polls the screen until `shows` accepts the centre of the main window. The window is looked
// up until one can be read, and the poll leaves the two cores mostly to the shell: a reader that never
// sleeps would slow down what it measures.
template <typename Shows>
std::optional<Clock::time_point> waitForScreen(Display* display, Shows shows, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Window window = 0;
  while (display && Clock::now() < deadline) {
    if (!window) window = windowNamed(display, "智能Orvane");
    const auto pixels = window ? centrePixels(display, window, patchWidth, patchHeight) : std::vector<Rgb8>{};
    if (shows(pixels)) return Clock::now();
    if (pixels.empty()) window = 0;  // not mapped yet, or another window of that name: look again
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// The display opens once the harness has started it, which startShell does first.
Display* openDisplay(const std::string& name, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (!name.empty())
      if (Display* d = XOpenDisplay(name.c_str())) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The shell and everything below it.
long treePssKb(pid_t root, std::string& detail) {
  const std::set<pid_t> tree = bench::processTree(root);
  long total = 0;
  for (pid_t pid : tree) {
    const long kb = pssKb(pid);
    total += kb;
    detail += "    " + comm(pid) + " " + std::to_string(kb / 1024) + " MB\n";
  }
  return total;
}

// The platform's floor: a bare program (bare_window.c) started as the shell is, from its start
// to the first screen image that `shows` accepts.
template <typename Shows>
std::optional<double> bareRun(const char* program, const std::vector<std::string>& args, Shows shows,
                              const ServiceOptions* service) {
  Harness h;
  if (service) h.startService(*service);
  std::vector<std::string> argv = args;
  if (service) argv.push_back("http://127.0.0.1:" + std::to_string(h.servicePort()) + "/");
  h.sessionBus();
  const auto started = Clock::now();
  ShellOptions options;
  options.program = program;
  h.startShell(argv, options);
  Display* display = openDisplay(h.display(), started + std::chrono::seconds(10));
  const auto shown = waitForScreen(display, shows, std::chrono::seconds(30));
  if (display) XCloseDisplay(display);
  if (!shown) return std::nullopt;
  return ms(*shown - started);
}

}  // namespace

int main(int argc, char** argv) {
  if (!Harness::isolationProblem().empty()) {
    std::fprintf(stderr, "skipped: %s\n", Harness::isolationProblem().c_str());
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<double> splash, late, cold, painted, pss, bareSplash, linkedSplash, barePage;
  std::string pssDetail;

  for (int i = 0; i < runs; ++i) {
    {
      Harness h;
      h.sessionBus();  // the display and the bus are up before the clock starts
      const auto started = Clock::now();
      h.startShell({"http://127.0.0.1:1/", h.dataDir()});
      Display* display = openDisplay(h.display(), started + std::chrono::seconds(10));
      const auto shown = waitForScreen(display, showsSplash, std::chrono::seconds(30));
      if (display) XCloseDisplay(display);
      if (!shown) {
        std::fprintf(stderr, "splash run %d: the splash never reached the screen\n%s", i, h.shellLog().c_str());
        return 1;
      }
      splash.push_back(ms(*shown - started));
      std::this_thread::sleep_until(started + std::chrono::seconds(3));  // splash shown, waiting
      ServiceOptions o;
      o.scenario = scenario();
      h.startService(o);
      const auto listening = modified(h.dataDir() + "/.port");
      const auto loaded = waitClosely(h, isLoadedReport, std::chrono::seconds(60));
      if (!loaded) {
        std::fprintf(stderr, "late run %d: the page never reported its load\n%s", i, h.shellLog().c_str());
        return 1;
      }
      late.push_back(ms(*loaded - listening));
    }
    {
      Harness h;
      ServiceOptions o;
      o.scenario = scenario();
      const std::string base = h.startService(o);
      h.sessionBus();
      const auto started = Clock::now();
      const pid_t shell = h.startShell({base, h.dataDir()});
      Display* display = openDisplay(h.display(), started + std::chrono::seconds(10));
      const auto onScreen = waitForScreen(
          display, [](const std::vector<Rgb8>& pixels) { return mostly(pixels, pageBackground); },
          std::chrono::seconds(60));
      if (display) XCloseDisplay(display);
      const auto loaded = waitClosely(h, isLoadedReport, std::chrono::seconds(60));
      if (!loaded || !onScreen) {
        std::fprintf(stderr, "cold run %d: the page never %s\n%s", i,
                     loaded ? "reached the screen" : "reported its load", h.shellLog().c_str());
        return 1;
      }
      cold.push_back(ms(*loaded - started));
      painted.push_back(ms(*onScreen - started));
      std::this_thread::sleep_for(std::chrono::seconds(5));  // at rest
      std::string detail;
      pss.push_back(treePssKb(shell, detail) / 1024.0);
      if (i == 0) pssDetail = detail;
    }
    {
      ServiceOptions o;
      o.scenario = scenario();
      const auto onPage = [](const std::vector<Rgb8>& pixels) { return mostly(pixels, pageBackground); };
      const auto a = bareRun(ORV_BARE_SPLASH_BIN, {}, showsSplash, nullptr);
      const auto b = bareRun(ORV_BARE_SPLASH_LINKED_BIN, {}, showsSplash, nullptr);
      const auto c = bareRun(ORV_BARE_PAGE_BIN, {}, onPage, &o);
      if (!a || !b || !c) {
        std::fprintf(stderr, "bare run %d: a bare window never reached the screen\n", i);
        return 1;
      }
      bareSplash.push_back(*a);
      linkedSplash.push_back(*b);
      barePage.push_back(*c);
    }
    std::fprintf(stderr, "run %d/%d done\n", i + 1, runs);
  }

  std::printf("shell started -> first splash pixel: median %.0f ms (goal <= 100 ms)  [%s]\n", median(splash),
              list(splash).c_str());
  std::printf("shell started -> service UI painted (service already listening): median %.0f ms (goal <= 500 ms)  [%s]\n",
              median(painted), list(painted).c_str());
  std::printf("service listening -> service UI loaded (shell already waiting): median %.0f ms (goal <= 150 ms)  [%s]\n",
              median(late), list(late).c_str());
  std::printf("shell started -> service UI loaded (service already listening): median %.0f ms  [%s]\n",
              median(cold), list(cold).c_str());
  std::printf("process-tree PSS at rest with the service UI shown: median %.0f MB  [%s]\n", median(pss),
              list(pss).c_str());
  std::printf("  first run by process:\n%s", pssDetail.c_str());
  std::printf("the platform alone, started the same way:\n");
  std::printf("  a GTK 4 window with the splash's look -> first pixel: median %.0f ms  [%s]\n", median(bareSplash),
              list(bareSplash).c_str());
  std::printf("  the same, also loading the web engine's libraries -> first pixel: median %.0f ms  [%s]\n",
              median(linkedSplash), list(linkedSplash).c_str());
  std::printf("  a window with one plain web view loading the page -> painted: median %.0f ms  [%s]\n",
              median(barePage), list(barePage).c_str());
  return 0;
}
