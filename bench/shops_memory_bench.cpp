// What the shop backend window costs in memory: the process tree's PSS (this process, which
// plays the shell's UI process, and every WebKit process below it) with the window showing one
// tab, with ten tabs opened one after another, after the memory saver's second pass (at most
// four idle tabs besides the shown one stay alive), and after its first pass once every
// background tab has been idle for ten minutes. The idle time is simulated: the saver reads a
// clock that the benchmark moves forward.
//
// A parked tab's web process ends, but WebKit keeps one recently used web process per site in
// its process cache, so one more web process than live views may show after parking.
//
// The tabs are user tabs on demo back-office pages served on loopback, every other one with a
// login (a store) of its own.
//
// Usage: xvfb-run -a dbus-run-session -- orvane_shops_memory_bench [rest-seconds]  (default 5)
// with WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo, as the tests run.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "process_tree.h"
#include "engine/shop_monitor.h"
#include "platform/linux/glib_scheduler.h"
#include "shops/gtk/gtk_backend_window.h"
#include "shops/tab_saver.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

using namespace orv;
using namespace orv::test;

using bench::comm;
using bench::pssKb;

namespace {

constexpr int kTabs = 10;

// The real main loop with a clock that can be moved forward.
class ShiftedScheduler : public Scheduler {
public:
  double now() const override { return loop_.now() + shift; }
  TimerId after(double seconds, std::function<void()> action) override { return loop_.after(seconds, std::move(action)); }
  TimerId every(double seconds, std::function<void()> action) override { return loop_.every(seconds, std::move(action)); }
  void cancel(TimerId id) override { loop_.cancel(id); }
  double shift = 0;

private:
  GlibScheduler loop_;
};

// This process and everything below it, with a line per kind of process.
void report(const char* what) {
  const std::set<pid_t> tree = bench::processTree(::getpid());
  long total = 0;
  std::map<std::string, std::pair<int, long>> byKind;
  for (pid_t pid : tree) {
    const long kb = pssKb(pid);
    total += kb;
    auto& kind = byKind[pid == ::getpid() ? std::string("UI process") : comm(pid)];
    ++kind.first;
    kind.second += kb;
  }
  std::printf("%-58s %5ld MB\n", what, total / 1024);
  for (const auto& [name, figures] : byKind)
    std::printf("    %-20s x%-2d %5ld MB\n", name.c_str(), figures.first, figures.second / 1024);
  std::fflush(stdout);
}

std::string demoPage() {
  std::ifstream in(ORV_SOURCE_DIR "/devservice/www/demo/backoffice.html");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const double rest = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
  ensureGtk();
  const std::string page = demoPage();
  if (page.empty()) {
    std::fprintf(stderr, "the demo page is missing\n");
    return 1;
  }
  LocalServer server;
  server.server.Get(R"(/shop/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });

  char folder[] = "/tmp/orvane-shops-bench.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string dir = folder;
  ShiftedScheduler scheduler;
  auto engine = makeWebkitEngine(dir + "/data", dir + "/cache");
  auto defaults = std::make_shared<UserDefaults>(dir + "/defaults.json");
  Json extras = Json::array();
  for (int i = 1; i <= kTabs; ++i) {
    char store[40];
    std::snprintf(store, sizeof store, "11111111-2222-4333-8444-%012d", i);
    extras.push_back({{"key", "x" + std::to_string(i)},
                      {"name", "店铺 " + std::to_string(i)},
                      {"url", server.url("/shop/" + std::to_string(i))},
                      {"own", i % 2 == 0},
                      {"store", store}});
  }
  defaults->set(prefs::extraTabs, extras);

  auto monitor = std::make_shared<ShopMonitor>();
  ShopPlatform p;
  p.scheduler = &scheduler;
  p.engine = engine;
  p.defaults = defaults;
  p.makeWindow = makeGtkBackendWindow;
  monitor->attach(withSystemClocks(std::move(p)));
  monitor->ensureBackendWindow();
  monitor->backendWin()->present();

  auto open = [&](int i) {
    const std::string key = "x" + std::to_string(i);
    monitor->openTab(key);
    auto view = monitor->web(key);
    if (!spinUntil([&] { return !view->url().empty() && !view->isLoading(); }, 30)) {
      std::fprintf(stderr, "tab %s did not load\n", key.c_str());
      std::exit(1);
    }
  };

  open(1);
  spinFor(rest);
  report("backend window showing 1 tab");

  for (int i = 2; i <= kTabs; ++i) {
    open(i);
    scheduler.shift += 10;  // the user spends a while on each
  }
  spinFor(rest);
  report("10 tabs opened, the last one shown");

  TabSaver saver(monitor);
  saver.run();
  spinFor(rest);
  report(("memory saver, second pass (" + std::to_string(monitor->webState.webs.size()) + " live views)").c_str());

  scheduler.shift += TabSaver::idleLimit;
  saver.run();
  spinFor(rest);
  report(("memory saver, background tabs idle 10 min (" + std::to_string(monitor->webState.webs.size()) +
          " live views)").c_str());

  monitor.reset();
  engine.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
