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
// Usage: xvfb-run -a dbus-run-session -- orvane_shops_memory_bench [--separate]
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

long report(ShopsBench& b, const std::string& what) {
  const std::set<pid_t> tree = b.shellTree();
  int web = 0;
  for (pid_t pid : tree) web += exeName(pid) == "WebKitWebProcess";
  std::printf("  %s (%zu live tabs, %d web processes)\n", what.c_str(), b.monitor->webState.webs.size(), web);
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

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = BenchOptions::parse(argc, argv);
  const double rest = options.rest.empty() ? 5.0 : std::max(1.0, std::atof(options.rest[0].c_str()));
  ShopsBench b(options);
  std::printf("shops memory: %s; %.0f s rest before each reading\n", options.describe().c_str(), rest);

  std::vector<std::pair<int, bool>> tabs;
  for (int i = 1; i <= 30; ++i) tabs.emplace_back(i, i > 10 && (i <= 20 || i % 2 == 0));
  b.addTabs(tabs);

  std::vector<double> openTimes;
  openTimes.push_back(b.open(1));
  test::spinFor(rest);
  const long one = report(b, "main window + 1 tab");

  for (int i = 2; i <= 10; ++i) {
    openTimes.push_back(b.open(i));
    b.scheduler.shift += 10;  // the user spends a while on each
  }
  test::spinFor(rest);
  const long ten = report(b, "10 tabs on 10 hosts, one store");

  TabSaver saver(b.monitor);
  saver.run();
  test::spinFor(1.0);
  const long tenSaved = report(b, "10 tabs, 1 s after the memory saver");

  for (int i = 1; i <= 20; ++i) {
    if (i > 10) openTimes.push_back(b.open(i));
    else b.open(i);  // parked ones come back
    b.scheduler.shift += 10;
  }
  test::spinFor(rest);
  const long twenty = report(b, "20 tabs: 10 more with a store each");

  for (int i = 21; i <= 30; ++i) {
    openTimes.push_back(b.open(i));
    b.scheduler.shift += 10;
  }
  test::spinFor(rest);
  const long thirty = report(b, "30 tabs on 10 hosts");

  saver.run();
  test::spinFor(1.0);
  const long thirtySaved = report(b, "30 tabs, 1 s after the memory saver");
  b.scheduler.shift += TabSaver::idleLimit;
  saver.run();
  test::spinFor(1.0);
  const long thirtyIdle = report(b, "30 tabs, background tabs idle 10 min, after the saver");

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
