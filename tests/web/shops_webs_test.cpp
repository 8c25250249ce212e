// Shop tabs in the real engine and the real window: own logins on their own stores across a
// restart, and hidden tabs that keep running.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "engine/shop_monitor.h"
#include "fakes/temp_dir.h"
#include "process_tree.h"
#include "platform/linux/glib_scheduler.h"
#include "shops/gtk/gtk_backend_window.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

namespace orv::test {
namespace {

constexpr const char* ownStore = "11111111-2222-4333-8444-555555555555";

struct Shops {
  explicit Shops(const std::string& dir) {
    ensureGtk();
    engine = makeWebkitEngine(dir + "/data", dir + "/cache");
    defaults = std::make_shared<UserDefaults>(dir + "/defaults.json");
    monitor = std::make_shared<ShopMonitor>();
    ShopPlatform p;
    p.scheduler = &scheduler;
    p.engine = engine;
    p.defaults = defaults;
    p.makeWindow = makeGtkBackendWindow;
    monitor->attach(withSystemClocks(std::move(p)));
  }
  std::vector<Cookie> cookies(WebStore& store) {
    std::optional<std::vector<Cookie>> got;
    store.allCookies([&](std::vector<Cookie> c) { got = std::move(c); });
    spinUntil([&] { return got.has_value(); });
    return got.value_or(std::vector<Cookie>{});
  }
  static bool has(const std::vector<Cookie>& list, const std::string& name) {
    for (const auto& c : list)
      if (c.name == name) return true;
    return false;
  }
  bool waitLoaded(WebView& view) {
    return spinUntil([&] { return !view.url().empty() && !view.isLoading(); });
  }

  GlibScheduler scheduler;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<ShopMonitor> monitor;
};

class ShopsWebs : public ::testing::Test {
protected:
  void SetUp() override {
    server.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sess=own; Max-Age=3600; Path=/");
      res.set_content("<p>logged in</p>", "text/html");
    });
    server.server.Get("/tick", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<script>window.n=0;setInterval(function(){window.n++},20)</script>", "text/html");
    });
  }
  LocalServer server;
};

TEST_F(ShopsWebs, AnOwnLoginStaysApartAndSurvivesARestart) {
  if (const char* reuse = std::getenv("ORV_TEST_SHOPS_DIR")) {
    Shops again(reuse);
    again.monitor->ensureBackendWindow();
    ASSERT_TRUE(again.monitor->extra("x1")) << "the user tab came back from the preferences";
    auto own = again.monitor->storeForTab("x1");
    EXPECT_EQ(own->identifier(), ownStore);
    EXPECT_TRUE(Shops::has(again.cookies(*own), "sess")) << "the tab's login was kept";
    EXPECT_FALSE(Shops::has(again.cookies(*again.engine->defaultStore()), "sess"));
    return;
  }
  TempDir dir;
  {
    Shops shops(dir.str());
    shops.defaults->set(prefs::extraTabs,
                        Json::array({{{"key", "x1"}, {"name", "二店"}, {"url", server.url("/login")},
                                      {"own", true}, {"store", ownStore}}}));
    shops.monitor->loadExtras();  // as if the preference was there at start
    shops.monitor->openTab("x1");
    auto view = shops.monitor->web("x1");
    ASSERT_TRUE(shops.waitLoaded(*view));
    EXPECT_TRUE(Shops::has(shops.cookies(*view->store()), "sess"));
    EXPECT_FALSE(Shops::has(shops.cookies(*shops.engine->defaultStore()), "sess"));
  }
  rerunThisTestInAChild("ORV_TEST_SHOPS_DIR", dir.str());
}

TEST_F(ShopsWebs, AHiddenTabKeepsRunningItsTimers) {
  TempDir dir;
  Shops shops(dir.str());
  shops.defaults->set(prefs::extraTabs,
                      Json::array({{{"key", "x1"}, {"name", "A"}, {"url", server.url("/tick")}, {"own", false}, {"store", ownStore}},
                                   {{"key", "x2"}, {"name", "B"}, {"url", server.url("/login")}, {"own", false}, {"store", ownStore}}}));
  shops.monitor->loadExtras();
  shops.monitor->ensureBackendWindow();
  shops.monitor->backendWin()->present();
  shops.monitor->openTab("x1");
  auto ticking = shops.monitor->web("x1");
  ASSERT_TRUE(shops.waitLoaded(*ticking));
  shops.monitor->openTab("x2");
  ASSERT_EQ(shops.monitor->webState.currentKey, "x2");
  const double before = evaluateAndWait(*ticking, "window.n").value.get<double>();
  spinFor(2.0);
  const double after = evaluateAndWait(*ticking, "window.n").value.get<double>();
  // Throttled hidden pages tick about once a second; ours should tick about 100 times.
  EXPECT_GT(after - before, 20) << "the hidden tab's timer ran " << after - before << " times in 2 s";
}

// Tabs of one store live in one web process; when it dies, every one of them loads its page
// again by itself.
TEST_F(ShopsWebs, AKilledSharedWebProcessBringsEveryTabBack) {
  TempDir dir;
  Shops shops(dir.str());
  // Another port of the same host: another origin, the same site.
  LocalServer other;
  other.server.Get("/tick", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<script>window.n=0;setInterval(function(){window.n++},20)</script>", "text/html");
  });
  const std::string otherSite = other.origin();
  shops.defaults->set(prefs::extraTabs,
                      Json::array({{{"key", "x1"}, {"name", "A"}, {"url", server.url("/login")}, {"own", false}, {"store", ownStore}},
                                   {{"key", "x2"}, {"name", "B"}, {"url", otherSite + "/tick"}, {"own", false}, {"store", ownStore}}}));
  shops.monitor->loadExtras();
  shops.monitor->ensureBackendWindow();
  shops.monitor->backendWin()->present();
  const std::set<pid_t> before = bench::webProcesses(::getpid());
  std::map<std::string, std::shared_ptr<WebView>> views;
  for (const char* key : {"x1", "x2"}) {
    shops.monitor->openTab(key);
    views[key] = shops.monitor->web(key);
    ASSERT_TRUE(shops.waitLoaded(*views[key])) << key;
    EXPECT_TRUE(evaluateAndWait(*views[key], "window.marker = 1; true").ok);
  }
  std::set<pid_t> shared;
  for (pid_t pid : bench::webProcesses(::getpid()))
    if (!before.count(pid)) shared.insert(pid);
  ASSERT_EQ(shared.size(), 1u) << "both tabs in one web process";

  std::map<std::string, double> loadedAt = shops.monitor->memory.loadedAt;
  ::kill(*shared.begin(), SIGKILL);
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& [key, view] : views)
          if (shops.monitor->memory.loadedAt[key] == loadedAt[key] || view->isLoading()) return false;
        return true;
      },
      30))
      << "every tab of the process reloaded";
  for (const auto& [key, view] : views) {
    EXPECT_EQ(shops.monitor->web(key), view) << key << " keeps its web view";
    EXPECT_EQ(evaluateAndWait(*view, "typeof window.marker").value, "undefined") << key << " shows a new page";
  }
  EXPECT_EQ(evaluateAndWait(*views["x1"], "document.body.textContent").value, "logged in");
  EXPECT_EQ(views["x2"]->url(), otherSite + "/tick");
}

// The backend window among the toplevels; its title carries the current tab after the name.
GtkWindow* backendGtkWindow() {
  GListModel* windows = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(windows, i));
    g_object_unref(w);  // the list keeps it
    const char* title = gtk_window_get_title(w);
    if (title && std::strncmp(title, "智能Orvane后台", std::strlen("智能Orvane后台")) == 0) return w;
  }
  return nullptr;
}

TEST_F(ShopsWebs, TheWindowKeepsItsSizeUnderItsAutosaveName) {
  TempDir dir;
  struct Case {
    Json stored;
    int width, height;  // what the window starts with
  };
  const Case cases[] = {
      {Json{{"width", 1000}, {"height", 700}}, 1000, 700},
      {Json{{"width", 300}, {"height", 200}}, 1320, 880},  // below the minimum: the starting size
      {Json{{"width", "wide"}, {"height", 700}}, 1320, 880},
  };
  for (const auto& c : cases) {
    {
      UserDefaults before(dir.str() + "/defaults.json");
      before.set("OrvaneDoudian", c.stored);
    }
    Shops shops(dir.str());
    shops.monitor->ensureBackendWindow();
    GtkWindow* window = backendGtkWindow();
    ASSERT_TRUE(window);
    int w = 0, h = 0;
    gtk_window_get_default_size(window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height)) << c.stored.dump();

    gtk_window_set_default_size(window, 1111, 777);
    spinFor(0.8);  // the size is saved once resizing settles
    EXPECT_EQ(shops.defaults->get("OrvaneDoudian"), (Json{{"width", 1111}, {"height", 777}}));
    gtk_window_set_default_size(window, 1200, 800);
    shops.monitor.reset();  // closing the program keeps the last size at once
    EXPECT_EQ(UserDefaults(dir.str() + "/defaults.json").get("OrvaneDoudian"),
              (Json{{"width", 1200}, {"height", 800}}));
  }
}

}  // namespace
}  // namespace orv::test
