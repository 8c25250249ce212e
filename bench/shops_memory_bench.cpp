// What shop tabs cost in memory: the PSS of the whole process tree (this process plays the
// shell's UI process; the main window's page, every shop tab's web process and the network
// process are below it) with 1, 10 and 30 shop tabs open on 10 platform host names through the
// stand-in's proxy, and right after the memory saver. Tabs 2–10 share the first tab's store,
// tabs 11–20 have a login (a store) each, tabs 21–30 alternate; so the cost of one more tab
// is shown for both kinds. The saver's idle time is simulated with a clock moved forward.
//
// Then what sharing costs: how long opening a tab takes, and how long a tab waits for an
// answer while another tab of its process runs a script for two seconds.
//
// And the same pages in Chromium, when /usr/bin/chromium is there, for the ratio.
//
// With --bare, the engine alone on the same pages, stores and web processes: plain views in
// one window that shows the newest, none of the shell's scripts, no shop monitor; 1, 10, 20 and
// 30 of them, then all but the last four dropped as the saver would park them. What the shell
// adds is the difference between the two runs.
//
// Usage: xvfb-run -a dbus-run-session -- orvane_shops_memory_bench [--separate] [--bare]
//        [--engine-defaults] [rest-seconds]   (rest: 5 by default)
// with WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo, as the tests run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "bench_support.h"
#include "shops/tab_saver.h"
#include "shops_bench_setup.h"

using namespace orv;
using namespace orv::bench;

namespace {

long report(ShopsBench& b, const std::string& what, std::size_t live) {
  const std::set<pid_t> tree = b.shellTree();
  int web = 0;
  for (pid_t pid : tree) web += exeName(pid) == "WebKitWebProcess";
  std::printf("  %s (%zu live %s, %d web processes)\n", what.c_str(), live, live == 1 ? "tab" : "tabs", web);
  const long mb = treePssMb(tree, true);
  std::printf("    whole tree: %ld MB\n", mb);
  std::fflush(stdout);
  return mb;
}

// Chromium with the same pages through the same proxy, in a profile of its own; the PSS of its
// process tree once the pages had `rest` seconds to settle. 0 when it did not start.
long chromiumPss(const std::string& proxy, const std::vector<std::string>& urls, double rest, const std::string& dir) {
  std::vector<std::string> args{"/usr/bin/chromium", "--no-first-run", "--no-default-browser-check",
                                "--disable-gpu", "--user-data-dir=" + dir, "--proxy-server=" + proxy,
                                "--proxy-bypass-list=<-loopback>"};
  // Chromium refuses to start as root with its sandbox, and the machines here run benchmarks as root.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), urls.begin(), urls.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return 0;
  test::spinFor(rest + 10.0 + urls.size() * 0.5);
  long kb = 0;
  for (pid_t p : processTree(pid)) kb += pssKb(p);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  return kb / 1024;
}

// The engine alone: plain views of tab i's page on tab i's store (the same stores as the shell's
// tabs), sharing a web process as the shell's tabs do, shown one at a time in one window.
struct BareTabs {
  explicit BareTabs(ShopsBench& b, bool share) : b(b), share(share) {
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    stack = gtk_stack_new();
    gtk_window_set_child(GTK_WINDOW(window), stack);
    gtk_window_present(GTK_WINDOW(window));
  }
  ~BareTabs() {
    views.clear();
    gtk_window_destroy(GTK_WINDOW(window));
  }
  static bool own(int i) { return i > 10 && (i <= 20 || i % 2 == 0); }
  static std::string url(int i) {
    return "http://" + benchHosts()[(i - 1) % benchHosts().size()] + "/shop/" + std::to_string(i);
  }
  void open(int i) {
    WebViewConfig config;
    char store[40];
    std::snprintf(store, sizeof store, "11111111-2222-4333-8444-%012d", i);
    config.store = own(i) ? b.engine->store(store) : b.engine->defaultStore();
    config.keepRunningWhenHidden = true;
    if (share)  // the default store's tabs of one site; a tab with a store of its own has none to share
      for (const auto& [j, view] : views)
        if (!own(i) && !own(j) && b.engine->siteOf(view->url()) == b.engine->siteOf(url(i))) {
          config.shareProcessWith = view;
          break;
        }
    auto view = b.engine->createView(config, b.mainDelegate);
    gtk_stack_add_child(GTK_STACK(stack), webViewWidget(*view));
    gtk_stack_set_visible_child(GTK_STACK(stack), webViewWidget(*view));
    view->load(url(i));
    if (!test::spinUntil([&] { return !view->url().empty() && !view->isLoading(); }, 30)) {
      std::fprintf(stderr, "page %d did not load\n", i);
      std::exit(1);
    }
    views[i] = view;
  }
  // As the saver parks a tab: the view goes, and its process when no other view uses it.
  void drop(int i) {
    auto it = views.find(i);
    if (it == views.end()) return;
    auto view = it->second;
    views.erase(it);
    view->stop();
    gtk_stack_remove(GTK_STACK(stack), webViewWidget(*view));
    view->endProcess();
  }

  ShopsBench& b;
  bool share;
  GtkWidget* window = nullptr;
  GtkWidget* stack = nullptr;
  std::map<int, std::shared_ptr<WebView>> views;
};

int bareRun(ShopsBench& b, const BenchOptions& options, double rest) {
  BareTabs tabs(b, !options.separate);
  tabs.open(1);
  test::spinFor(rest);
  const long one = report(b, "main window + 1 page", tabs.views.size());
  for (int i = 2; i <= 10; ++i) tabs.open(i);
  test::spinFor(rest);
  const long ten = report(b, "10 pages on 10 hosts, one store", tabs.views.size());
  for (int i = 11; i <= 20; ++i) tabs.open(i);
  test::spinFor(rest);
  const long twenty = report(b, "20 pages: 10 more with a store each", tabs.views.size());
  for (int i = 21; i <= 30; ++i) tabs.open(i);
  test::spinFor(rest);
  const long thirty = report(b, "30 pages on 10 hosts", tabs.views.size());
  for (int i = 1; i <= 26; ++i) tabs.drop(i);
  test::spinFor(1.0);
  const long kept = report(b, "the last 4 pages kept, 1 s after the rest went", tabs.views.size());

  std::printf("\nfigures (%s)                              measured   goal\n", options.describe().c_str());
  std::printf("  PSS per extra page on a shared store (1 -> 10)         %5.1f MB   <= 10 MB\n", (ten - one) / 9.0);
  std::printf("  PSS per extra page with a store of its own (10 -> 20)  %5.1f MB   <= 35 MB\n", (twenty - ten) / 10.0);
  std::printf("  whole tree, 30 pages on 10 hosts                       %5ld MB\n", thirty);
  std::printf("  whole tree, the last 4 pages kept                      %5ld MB   <= 350 MB\n", kept);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = BenchOptions::parse(argc, argv, true);
  const double rest = options.rest.empty() ? 5.0 : std::max(1.0, std::atof(options.rest[0].c_str()));
  ShopsBench b(options);
  std::printf("shops memory: %s; %.0f s rest before each reading\n", options.describe().c_str(), rest);
  if (options.bare) return bareRun(b, options, rest);

  const auto liveTabs = [&] { return b.monitor->webState.webs.size(); };
  std::vector<std::pair<int, bool>> tabs;
  for (int i = 1; i <= 30; ++i) tabs.emplace_back(i, i > 10 && (i <= 20 || i % 2 == 0));
  b.addTabs(tabs);

  std::vector<double> openTimes;
  openTimes.push_back(b.open(1));
  test::spinFor(rest);
  const long one = report(b, "main window + 1 tab", liveTabs());

  for (int i = 2; i <= 10; ++i) {
    openTimes.push_back(b.open(i));
    b.scheduler.shift += 10;  // the user spends a while on each
  }
  test::spinFor(rest);
  const long ten = report(b, "10 tabs on 10 hosts, one store", liveTabs());

  TabSaver saver(b.monitor);
  saver.run();
  test::spinFor(1.0);
  const long tenSaved = report(b, "10 tabs, 1 s after the memory saver", liveTabs());

  for (int i = 1; i <= 20; ++i) {
    if (i > 10) openTimes.push_back(b.open(i));
    else b.open(i);  // parked ones come back
    b.scheduler.shift += 10;
  }
  test::spinFor(rest);
  const long twenty = report(b, "20 tabs: 10 more with a store each", liveTabs());

  for (int i = 21; i <= 30; ++i) {
    openTimes.push_back(b.open(i));
    b.scheduler.shift += 10;
  }
  test::spinFor(rest);
  const long thirty = report(b, "30 tabs on 10 hosts", liveTabs());

  saver.run();
  test::spinFor(1.0);
  const long thirtySaved = report(b, "30 tabs, 1 s after the memory saver", liveTabs());
  b.scheduler.shift += TabSaver::idleLimit;
  saver.run();
  test::spinFor(1.0);
  const long thirtyIdle = report(b, "30 tabs, background tabs idle 10 min, after the saver", liveTabs());

  // Sharing's price: a tab waits while another tab of its process is busy.
  b.open(2);
  b.open(3);
  auto busy = b.monitor->web(ShopsBench::key(2));
  auto other = b.monitor->web(ShopsBench::key(3));
  busy->evaluate("var t = Date.now(); while (Date.now() - t < 2000) {} 1", [](ScriptResult) {});
  test::spinFor(0.1);
  const gint64 asked = g_get_monotonic_time();
  bool answered = false;
  other->evaluate("1", [&](ScriptResult) { answered = true; });
  test::spinUntil([&] { return answered; }, 10);
  const double wait = static_cast<double>(g_get_monotonic_time() - asked) / 1e3;

  std::printf("\nfigures (%s)                              measured   goal\n", options.describe().c_str());
  std::printf("  PSS per extra tab on a shared store (1 -> 10 tabs)      %5.1f MB   <= 10 MB\n", (ten - one) / 9.0);
  std::printf("  PSS per extra tab with a store of its own (10 -> 20)   %5.1f MB   <= 35 MB\n", (twenty - ten) / 10.0);
  std::printf("  whole tree, 10 tabs, right after the saver             %5ld MB\n", tenSaved);
  std::printf("  whole tree, 30 tabs on 10 hosts                        %5ld MB\n", thirty);
  std::printf("  whole tree, 30 tabs, right after the saver             %5ld MB   <= 350 MB\n", thirtySaved);
  std::printf("  whole tree, 30 tabs, after the 10-minute pass          %5ld MB   <= 350 MB\n", thirtyIdle);
  std::printf("  opening a tab (median of %zu)                          %5.0f ms\n", openTimes.size(),
              median(openTimes) * 1000);
  std::printf("  a tab's answer while a tab of its process is busy 2 s  %5.0f ms\n", wait);

  const std::string proxy = "http://127.0.0.1:" + std::to_string(b.harness->servicePort());
  if (::access("/usr/bin/chromium", X_OK) != 0) {
    std::printf("\nChromium column skipped: /usr/bin/chromium is not installed\n");
  } else {
    std::vector<std::string> urls;
    for (int i = 1; i <= 30; ++i)
      urls.push_back("http://" + benchHosts()[(i - 1) % benchHosts().size()] + "/shop/" + std::to_string(i));
    const long c1 = chromiumPss(proxy, {urls[0]}, rest, b.dir + "/chromium1");
    const long c10 = chromiumPss(proxy, {urls.begin(), urls.begin() + 10}, rest, b.dir + "/chromium10");
    const long c30 = chromiumPss(proxy, urls, rest, b.dir + "/chromium30");
    std::printf("\nChromium, same pages                     1 tab %ld MB, 10 tabs %ld MB, 30 tabs %ld MB\n", c1, c10, c30);
    std::printf("  PSS per extra tab (1 -> 10)            Chromium %5.1f MB   this shell (shared store) %5.1f MB\n",
                (c10 - c1) / 9.0, (ten - one) / 9.0);
  }
  return 0;
}
