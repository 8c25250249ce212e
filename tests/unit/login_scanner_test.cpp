#include <gtest/gtest.h>

#include <fstream>

#include "guards/login_scanner.h"
#include "shops/catalog.h"
#include "shops/tab_saver.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

// ---- The decision for one tab ----

struct StepCase {
  const char* what;
  ScanTab tab;
  int loads;
  ScanStep want;
};

constexpr double now = 100000;
constexpr double fresh = now - 60;   // loaded a minute ago
constexpr double stale = now - 1801;  // loaded more than half an hour ago

ScanTab onPage(double loadedAt, bool login = false) {
  return {.hasView = true, .hasUrl = true, .loginLike = login, .loginPath = login, .homeUsable = true,
          .loadedAt = loadedAt};
}
ScanTab with(ScanTab t, auto change) {
  change(t);
  return t;
}

TEST(ScanStepRules, FirstRuleThatAppliesDecides) {
  const ScanStep none{}, report{.report = true}, wakeReport{.report = true, .wake = true},
      reload{.wake = true, .reload = true}, reloadRestore{.wake = true, .reload = true, .restoreFirst = true},
      wakeOnly{.wake = true}, daily{.dailyOpen = true}, reportDaily{.report = true, .dailyOpen = true};
  const ScanTab parked{.homeUsable = true, .loadedAt = stale};
  const ScanTab qc = with(onPage(fresh), [](ScanTab& t) { t.onceDaily = t.dailyDue = true; });
  const std::vector<StepCase> cases{
      {"fresh page: reported", onPage(fresh), 0, wakeReport},
      {"fresh page while loading: nothing", with(onPage(fresh), [](ScanTab& t) { t.loading = true; }), 0, wakeOnly},
      {"stale page: home reloaded", onPage(stale), 0, reload},
      {"stale page, two loads done: reported", onPage(stale), 2, wakeReport},
      {"login page: saved login first", onPage(fresh, true), 0, reloadRestore},
      {"login page reloaded 5 min ago: reported",
       with(onPage(fresh, true), [](ScanTab& t) { t.lastLoad = now - 300; }), 0, wakeReport},
      {"login page reloaded 11 min ago: again",
       with(onPage(fresh, true), [](ScanTab& t) { t.lastLoad = now - 660; }), 1, reloadRestore},
      {"view without a page: loaded, no restore",
       with(onPage(fresh), [](ScanTab& t) { t.hasUrl = false, t.loginLike = true; }), 0, reload},
      {"parked long ago: brought back", parked, 0, reload},
      {"parked long ago, one load done: brought back", parked, 1, reload},
      {"parked long ago, two loads done: left", parked, 2, none},
      {"parked, loaded 10 min ago: left", with(parked, [](ScanTab& t) { t.loadedAt = now - 600; }), 0, none},
      {"parked, scanner reloaded it 5 min ago: a view but no load",
       with(parked, [](ScanTab& t) { t.lastLoad = now - 300; }), 0, wakeReport},
      {"home not https: left", with(onPage(stale, true), [](ScanTab& t) { t.homeUsable = false; }), 0, none},
      {"held: left", with(onPage(stale, true), [](ScanTab& t) { t.held = true; }), 0, none},
      {"crawl or lane reads in it: left", with(onPage(stale, true), [](ScanTab& t) { t.reading = true; }), 0, none},
      {"publishing tab: only reported", with(onPage(stale, true), [](ScanTab& t) { t.pub = true; }), 0, report},
      {"publishing tab without a page: nothing",
       with(onPage(stale), [](ScanTab& t) { t.pub = true, t.hasUrl = false; }), 0, none},
      {"current tab, window shown: only reported",
       with(onPage(stale, true), [](ScanTab& t) { t.current = t.windowShown = true; }), 0, report},
      {"current tab, window hidden: as any tab",
       with(onPage(stale), [](ScanTab& t) { t.current = true; }), 0, reload},
      {"wanted by the service, no page yet: left",
       with(parked, [](ScanTab& t) { t.needed = true; }), 0, none},
      {"wanted by the service, on a page: as any tab",
       with(onPage(stale), [](ScanTab& t) { t.needed = true; }), 0, reload},
      {"once-daily, due: reported and opened", qc, 0, reportDaily},
      {"once-daily, not due: reported, never reloaded",
       with(onPage(stale, true), [](ScanTab& t) { t.onceDaily = true; }), 0, report},
      {"once-daily, due, two loads done: reported", qc, 2, report},
      {"once-daily, due, held: reported", with(qc, [](ScanTab& t) { t.held = true; }), 0, report},
      {"once-daily, due, current: opened, not reported",
       with(qc, [](ScanTab& t) { t.current = true; }), 0, daily},
      {"once-daily, due, never opened", with(parked, [](ScanTab& t) { t.onceDaily = t.dailyDue = true; }), 0, daily},
      {"once-daily, due, on its login page: saved login first",
       with(qc, [](ScanTab& t) { t.loginLike = t.loginPath = true; }), 0,
       {.report = true, .dailyOpen = true, .restoreFirst = true}},
      {"once-daily, due, on a passport host: no restore",
       with(qc, [](ScanTab& t) { t.loginLike = true; }), 0, reportDaily},
  };
  for (const auto& c : cases) {
    const ScanStep got = scanStep(c.tab, c.loads, now);
    EXPECT_EQ(got, c.want) << c.what << ": report " << got.report << " daily " << got.dailyOpen << " wake "
                           << got.wake << " reload " << got.reload << " restore " << got.restoreFirst;
  }
}

TEST(ScanStepRules, OrderLeavesTheDoudianFamilyOutAndTheAdsTabsLast) {
  TabLabels labels;
  for (const char* k : {"fxg", "im", "compass", "qianchuan", "buyin", "ads-b", "ads-a", "shop-z", "pub-1", "tb", "x9"})
    labels[k] = {{"names", k}};
  EXPECT_EQ(scanOrder(labels), (std::vector<std::string>{"pub-1", "shop-z", "tb", "x9", "ads-a", "ads-b"}));
  EXPECT_TRUE(scanOrder({}).empty());
}

// ---- Passes over a monitor on fakes ----

class Scanner : public ::testing::Test, public ShopFixture {
protected:
  // Service tabs on https homes of their own ("https://KEY.example/home"), all known to the
  // service; the application's own scanner and memory saver are taken away so that only the
  // test's passes run.
  ShopMonitor& withTabs(const std::vector<std::string>& keys, bool own = false) {
    Json extras = Json::array();
    for (std::size_t i = 0; i < keys.size(); ++i)
      extras.push_back({{"key", keys[i]}, {"name", "名" + keys[i]}, {"url", home(keys[i])}, {"own", own},
                        {"store", "11111111-2222-4333-8444-00000000000" + std::to_string(i % 10)}});
    defaults->set(prefs::extraTabs, extras);
    auto& m = monitor();
    d->loginScanner.reset();
    d->tabSaver.reset();
    for (const auto& k : keys) m.tabs.tabLabels[k] = {{"names", "名" + k}};
    m.shopSync.tabsKnown = true;
    return m;
  }
  static std::string home(const std::string& key) { return "https://" + key + ".example/home"; }
  // Opens the tab's page and lets it finish loading now.
  void showing(const std::string& key, const std::string& url) {
    monitor().web(key);
    fake(key)->finishLoad(url);
  }
  std::size_t checks(const std::string& key) {
    auto v = fake(key);
    std::size_t n = 0;
    if (v)
      for (const auto& e : v->evaluations) n += e.world == "orvlogin";
    return n;
  }
  // One pass; what it loaded and which tabs it reported, by key.
  struct Pass {
    std::map<std::string, std::vector<std::string>> loads;
    std::set<std::string> reported;
  };
  Pass pass(const std::vector<std::string>& keys) {
    std::map<std::string, std::size_t> loadsBefore, checksBefore;
    for (const auto& k : keys) {
      loadsBefore[k] = fake(k) ? fake(k)->loads.size() : 0;
      checksBefore[k] = checks(k);
    }
    scanner.run();
    Pass p;
    for (const auto& k : keys) {
      if (auto v = fake(k); v && v->loads.size() > loadsBefore[k])
        p.loads[k].assign(v->loads.begin() + static_cast<long>(loadsBefore[k]), v->loads.end());
      if (checks(k) > checksBefore[k]) p.reported.insert(k);
    }
    return p;
  }
  using Loads = std::map<std::string, std::vector<std::string>>;

  LoginScanner scanner{d->monitor};
};

TEST_F(Scanner, NothingUntilTheServiceListArrivesAndTheDoudianFamilyIsNeverTouched) {
  auto& m = withTabs({"shop-a"});
  m.shopSync.tabsKnown = false;
  m.tabs.tabLabels["fxg"] = {{"names", "抖店"}};
  m.tabs.tabLabels["compass"] = {{"names", "罗盘"}};
  scanner.run();
  EXPECT_TRUE(m.webState.webs.empty());
  EXPECT_TRUE(to("/api/native/dailyopen").empty());

  m.shopSync.tabsKnown = true;
  const Pass p = pass({"shop-a", "fxg", "compass"});
  EXPECT_EQ(p.loads, (Loads{{"shop-a", {home("shop-a")}}}));
  EXPECT_FALSE(m.webState.webs.count("fxg"));
  EXPECT_FALSE(m.webState.webs.count("compass"));
}

TEST_F(Scanner, FiveStaleTabsTwoReloadsPerPassInKeyOrder) {
  const std::vector<std::string> keys{"shop-d", "x1", "shop-b", "shop-a", "shop-c"};
  auto& m = withTabs(keys);
  for (const auto& k : keys) showing(k, home(k) + "?v=1");
  scheduler.advance(1801);
  Pass p = pass(keys);
  EXPECT_EQ(p.loads, (Loads{{"shop-a", {home("shop-a")}}, {"shop-b", {home("shop-b")}}}));
  EXPECT_EQ(p.reported, (std::set<std::string>{"shop-c", "shop-d", "x1"}));
  EXPECT_EQ(m.webState.webs.size(), keys.size()) << "no view made or dropped";

  // The next pass goes on with the next two; the reloaded ones are fresh once loaded.
  fake("shop-a")->finishLoad(home("shop-a"));
  fake("shop-b")->finishLoad(home("shop-b"));
  scheduler.advance(180);
  p = pass(keys);
  EXPECT_EQ(p.loads, (Loads{{"shop-c", {home("shop-c")}}, {"shop-d", {home("shop-d")}}}));
  EXPECT_EQ(p.reported, (std::set<std::string>{"shop-a", "shop-b", "x1"}));
}

TEST_F(Scanner, ATabStuckOnItsLoginPageIsReloadedOnceInTenMinutes) {
  auto& m = withTabs({"shop-a"});
  showing("shop-a", "https://shop-a.example/user/Login?next=1");
  Pass p = pass({"shop-a"});
  EXPECT_EQ(p.loads, (Loads{{"shop-a", {home("shop-a")}}}));
  fake("shop-a")->finishLoad("https://shop-a.example/user/Login?next=1");
  for (double at : {180.0, 360.0}) {
    scheduler.advance(180);
    p = pass({"shop-a"});
    EXPECT_TRUE(p.loads.empty()) << at;
    EXPECT_EQ(p.reported, std::set<std::string>{"shop-a"}) << at;
  }
  scheduler.advance(241);
  p = pass({"shop-a"});
  EXPECT_EQ(p.loads, (Loads{{"shop-a", {home("shop-a")}}}));
  // A passport host counts as a login page too.
  m.webState.webs.erase("shop-a");
  showing("shop-a", "https://passport.shop-a.example/");
  scheduler.advance(601);
  EXPECT_EQ(pass({"shop-a"}).loads, (Loads{{"shop-a", {home("shop-a")}}}));
}

TEST_F(Scanner, TheTabTheUserLooksAtIsOnlyReported) {
  auto& m = withTabs({"shop-a"});
  m.openTab("shop-a");
  fake("shop-a")->finishLoad("https://shop-a.example/login");
  win.visible = true;
  ASSERT_EQ(m.webState.currentKey, "shop-a");
  scheduler.advance(1801);
  Pass p = pass({"shop-a"});
  EXPECT_TRUE(p.loads.empty());
  EXPECT_EQ(p.reported, std::set<std::string>{"shop-a"});
  win.visible = false;
  EXPECT_EQ(pass({"shop-a"}).loads, (Loads{{"shop-a", {home("shop-a")}}}));
}

TEST_F(Scanner, ParkedTabsComeBackOnlyWhenStale) {
  auto& m = withTabs({"shop-a", "shop-b"});
  showing("shop-a", home("shop-a") + "?page=2");
  m.parkTab("shop-a");
  ASSERT_FALSE(m.webState.webs.count("shop-a"));
  scheduler.advance(1700);
  // "shop-b" never had a page: brought back at once; "shop-a" loaded less than half an hour ago.
  Pass p = pass({"shop-a", "shop-b"});
  EXPECT_EQ(p.loads, (Loads{{"shop-b", {home("shop-b")}}}));
  EXPECT_FALSE(m.webState.webs.count("shop-a"));

  scheduler.advance(101);
  p = pass({"shop-a", "shop-b"});
  EXPECT_EQ(p.loads, (Loads{{"shop-a", {home("shop-a")}}})) << "its home page, not the parked one";
}

TEST_F(Scanner, OwnStoreTabOnALoginPageGetsItsSavedLoginFirst) {
  auto& m = withTabs({"shop-a", "shop-b"}, true);
  const std::string saved = (dir.path() / "shop-a.json").string();
  std::ofstream(saved) << "[]";
  m.accounts.shopCookie["shop-a"] = saved;
  m.accounts.shopCookie["shop-b"] = (dir.path() / "none.json").string();
  for (const char* k : {"shop-a", "shop-b"}) {
    showing(k, std::string("https://") + k + ".example/login");
    scheduler.runDue();  // the login restores of the new views end
  }
  scanner.run();
  EXPECT_EQ(logLines().back(), "登录保护：「名shop-a」界面停在登录页，已用存下的登录重新装回并打开");
  scheduler.advance(1);
  EXPECT_EQ(fake("shop-a")->loads, std::vector<std::string>{home("shop-a")}) << "once, by the restore";
  EXPECT_EQ(fake("shop-b")->loads, std::vector<std::string>{home("shop-b")}) << "no saved login: home at once";
  EXPECT_TRUE(scanner.lastLoad.count("shop-a") && scanner.lastLoad.count("shop-b"));
}

TEST_F(Scanner, AWokenTabWaitingForItsSavedLoginIsNotParkedBeforeItLoads) {
  auto& m = withTabs({"shop-a"}, true);
  scheduler.advance(1801);
  scanner.run();
  ASSERT_TRUE(fake("shop-a"));
  EXPECT_TRUE(fake("shop-a")->loads.empty()) << "waits for its saved login";
  TabSaver(d->monitor).run();
  ASSERT_TRUE(m.webState.webs.count("shop-a")) << "parked before it loaded";
  ASSERT_TRUE(reply("/api/native/shoptabs", "{}"));
  scheduler.advance(1);
  EXPECT_EQ(fake("shop-a")->loads, std::vector<std::string>{home("shop-a")});
  // Once it has loaded and idled, the saver takes it as any other tab.
  fake("shop-a")->finishLoad(home("shop-a"));
  scheduler.advance(601);
  TabSaver(d->monitor).run();
  EXPECT_FALSE(m.webState.webs.count("shop-a"));
}

class ScannerDaily : public Scanner {
protected:
  ShopMonitor& daily() {
    auto& m = withTabs({"shop-a", "shop-b", "ads-1"});
    for (const char* k : {"shop-a", "shop-b"}) showing(k, home(k));
    return m;
  }
  std::vector<std::string> dailyLines() {
    std::vector<std::string> out;
    for (const auto& l : logLines())
      if (l.starts_with("每天一次")) out.push_back(l);
    return out;
  }
};

TEST_F(ScannerDaily, OpensOncePerDayAtItsHourAndTellsTheService) {
  auto& m = daily();
  local = {2024, 3, 5, 11};
  EXPECT_TRUE(pass({"ads-1"}).loads.empty()) << "before the hour";
  EXPECT_FALSE(m.webState.webs.count("ads-1"));

  local = {2024, 3, 5, 12};
  EXPECT_EQ(pass({"ads-1"}).loads, (Loads{{"ads-1", {home("ads-1")}}}));
  EXPECT_EQ(dailyLines(), std::vector<std::string>{"每天一次：打开投流 / 罗盘界面 名ads-1（每天 12 点这一次，平时不自动打开）"});
  ASSERT_EQ(bodiesTo("/api/native/dailyopen").size(), 1u);
  EXPECT_EQ(bodiesTo("/api/native/dailyopen")[0], (Json{{"key", "ads-1"}, {"at", "2023-11-15 06:13:20"}}));
  EXPECT_EQ(defaults->get(catalog::dailyKey("ads-1")), Json("2024-03-05"));

  fake("ads-1")->finishLoad(home("ads-1"));
  scheduler.advance(180);
  local = {2024, 3, 5, 23};
  const Pass later = pass({"ads-1"});
  EXPECT_TRUE(later.loads.empty());
  EXPECT_EQ(later.reported, std::set<std::string>{"ads-1"}) << "reported like any tab";
  EXPECT_EQ(dailyLines().size(), 1u);
  EXPECT_EQ(to("/api/native/dailyopen").size(), 1u);

  local = {2024, 3, 6, 12};
  EXPECT_EQ(pass({"ads-1"}).loads, (Loads{{"ads-1", {home("ads-1")}}}));
  EXPECT_EQ(to("/api/native/dailyopen").size(), 2u);
}

TEST_F(ScannerDaily, CountsAgainstTheTwoLoadsOfAPass) {
  auto& m = daily();
  scheduler.advance(1801);
  Pass p = pass({"shop-a", "shop-b", "ads-1"});
  EXPECT_EQ(p.loads.size(), 2u);
  EXPECT_FALSE(m.webState.webs.count("ads-1"));
  EXPECT_TRUE(to("/api/native/dailyopen").empty());
  scheduler.advance(180);
  p = pass({"shop-a", "shop-b", "ads-1"});
  EXPECT_EQ(p.loads, (Loads{{"ads-1", {home("ads-1")}}}));
}

TEST_F(ScannerDaily, HourTable) {
  struct Case {
    std::vector<int> hours;
    int hour;
    const char* marked;  // "" for never
    bool opens;
  };
  const std::vector<Case> cases{
      {{12}, 11, "", false},          {{12}, 12, "", true},          {{12}, 12, "2024-03-05", false},
      {{12}, 12, "2024-03-04", true}, {{20, 9}, 9, "", true},        {{20, 9}, 8, "", false},
      {{}, 23, "", false},
  };
  auto& m = daily();
  for (const auto& c : cases) {
    m.daily.dailyHours = c.hours;
    local = {2024, 3, 5, c.hour};
    if (*c.marked) defaults->set(catalog::dailyKey("ads-1"), Json(c.marked));
    else defaults->remove(catalog::dailyKey("ads-1"));
    m.webState.webs.erase("ads-1");
    const std::size_t before = to("/api/native/dailyopen").size();
    scanner.run();
    EXPECT_EQ(to("/api/native/dailyopen").size() - before, c.opens ? 1u : 0u) << c.hour << " " << c.marked;
  }
}

TEST_F(ScannerDaily, AHeldAdsTabIsNeitherOpenedNorReloaded) {
  auto& m = daily();
  m.accounts.adsHold["ads-1"] = "店铺登录优先";
  scheduler.advance(1801);
  for (int i = 0; i < 3; ++i) {
    pass({"ads-1"});
    scheduler.advance(700);
  }
  EXPECT_FALSE(m.webState.webs.count("ads-1"));
  EXPECT_TRUE(to("/api/native/dailyopen").empty());
}

TEST_F(Scanner, TheApplicationRunsItFortySecondsAfterStartAndEveryThreeMinutes) {
  // The application's own scanner this time, on the application's timers.
  defaults->set(prefs::extraTabs, Json::parse(R"([
    {"key":"shop-a","name":"a","url":"https://a.example/","own":false,"store":""},
    {"key":"shop-b","name":"b","url":"https://b.example/","own":false,"store":""},
    {"key":"shop-c","name":"c","url":"https://c.example/","own":false,"store":""}])"));
  auto& m = monitor();
  for (const char* k : {"shop-a", "shop-b", "shop-c"}) m.tabs.tabLabels[k] = {{"names", k}};
  m.shopSync.tabsKnown = true;
  scheduler.advance(39);
  EXPECT_TRUE(m.webState.webs.empty());
  scheduler.advance(1);
  EXPECT_EQ(m.webState.webs.size(), 2u);
  EXPECT_FALSE(m.webState.webs.count("shop-c"));
  scheduler.advance(139);
  EXPECT_FALSE(m.webState.webs.count("shop-c"));
  scheduler.advance(1);
  ASSERT_TRUE(fake("shop-c"));
  EXPECT_EQ(fake("shop-c")->loads, std::vector<std::string>{"https://c.example/"});
}

}  // namespace
}  // namespace orv::test
