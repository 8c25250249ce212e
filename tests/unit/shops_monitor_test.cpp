#include <gtest/gtest.h>

#include "shops/catalog.h"
#include "shops/tab_saver.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

class ShopsMonitor : public ::testing::Test, public ShopFixture {};

TEST_F(ShopsMonitor, WebViewsGetTheirStoresOnce) {
  defaults->set(prefs::extraTabs, Json::parse(R"([
    {"key":"x1","name":"own","url":"https://a.example/","own":true,"store":"11111111-2222-4333-8444-555555555555"},
    {"key":"x2","name":"shared","url":"https://b.example/","own":false,"store":"11111111-2222-4333-8444-666666666666"},
    {"key":"x3","name":"bad id","url":"https://c.example/","own":true,"store":"../../etc"}])"));
  auto& m = monitor();
  auto fxg = m.web("fxg");
  ASSERT_TRUE(fxg);
  EXPECT_EQ(windowsMade, 1) << "the first web view builds the window";
  EXPECT_EQ(win.autosaveName, "OrvaneDoudian");
  EXPECT_EQ(m.web("fxg"), fxg);
  EXPECT_EQ(engine->views.size(), 1u) << "asking again builds nothing";
  EXPECT_EQ(fxg->store()->identifier(), "");
  EXPECT_EQ(m.web("qianchuan")->store()->identifier(), catalog::qcStoreId);
  EXPECT_EQ(m.web("x1")->store()->identifier(), "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(m.web("x2")->store()->identifier(), "");
  EXPECT_EQ(m.web("x3")->store()->identifier(), "");

  const auto& c = fxg->config();
  EXPECT_TRUE(c.keepRunningWhenHidden);
  EXPECT_EQ(c.applicationName, "Version/17.0 Safari/605.1.15");
  EXPECT_EQ(engine->fakeStore("")->trackingPrevention, std::optional<bool>(false));
  EXPECT_EQ(engine->fakeStore(std::string(catalog::qcStoreId))->trackingPrevention, std::optional<bool>(false));
  ASSERT_TRUE(fxg->content().handler("orvcap"));
  ASSERT_EQ(fxg->content().scripts().size(), 1u);
  EXPECT_EQ(fxg->content().scripts()[0].time, InjectionTime::DocumentStart);
  EXPECT_FALSE(fxg->content().scripts()[0].mainFrameOnly);
  EXPECT_EQ(win.active.size(), 5u) << "every view lies in the window";
  EXPECT_FALSE(win.active[fxg.get()]) << "new views start hidden";
}

TEST_F(ShopsMonitor, SelectShowsOneViewAndFollowsTheWorkingTab) {
  auto& m = monitor();
  m.openTab("fxg");
  m.openTab("pdd");
  EXPECT_TRUE(win.active[m.web("pdd").get()]);
  EXPECT_FALSE(win.active[m.web("fxg").get()]);
  EXPECT_EQ(m.webState.workKey, "pdd");
  EXPECT_EQ(win.subtitle, "拼多多");
  m.engine.crawls.main->running = true;
  m.openTab("jd");
  EXPECT_EQ(m.webState.workKey, "pdd") << "a crawl keeps its working tab";
  EXPECT_EQ(m.webState.currentKey, "jd");
}

TEST_F(ShopsMonitor, OpenTabPinsLoadsHomeOrParkedPageAndReportsFocus) {
  defaults->set(prefs::hiddenTabs, Json::array({"compass"}));
  auto& m = monitor();
  m.openTab("compass");
  EXPECT_EQ(stored(prefs::pinnedTabs).count("compass"), 1u);
  EXPECT_EQ(stored(prefs::hiddenTabs).count("compass"), 0u);
  EXPECT_EQ(fake("compass")->loads, std::vector<std::string>{"https://compass.jinritemai.com/shop"});
  EXPECT_EQ(to("/api/native/focus").size(), 1u);
  EXPECT_EQ(to("/api/native/focus")[0]->request.url, "http://127.0.0.1:9/api/native/focus?key=compass");

  m.memory.parked["pdd"] = "https://mms.pinduoduo.com/orders?id=3";
  m.openTab("pdd");
  EXPECT_EQ(fake("pdd")->loads, std::vector<std::string>{"https://mms.pinduoduo.com/orders?id=3"});
  EXPECT_FALSE(m.memory.parked.count("pdd"));
}

TEST_F(ShopsMonitor, AddHideAndDeleteTabsPersist) {
  auto& m = monitor();
  m.ensureBackendWindow();
  const auto barsBefore = to("/api/native/tabs").size();
  m.addTab();
  ASSERT_EQ(win.addDialogs.size(), 1u);
  EXPECT_EQ(win.addDialogs[0].first.choices.size(), 12u);
  win.addDialogs[0].second(AddTabAnswer{11, "  我的第二家抖店后台名字很长很长很长  ", "demo.example/login", true});
  ASSERT_EQ(m.tabs.extras.size(), 1u);
  const ExtraTab x = m.tabs.extras[0];
  EXPECT_EQ(x.key, "x1700000000123");
  EXPECT_EQ(x.url, "https://demo.example/login");
  EXPECT_EQ(x.name, "我的第二家抖店后台名字很长很长很");
  EXPECT_TRUE(x.own);
  EXPECT_EQ(readExtras(defaults->get(prefs::extraTabs), nullptr), m.tabs.extras);
  EXPECT_EQ(m.webState.currentKey, x.key);
  EXPECT_EQ(fake(x.key)->store()->identifier(), x.store);
  EXPECT_EQ(fake(x.key)->loads, std::vector<std::string>{x.url});
  const auto reports = to("/api/native/tabs");
  ASSERT_GT(reports.size(), barsBefore);
  EXPECT_EQ(parseJson(*reports.back()->request.body),
            (Json{{"tabs", Json::array({{{"key", x.key}, {"name", x.name}, {"url", x.url}, {"own", true}}})}}));

  // A bad address is refused with the alert.
  m.addTab();
  win.addDialogs[1].second(AddTabAnswer{11, "n", "ftp://files.example/", true});
  EXPECT_EQ(win.alerts, std::vector<std::string>{"网址不对：要以 https:// 开头，例如 https://fxg.jinritemai.com/"});
  EXPECT_EQ(m.tabs.extras.size(), 1u);

  // × on a user tab deletes it after asking.
  m.removeTab(x.key);
  ASSERT_EQ(win.questions.size(), 1u);
  EXPECT_EQ(win.questions[0].first.message, "关闭「" + x.name + "」这个界面？");
  win.questions[0].second(true);
  EXPECT_TRUE(m.tabs.extras.empty());
  EXPECT_EQ(readExtras(defaults->get(prefs::extraTabs), nullptr).size(), 0u);
  EXPECT_FALSE(m.webState.webs.count(x.key));
  EXPECT_EQ(m.webState.currentKey, "fxg");

  // × on a built-in tab hides it, with a log line.
  m.openTab("pdd");
  m.removeTab("pdd");
  win.questions.back().second(true);
  EXPECT_EQ(stored(prefs::hiddenTabs), std::set<std::string>{"pdd"});
  EXPECT_EQ(stored(prefs::pinnedTabs).count("pdd"), 0u);
  EXPECT_EQ(m.webState.currentKey, "fxg");
  EXPECT_EQ(logLines().back(), "后台窗口：点 × 拿掉「拼多多」（pdd），登录和网页留着，「＋」能放回");
}

TEST_F(ShopsMonitor, AddingAHiddenBuiltInHostPutsItBackAndServiceTabsComeBackFromTheList) {
  defaults->set(prefs::hiddenTabs, Json::array({"jd", "shop-7"}));
  defaults->set(prefs::extraTabs, Json::parse(R"([{"key":"shop-7","name":"七店","url":"https://fxg.jinritemai.com/","own":true,"store":"11111111-2222-4333-8444-555555555555"}])"));
  auto& m = monitor();
  m.ensureBackendWindow();
  m.addTab();
  ASSERT_EQ(win.addDialogs[0].first.choices.back(), "放回：七店");
  win.addDialogs[0].second(AddTabAnswer{11, "", "https://shop.jd.com/any", true});
  EXPECT_EQ(m.tabs.extras.size(), 1u) << "no user tab made";
  EXPECT_EQ(m.webState.currentKey, "jd");
  EXPECT_EQ(stored(prefs::hiddenTabs), std::set<std::string>{"shop-7"});

  m.addTab();
  win.addDialogs[1].second(AddTabAnswer{12, "", "", true});
  EXPECT_TRUE(stored(prefs::hiddenTabs).empty());
  EXPECT_EQ(m.webState.currentKey, "shop-7");
  EXPECT_EQ(logLines().back(), "后台窗口：「＋」放回「七店」（shop-7）");
}

TEST_F(ShopsMonitor, RemovingTheOnlyDoudianTabDoesNothing) {
  auto& m = monitor();
  m.ensureBackendWindow();
  m.removeTab("fxg");
  EXPECT_TRUE(win.questions.empty());
}

TEST_F(ShopsMonitor, RefreshStatesPinsConnectedSitesOnce) {
  defaults->set(prefs::hiddenTabs, Json::array({"jd"}));
  auto& m = monitor();
  m.ensureBackendWindow();
  m.refreshStates();
  auto answerLast = [&](const char* body) {
    for (std::size_t i = http.sent.size(); i-- > 0;)
      if (http.sent[i].request.url.find("/api/native/logins") != std::string::npos && !http.sent[i].answered) {
        http.answer(i, 200, body);
        return;
      }
    FAIL() << "no logins request";
  };
  answerLast(R"({"sites":[{"key":"tb","state":"ok"},{"key":"pdd"}],"connected":["tb","jd","x9"]})");
  EXPECT_EQ(m.ui.siteStates, (std::map<std::string, std::string>{{"tb", "ok"}}));
  EXPECT_EQ(stored(prefs::pinnedTabs), std::set<std::string>{"tb"});
  EXPECT_EQ(stored(prefs::autoPinned), std::set<std::string>{"tb"});
  EXPECT_EQ(win.bars.plats.size(), 2u);
  m.setPinnedTabs({});
  m.refreshStates();
  answerLast(R"({"connected":["tb"]})");
  EXPECT_TRUE(stored(prefs::pinnedTabs).empty()) << "unpinned by the user stays unpinned";
}

TEST_F(ShopsMonitor, ShowBackendLoadsOnlyWhatIsNew) {
  auto& m = monitor();
  m.showBackend(std::nullopt, std::nullopt);
  EXPECT_EQ(fake("fxg")->loads, std::vector<std::string>{catalog::home()});
  fake("fxg")->finishLoad(catalog::home());
  m.showBackend(std::nullopt, std::nullopt);
  m.showBackend(catalog::home(), std::nullopt);
  EXPECT_EQ(fake("fxg")->loads.size(), 1u);
  m.showBackend(std::string("https://sycm.taobao.com/portal/x"), std::nullopt);
  EXPECT_EQ(fake("tbsycm")->loads, std::vector<std::string>{"https://sycm.taobao.com/portal/x"});
  EXPECT_EQ(m.webState.currentKey, "tbsycm");
  EXPECT_GE(win.presented, 3);
  m.showBackend(std::string("::bad::"), 42);
  EXPECT_EQ(to("/api/native/shop-login")[0]->request.url, "http://127.0.0.1:9/api/native/shop-login?shop_id=42");
  EXPECT_EQ(m.webState.currentKey, "fxg");
}

TEST_F(ShopsMonitor, ShowTabRules) {
  auto& m = monitor();
  m.showTab("pdd", std::string("http://mms.pinduoduo.com/plain"));
  scheduler.runDue();
  EXPECT_EQ(fake("pdd")->loads, std::vector<std::string>{"https://mms.pinduoduo.com/home/"}) << "http only opens the tab";

  m.showTab("shop-9", std::string("https://fxg.jinritemai.com/a"));
  EXPECT_FALSE(m.webState.webs.count("shop-9"));
  m.tabs.extras.push_back({"shop-9", "九店", "https://fxg.jinritemai.com/", true, "11111111-2222-4333-8444-999999999999"});
  scheduler.advance(2.5);
  scheduler.advance(0.8);
  EXPECT_EQ(fake("shop-9")->loads, std::vector<std::string>{"https://fxg.jinritemai.com/a"});
  EXPECT_EQ(m.webState.currentKey, "shop-9");

  m.showTab("shop-unknown", std::string("https://fxg.jinritemai.com/b"), true);
  scheduler.runDue();
  EXPECT_EQ(m.webState.currentKey, "fxg") << "a shop tab the service does not list shows as Doudian";
  EXPECT_EQ(fake("fxg")->loads.back(), "https://fxg.jinritemai.com/b");
}

TEST_F(ShopsMonitor, OpenViewAndReloadCurrent) {
  auto& m = monitor();
  m.openView("https://evil.example/order/1");
  EXPECT_FALSE(m.extra("xview"));
  m.openView("https://fxg.jinritemai.com/order/1");
  ASSERT_TRUE(m.extra("xview"));
  EXPECT_FALSE(m.extra("xview")->own);
  EXPECT_EQ(m.webState.currentKey, "xview");
  EXPECT_EQ(fake("xview")->store()->identifier(), "");

  m.openTab("fxg");
  fake("fxg")->finishLoad(catalog::home());
  m.engine.crawls.main->running = true;
  m.reloadCurrent();
  EXPECT_EQ(fake("fxg")->originReloads, 0);
  EXPECT_TRUE(m.memory.pendingReload);
  EXPECT_EQ(win.stateLine, "Orvane正在用这个界面读数据，读完会马上自动刷新到最新");
  m.engine.crawls.main->running = false;
  m.reloadCurrent();
  EXPECT_EQ(fake("fxg")->originReloads, 1);
  EXPECT_EQ(win.stateLine, "正在刷新到最新…");
}

TEST_F(ShopsMonitor, QuietLoadStaysOutOfTheWay) {
  auto& m = monitor();
  m.quietLoad("https://mms.pinduoduo.com/x");
  EXPECT_EQ(fake("pdd")->loads, std::vector<std::string>{"https://mms.pinduoduo.com/x"});
  EXPECT_EQ(m.webState.workKey, "pdd");
  EXPECT_EQ(win.presented, 0);
  EXPECT_EQ(win.orderedBack, 1);
}

TEST_F(ShopsMonitor, OnlyWebPagesReachShopTabsFromOutside) {
  auto& m = monitor();
  m.ensureBackendWindow();
  const char* refused[] = {"javascript://fxg.jinritemai.com/%0Aalert(document.cookie)", "file:///etc/passwd",
                           "data:text/html,<script>1</script>", "about:blank", "weixin://dl/x"};
  int n = 0;
  for (const char* address : refused) {
    SCOPED_TRACE(address);
    const std::string key = "x" + std::to_string(++n);
    m.tabs.extras.push_back({key, "外部", address, false, ""});
    m.openTab(key);
    m.showBackend(std::string(address), std::nullopt);
    m.showTab("fxg", std::string(address));
    m.openView(address);
    m.quietLoad(address);
    scheduler.runDue();
    EXPECT_TRUE(fake(key)->loads.empty());
    EXPECT_FALSE(m.extra("xview"));
  }
  for (const auto& [key, view] : m.webState.webs)
    for (const auto& load : fake(key)->loads) EXPECT_TRUE(load.starts_with("https://")) << key << ": " << load;
  const auto lines = logLinesBesidesCookieWatch();
  EXPECT_EQ(lines.size(), 5u * 5u) << "one line for every refused address";
  EXPECT_EQ(lines[0], "打开页面：只在店铺界面里打开 http/https 网页，没有打开 javascript://fxg.jinritemai.com/%0Aalert(document.cookie)");

  // Addresses with characters the engine leaves raw are pages like any other.
  m.showBackend(std::string("https://fxg.jinritemai.com/ffa/morder?q={a}|^"), std::nullopt);
  EXPECT_EQ(fake("fxg")->loads.back(), "https://fxg.jinritemai.com/ffa/morder?q={a}|^");
  m.quietLoad("https://mms.pinduoduo.com/x?a|b");
  EXPECT_EQ(fake("pdd")->loads.back(), "https://mms.pinduoduo.com/x?a|b");
}

TEST_F(ShopsMonitor, MemorySaverPasses) {
  auto& m = monitor();
  win.visible = true;
  const std::vector<std::string> keys{"fxg", "tb", "pdd", "jd", "xhs", "ks", "wx", "im"};
  for (const auto& k : keys) {
    m.openTab(k);
    fake(k)->finishLoad(catalog::homeUrl(k));
    scheduler.advance(1);
  }
  m.webState.workKey = "fxg";
  scheduler.advance(120);
  TabSaver saver(d->monitor);
  saver.run();
  // Spared: fxg and the current tab "im"; six others, the two oldest parked.
  EXPECT_FALSE(m.webState.webs.count("tb"));
  EXPECT_FALSE(m.webState.webs.count("pdd"));
  for (const char* k : {"fxg", "jd", "xhs", "ks", "wx", "im"}) EXPECT_TRUE(m.webState.webs.count(k)) << k;
  EXPECT_EQ(m.memory.parked["tb"], catalog::homeUrl("tb"));
  EXPECT_EQ(logLines().back(), "省内存：同时开着的界面超过 4 个，收起最久没用的 2 个（tb、pdd）");

  fake("jd")->loading = true;
  fake("xhs")->currentUrl = "about:blank";
  scheduler.advance(600);
  saver.run();
  EXPECT_TRUE(m.webState.webs.count("jd")) << "a loading tab is spared";
  EXPECT_TRUE(m.webState.webs.count("im")) << "the visible current tab is spared";
  EXPECT_FALSE(m.webState.webs.count("ks"));
  EXPECT_FALSE(m.memory.parked.count("xhs")) << "no parked page for a non-http address";
  win.visible = false;
  saver.run();
  EXPECT_FALSE(m.webState.webs.count("im"));
  EXPECT_TRUE(m.webState.webs.count("fxg"));
}

TEST_F(ShopsMonitor, ReloadIfStale) {
  auto& m = monitor();
  m.openTab("pdd");
  fake("pdd")->finishLoad(catalog::homeUrl("pdd"));
  m.reloadIfStale("pdd");
  EXPECT_EQ(fake("pdd")->originReloads, 0) << "a page that has just loaded is fresh";
  scheduler.advance(299);
  m.reloadIfStale("pdd");
  EXPECT_EQ(fake("pdd")->originReloads, 0);
  scheduler.advance(1);
  m.openTab("pdd");
  EXPECT_EQ(fake("pdd")->originReloads, 1);
  m.reloadIfStale("pdd");
  EXPECT_EQ(fake("pdd")->originReloads, 1) << "its own reload counts as a load";
  m.openTab("qianchuan");
  fake("qianchuan")->finishLoad(catalog::qcHome(""));
  scheduler.advance(1000);
  m.reloadIfStale("qianchuan");
  EXPECT_EQ(fake("qianchuan")->originReloads, 0);
}

TEST_F(ShopsMonitor, KeepAliveSkips) {
  auto& m = monitor();
  for (const char* k : {"fxg", "pdd", "jd", "tbad", "xhs"}) m.web(k);
  fake("fxg")->finishLoad("https://fxg.jinritemai.com/x");
  fake("pdd")->finishLoad("https://mms.pinduoduo.com/x");
  fake("jd")->finishLoad("https://shop.jd.com/x");
  fake("jd")->loading = true;
  fake("tbad")->finishLoad("https://one.alimama.com/");
  fake("xhs")->currentUrl = "about:blank";
  m.select("pdd");
  win.visible = true;
  m.keepAlive();
  EXPECT_EQ(fake("fxg")->evaluations.size(), 1u);
  EXPECT_EQ(fake("pdd")->evaluations.size(), 0u) << "the user may be looking at it";
  for (const char* k : {"jd", "tbad", "xhs"}) EXPECT_EQ(fake(k)->evaluations.size(), 0u) << k;
  win.visible = false;
  m.engine.crawls.main->running = true;
  m.webState.workKey = "fxg";
  m.keepAlive();
  EXPECT_EQ(fake("pdd")->evaluations.size(), 1u);
  EXPECT_EQ(fake("fxg")->evaluations.size(), 1u) << "the crawl works there";
  EXPECT_NE(fake("pdd")->evaluations[0].script.find("fetch(location.href"), std::string::npos);
}

TEST_F(ShopsMonitor, EngineStartsWithItsValuesAndTheCookieWatchAfterStartUp) {
  auto& m = monitor();
  EXPECT_EQ(m.webState.currentKey, "fxg");
  EXPECT_EQ(m.engine.run.loadedWait, 10.0);
  EXPECT_EQ(m.engine.run.lastLen, -1);
  EXPECT_EQ(m.engine.run.busySince, scheduler.now());
  EXPECT_FALSE(m.engine.cookieWatchMade);
  scheduler.runDue();
  EXPECT_TRUE(m.engine.cookieWatchMade);
  m.vaultLog("记住密码：测试");
  EXPECT_EQ(logLines().back(), "记住密码：测试");
}

TEST_F(ShopsMonitor, QcTabsAndDailyMarks) {
  defaults->set(prefs::extraTabs, Json::parse(R"([{"key":"x1","name":"ad","url":"https://ad.oceanengine.com/","own":true,"store":"s"}])"));
  auto& m = monitor();
  m.ensureBackendWindow();
  EXPECT_TRUE(m.isQcTab("ads-1"));
  EXPECT_TRUE(m.isQcTab("x1"));
  EXPECT_FALSE(m.isQcTab("pdd"));
  m.web("pdd");
  fake("pdd")->finishLoad("https://yingxiao.pinduoduo.com/");
  EXPECT_TRUE(m.isQcTab("pdd"));
  local.hour = 11;
  EXPECT_FALSE(m.dailyDue("qianchuan"));
  local.hour = 12;
  EXPECT_TRUE(m.dailyDue("qianchuan"));
  m.dailyMark("qianchuan");
  EXPECT_EQ(defaults->get("orvDailyL.qianchuan"), Json("2024-03-05"));
  EXPECT_FALSE(m.dailyDue("qianchuan"));
  local.day = 6;
  EXPECT_TRUE(m.dailyDue("qianchuan"));
}

}  // namespace
}  // namespace orv::test
