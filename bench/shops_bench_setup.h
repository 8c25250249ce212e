#pragma once
// The shell's web side as the shops benchmarks measure it: the stand-in service (its proxy
// plays the platforms' back offices under their own host names), one engine, a view showing
// the service's page as the main window does, and the ShopMonitor with its backend window,
// the capture hook and the vault's script in every tab. Shop tabs are user tabs.
//
// Options every shops benchmark takes:
//   --separate        every shop tab in a web process of its own (default: one per store)
//   --engine-defaults the engine's own memory-pressure poll interval and browser caches
//   --distinct-sites  ten hosts on ten different sites (default: ten hosts on five sites)
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/shop_monitor.h"
#include "harness.h"
#include "platform/linux/glib_scheduler.h"
#include "platform/linux/secret_keyring.h"
#include "process_tree.h"
#include "shops/gtk/gtk_backend_window.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_engine.h"
#include "web/webkit/widget.h"
#include "web_support.h"

namespace orv::bench {

// Ten platform back-office host names as a merchant has them open (five sites: three Doudian
// hosts, two Taobao, one Alimama, two Pinduoduo, two JD; the Qianchuan and Feige hosts have tabs
// of their own), or ten hosts on ten different sites.
// The engine keeps pages of different sites in different web processes, so the two differ.
inline bool distinctSites = false;
inline const std::vector<std::string>& benchHosts() {
  static const std::vector<std::string> catalogue{
      "fxg.jinritemai.com", "compass.jinritemai.com", "buyin.jinritemai.com", "myseller.taobao.com",
      "sycm.taobao.com",    "one.alimama.com",        "mms.pinduoduo.com",    "yingxiao.pinduoduo.com",
      "shop.jd.com",        "sz.jd.com"};
  static const std::vector<std::string> sites{
      "fxg.jinritemai.com", "myseller.taobao.com", "one.alimama.com",      "mms.pinduoduo.com",
      "shop.jd.com",        "ark.xiaohongshu.com", "s.kwaixiaodian.com",   "niu.e.kuaishou.com",
      "channels.weixin.qq.com", "doudian.com"};
  return distinctSites ? sites : catalogue;
}

// The real main loop with a clock that can be moved forward (for the memory saver's idle time).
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

struct BenchOptions {
  bool separate = false;
  bool engineDefaults = false;
  bool bare = false;  // the engine alone: plain views, no shop monitor, none of the shell's scripts
  std::vector<std::string> rest;  // the other arguments, in order

  // `--bare` is taken only where the benchmark has a run of the engine alone (`bareRun`).
  static BenchOptions parse(int argc, char** argv, bool bareRun = false) {
    BenchOptions o;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--separate") == 0) o.separate = true;
      else if (std::strcmp(argv[i], "--engine-defaults") == 0) o.engineDefaults = true;
      else if (std::strcmp(argv[i], "--bare") == 0) {
        if (!bareRun) {
          std::fprintf(stderr, "--bare is for the idle and shops memory benchmarks only\n");
          std::exit(2);
        }
        o.bare = true;
      }
      else if (std::strcmp(argv[i], "--distinct-sites") == 0) distinctSites = true;
      else o.rest.emplace_back(argv[i]);
    }
    return o;
  }
  std::string describe() const {
    return std::string(bare ? "the engine alone (plain views, no shell)" :
                       separate ? "a web process per tab" : "one web process per store") +
           (engineDefaults ? ", engine's 30 s memory poll and browser caches" : ", 120 s memory poll, no kept processes") +
           (distinctSites ? ", 10 hosts on 10 sites" : ", 10 hosts on 5 sites");
  }
};

struct ShopsBench {
  explicit ShopsBench(const BenchOptions& options) {
    test::ensureGtk();
    harness = std::make_unique<e2e::Harness>();
    serviceUrl = harness->startService("1.0.0");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(harness->servicePort());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    dir = harness->root() + "/bench";
    WebProcessTuning tuning;
    if (options.engineDefaults) {
      tuning.memoryPollSeconds = 30;
      tuning.browserCaches = true;
    }
    engine = makeWebkitEngine(dir + "/data", dir + "/cache", {}, tuning);
    defaults = std::make_shared<UserDefaults>(dir + "/defaults.json");
    vault = PwVault::make({makeSecretKeyring(), &scheduler, [] { return g_get_real_time() / 1e6; },
                           [](const std::string& name) { return pageScript(name); }});

    // The main window's page, in a window of its own.
    mainView = engine->createView({}, mainDelegate);
    mainWindow = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(mainWindow), 1200, 800);
    gtk_window_set_child(GTK_WINDOW(mainWindow), webViewWidget(*mainView));
    gtk_window_present(GTK_WINDOW(mainWindow));
    mainView->load(serviceUrl);

    monitor = std::make_shared<ShopMonitor>();
    if (options.bare) return;
    ShopPlatform p;
    p.scheduler = &scheduler;
    p.engine = engine;
    p.defaults = defaults;
    p.makeWindow = makeGtkBackendWindow;
    p.pageScript = [](const std::string& name) { return pageScript(name); };
    p.vault = vault;
    p.shareWebProcesses = !options.separate;
    monitor->attach(withSystemClocks(std::move(p)));
  }

  ~ShopsBench() {
    monitor.reset();
    mainView.reset();
    if (mainWindow) gtk_window_destroy(GTK_WINDOW(mainWindow));
    engine.reset();
  }

  // Tab i (from 1) shows the back office of host (i - 1) mod 10; `own`: a login of its own.
  void addTabs(const std::vector<std::pair<int, bool>>& tabs) {
    Json extras = defaults->get(prefs::extraTabs).value_or(Json::array());
    if (!extras.is_array()) extras = Json::array();
    for (const auto& [i, own] : tabs) {
      char store[40];
      std::snprintf(store, sizeof store, "11111111-2222-4333-8444-%012d", i);
      extras.push_back({{"key", key(i)},
                        {"name", "店铺 " + std::to_string(i)},
                        {"url", "http://" + benchHosts()[(i - 1) % benchHosts().size()] + "/shop/" + std::to_string(i)},
                        {"own", own},
                        {"store", store}});
    }
    defaults->set(prefs::extraTabs, extras);
    monitor->loadExtras();
  }
  static std::string key(int i) { return "x" + std::to_string(i); }

  // Opens tab i as the user would and waits until its page has loaded; seconds taken.
  double open(int i) {
    const gint64 start = g_get_monotonic_time();
    monitor->openTab(key(i));
    auto view = monitor->web(key(i));
    if (!view || !test::spinUntil([&] { return !view->url().empty() && !view->isLoading(); }, 30)) {
      std::fprintf(stderr, "tab %s did not load\n", key(i).c_str());
      std::exit(1);
    }
    return static_cast<double>(g_get_monotonic_time() - start) / 1e6;
  }

  // This process and the engine's processes below it; the stand-in service is not the shell's.
  std::set<pid_t> shellTree() const {
    std::set<pid_t> out;
    for (pid_t pid : processTree(::getpid()))
      if (exeName(pid) != "orvane-devservice" && !harnessChild(pid)) out.insert(pid);
    return out;
  }
  bool harnessChild(pid_t pid) const {
    // The stand-in and anything it started.
    static std::set<pid_t> service;
    if (service.empty())
      for (pid_t p : processTree(::getpid()))
        if (exeName(p) == "orvane-devservice") service = processTree(p);
    return service.count(pid) > 0;
  }

  ShiftedScheduler scheduler;
  std::unique_ptr<e2e::Harness> harness;
  std::string serviceUrl, dir;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<PwVault> vault;
  std::shared_ptr<WebViewDelegate> mainDelegate = std::make_shared<WebViewDelegate>();
  std::shared_ptr<WebView> mainView;
  GtkWidget* mainWindow = nullptr;
  std::shared_ptr<ShopMonitor> monitor;
};

// Total PSS of a set of processes, in MB, with a line per kind when `detail`.
inline long treePssMb(const std::set<pid_t>& tree, bool detail) {
  long total = 0;
  std::map<std::string, std::pair<int, long>> byKind;
  for (pid_t pid : tree) {
    const long kb = pssKb(pid);
    total += kb;
    auto& kind = byKind[pid == ::getpid() ? std::string("UI process") : exeName(pid)];
    ++kind.first;
    kind.second += kb;
  }
  if (detail)
    for (const auto& [name, figures] : byKind)
      std::printf("      %-22s x%-2d %5ld MB\n", name.c_str(), figures.first, figures.second / 1024);
  return total / 1024;
}

}  // namespace orv::bench
