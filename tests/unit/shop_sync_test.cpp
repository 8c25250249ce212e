#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/shop_sync.h"
#include "shops/catalog.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

constexpr const char* kShopStore = "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A1001";
constexpr const char* kAdsStore = "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A2001";

Json shopTab(const std::string& key, const std::string& name, const std::string& store = kShopStore) {
  return {{"key", key}, {"name", name}, {"url", "https://mms.pinduoduo.com/" + key}, {"store", store}};
}

// The fixture's helpers, apart from the test class so that a table can make fresh ones.
struct SyncFixture : ShopFixture {
  // One sync answered with `reply`; the wipe and keyring answers it starts are delivered too.
  void sync(const Json& reply) {
    monitor().syncShopTabs(true);
    ASSERT_TRUE(this->reply("/api/native/shoptabs", reply.dump()));
    scheduler.runDue();
  }
  std::vector<std::string> extraKeys() {
    std::vector<std::string> out;
    for (const auto& x : monitor().tabs.extras) out.push_back(x.key);
    return out;
  }
  std::size_t syncsSent() { return to("/api/native/shoptabs").size(); }
  std::string writeFile(const std::string& name, const std::string& text) {
    const auto path = dir.path() / name;
    std::ofstream(path) << text;
    return path.string();
  }
};

class ShopSyncTest : public ::testing::Test, public SyncFixture {};

// A reply with every key at a value that has an effect.
Json fullReply() {
  return {{"need_tabs", {"fxg", "shop-1"}},
          {"ads_hold", {{"ads-2", "等商家手动选"}}},
          {"pw_forget", {"jd"}},
          {"accounts", {{"演示店", "/data/.登录状态-演示店"}}},
          {"labels", {{"shop-1", {{"names", "一店"}, {"color", "#2563EB"}}}, {"ads-2", {{"kind", "ads"}}}}},
          {"plat_accounts", {{"tb", "/nowhere/tb"}}},
          {"tabs", {shopTab("shop-1", "一店"), shopTab("ads-2", "投流", kAdsStore)}},
          {"reset", {"shop-1"}}};
}

TEST_F(ShopSyncTest, UnforcedSyncsAskAtMostOnceAMinuteAndForcedOnesAtOnce) {
  auto& m = monitor();
  m.tick(false);
  EXPECT_EQ(syncsSent(), 1u);
  scheduler.advance(30);
  m.tick(false);
  EXPECT_EQ(syncsSent(), 1u) << "two ticks 30 s apart ask once";
  m.syncShopTabs(true);
  EXPECT_EQ(syncsSent(), 2u) << "a forced sync asks at once";

  // An unanswered or failed request changes nothing; the next minute asks again.
  ASSERT_TRUE(reply("/api/native/shoptabs", std::nullopt));
  EXPECT_FALSE(m.shopSync.tabsKnown);
  scheduler.advance(59);
  m.syncShopTabs(false);
  const auto beforeMinute = syncsSent();
  scheduler.advance(1);
  m.syncShopTabs(false);
  EXPECT_EQ(syncsSent(), beforeMinute + 1) << "60 s after the forced sync";

  // A shop tab the service has only just made: the list is fetched at once, and the tab shown
  // once it has arrived.
  const auto beforeShow = syncsSent();
  m.showTab("shop-9");
  EXPECT_EQ(syncsSent(), beforeShow + 1);
  ASSERT_TRUE(reply("/api/native/shoptabs", Json{{"tabs", {shopTab("shop-9", "九店")}}}.dump()));
  scheduler.advance(2.5);
  EXPECT_EQ(m.webState.currentKey, "shop-9");
  ASSERT_TRUE(fake("shop-9"));
}

TEST_F(ShopSyncTest, EachKeyOfTheReplyTakesEffect) {
  withVault = true;
  auto& m = monitor();
  keyring->items[{"orv-platform-login", "jd"}] = {"jd", "{}"};
  m.ensureBackendWindow();
  sync(fullReply());

  EXPECT_TRUE(m.shopSync.tabsKnown);
  EXPECT_EQ(m.shopSync.needTabs, (std::set<std::string>{"fxg", "shop-1"}));
  EXPECT_EQ(m.accounts.adsHold, (std::map<std::string, std::string>{{"ads-2", "等商家手动选"}}));
  EXPECT_EQ(m.accounts.accountPaths.at("演示店"), "/data/.登录状态-演示店");
  EXPECT_EQ(m.logins.platAccounts, (std::map<std::string, std::string>{{"tb", "/nowhere/tb"}}));
  EXPECT_TRUE(m.logins.restoredPlat);

  // Labels persist and show in the bars.
  EXPECT_EQ(label(m.tabs.tabLabels, "shop-1", "names"), std::optional<std::string>("一店"));
  EXPECT_EQ(readTabLabels(defaults->get(prefs::tabLabels)), m.tabs.tabLabels);

  // Service tabs are made with their own stores and persist.
  ASSERT_EQ(extraKeys(), (std::vector<std::string>{"shop-1", "ads-2"}));
  EXPECT_EQ(m.tabs.extras[1], (ExtraTab{"ads-2", "投流", "https://mms.pinduoduo.com/ads-2", true, kAdsStore}));
  EXPECT_EQ(readExtras(defaults->get(prefs::extraTabs), nullptr), m.tabs.extras);
  const auto reported = bodiesTo("/api/native/tabs");
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(objects(reported.back(), "tabs").size(), 2u) << "the window reports its new tabs";

  // The password is forgotten and reported.
  EXPECT_TRUE(keyring->items.empty());
  EXPECT_EQ(bodiesTo("/api/native/pwforgot"), (std::vector<Json>{Json{{"keys", {"jd"}}}}));

  // The new shop tab was reset after it was made: its store wiped, the reset reported.
  EXPECT_EQ(engine->fakeStore(kShopStore)->removals, 1);
  EXPECT_EQ(m.ui.siteStates.at("shop-1"), "need");
  EXPECT_EQ(bodiesTo("/api/native/resetdone"), (std::vector<Json>{Json{{"key", "shop-1"}}}));
  EXPECT_EQ(engine->fakeStore("")->removals, 0);

  // The window shows the current tab, which had no web view yet.
  EXPECT_TRUE(fake("fxg"));
  EXPECT_EQ(logLinesBesidesCookieWatch(),
            (std::vector<std::string>{"店铺登录优先：投流界面 ads-2 先不自动跑——等商家手动选",
                                      "记住密码：已按删除账号忘掉 1 个界面的账号密码（jd）"}));
}

TEST_F(ShopSyncTest, AKeyOfTheWrongTypeCountsAsAbsentAndTheRestStillApplies) {
  // What each key does, seen from outside.
  struct Effect {
    const char* key;
    std::function<bool(SyncFixture&)> seen;
  };
  const std::vector<Effect> effects = {
      {"need_tabs", [](SyncFixture& t) { return t.monitor().shopSync.tabsKnown; }},
      {"ads_hold", [](SyncFixture& t) { return !t.monitor().accounts.adsHold.empty(); }},
      {"pw_forget", [](SyncFixture& t) { return t.keyring->count("remove") > 0; }},
      {"accounts", [](SyncFixture& t) { return !t.monitor().accounts.accountPaths.empty(); }},
      {"labels", [](SyncFixture& t) { return !t.monitor().tabs.tabLabels.empty(); }},
      {"plat_accounts", [](SyncFixture& t) { return t.monitor().logins.restoredPlat; }},
      {"tabs", [](SyncFixture& t) { return t.monitor().extra("ads-2") != nullptr; }},
      {"reset", [](SyncFixture& t) { return !t.bodiesTo("/api/native/resetdone").empty(); }},
  };
  struct Case {
    const char* key;
    Json wrong;
  };
  const Case cases[] = {
      {"need_tabs", "fxg"},          {"need_tabs", Json::object()}, {"ads_hold", Json::array({"ads-2"})},
      {"ads_hold", "ads-2"},         {"pw_forget", Json{{"jd", 1}}}, {"pw_forget", "jd"},
      {"accounts", "x"},             {"accounts", nullptr},          {"labels", Json::array()},
      {"labels", "shop-1"},          {"plat_accounts", 5},           {"plat_accounts", Json::array()},
      {"tabs", fullReply()["tabs"][0]}, {"tabs", Json::array({fullReply()["tabs"][0], 7})},
      {"reset", "shop-1"},           {"reset", Json{{"shop-1", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.wrong.dump());
    SyncFixture t;
    t.withVault = true;
    t.monitor();
    t.keyring->items[{"orv-platform-login", "jd"}] = {"jd", "{}"};
    // A tab of its own store to reset when the reply's own tabs are refused.
    t.monitor().tabs.extras.push_back({"shop-1", "一店", "https://mms.pinduoduo.com/", true, kShopStore});
    Json reply = fullReply();
    reply[c.key] = c.wrong;
    t.sync(reply);
    for (const auto& e : effects) EXPECT_EQ(e.seen(t), std::string(e.key) != c.key) << "effect of " << e.key;
  }
}

TEST_F(ShopSyncTest, MalformedTabsAreSkippedOneByOne) {
  auto& m = monitor();
  Json noStore = shopTab("shop-3", "三店");
  noStore.erase("store");
  Json numberName = shopTab("shop-4", "四店");
  numberName["name"] = 4;
  sync({{"tabs",
         {shopTab("pub-1", "发布号"), shopTab("", "空"), noStore, numberName, shopTab("fxg", "抖店冒名"),
          shopTab("x1700000000000", "用户页"), shopTab("shop-5", "五店\"<b>\\\n"), shopTab("ads-6", "投流")}}});
  EXPECT_EQ(extraKeys(), (std::vector<std::string>{"shop-5", "ads-6"}));
  EXPECT_EQ(m.extra("shop-5")->name, "五店\"<b>\\\n") << "names are kept as given, shown as text";
  EXPECT_EQ(m.storeForTab("fxg"), engine->defaultStore()) << "a built-in key stays the built-in tab";
}

TEST_F(ShopSyncTest, AdsHoldLogsOnlyNewlyHeldKeys) {
  auto& m = monitor();
  const auto holdLines = [&] {
    std::vector<std::string> out;
    for (auto& l : logLines())
      if (l.starts_with("店铺登录优先：")) out.push_back(l);
    return out;
  };
  sync({{"ads_hold", {{"ads-1", "没选账户"}}}});
  sync({{"ads_hold", {{"ads-1", "没选账户"}}}});
  sync({{"ads_hold", {{"ads-1", "另一个原因"}}}});
  EXPECT_EQ(m.accounts.adsHold.at("ads-1"), "另一个原因") << "a changed reason is kept";
  sync({{"ads_hold", {{"ads-1", "另一个原因"}, {"ads-2", "新店"}}}});
  sync({{"ads_hold", Json::object()}});
  EXPECT_TRUE(m.accounts.adsHold.empty());
  sync({{"ads_hold", {{"ads-1", "又来了"}}}});
  EXPECT_EQ(holdLines(), (std::vector<std::string>{"店铺登录优先：投流界面 ads-1 先不自动跑——没选账户",
                                                   "店铺登录优先：投流界面 ads-2 先不自动跑——新店",
                                                   "店铺登录优先：投流界面 ads-1 先不自动跑——又来了"}));
}

TEST_F(ShopSyncTest, ShopTabsKeepTheirFirstNameAdsTabsAreRenamed) {
  auto& m = monitor();
  Json first = {shopTab("shop-1", "一店"), shopTab("ads-2", "投流", kAdsStore)};
  first[0]["cookie"] = "/data/shop-1.json";
  sync({{"tabs", first}});
  Json second = {shopTab("shop-1", "改了名"), shopTab("ads-2", "投流新名", kAdsStore)};
  second[0]["url"] = "https://elsewhere.example/";
  second[0]["store"] = kAdsStore;
  second[0]["cookie"] = "/data/shop-1-new.json";
  sync({{"tabs", second}});
  EXPECT_EQ(m.tabs.extras[0], (ExtraTab{"shop-1", "一店", "https://mms.pinduoduo.com/shop-1", true, kShopStore}));
  EXPECT_EQ(m.tabs.extras[1].name, "投流新名");
  EXPECT_EQ(readExtras(defaults->get(prefs::extraTabs), nullptr)[1].name, "投流新名");
  EXPECT_EQ(m.accounts.shopCookie.at("shop-1"), "/data/shop-1-new.json") << "the login path follows the service";
}

TEST_F(ShopSyncTest, OnlyAReplyWithLabelsRemovesUnlistedServiceTabs) {
  auto& m = monitor();
  m.tabs.extras.push_back({"x1700000000000", "用户页", "https://a.example/", true, kAdsStore});
  sync({{"tabs", {shopTab("shop-1", "一店"), shopTab("shop-2", "二店")}}});
  m.openTab("shop-2");
  auto view = fake("shop-2");
  ASSERT_TRUE(view);
  ASSERT_EQ(m.webState.currentKey, "shop-2");

  // Without labels (absent, or with nothing usable in them) the unlisted tab stays.
  for (const Json& labels : {Json(), Json::object(), Json{{"shop-1", 5}}}) {
    Json reply = {{"tabs", {shopTab("shop-1", "一店")}}};
    if (!labels.is_null()) reply["labels"] = labels;
    sync(reply);
    EXPECT_TRUE(m.extra("shop-2")) << labels.dump();
  }

  sync({{"tabs", {shopTab("shop-1", "一店")}}, {"labels", {{"shop-1", {{"names", "一店"}}}}}});
  EXPECT_EQ(extraKeys(), (std::vector<std::string>{"x1700000000000", "shop-1"})) << "user tabs are not the service's";
  EXPECT_FALSE(m.webState.webs.count("shop-2"));
  EXPECT_FALSE(win.active.count(view.get())) << "the view left the window";
  EXPECT_EQ(view->processEnds, 1);
  EXPECT_EQ(m.webState.currentKey, "fxg");
  EXPECT_TRUE(fake("fxg")) << "the window falls back to Doudian";
  EXPECT_EQ(readExtras(defaults->get(prefs::extraTabs), nullptr).size(), 2u);

  // An empty tab list with labels: the service has no shops left.
  sync({{"tabs", Json::array()}, {"labels", {{"fxg", {{"color", "#000000"}}}}}});
  EXPECT_EQ(extraKeys(), std::vector<std::string>{"x1700000000000"});
}

TEST_F(ShopSyncTest, PlatformLoginsAreRestoredOncePerProcess) {
  auto& m = monitor();
  const std::string entry = R"([{"name":"cookie2","value":"v1","domain":".taobao.com","path":"/"}])";
  const std::string tb = writeFile("tb-login", entry);
  const std::string later = writeFile(
      "tb-later", R"([{"name":"cookie2x","value":"v2","domain":".taobao.com","path":"/"}])");
  auto store = engine->fakeStore("");
  const auto names = [&] {
    std::set<std::string> out;
    for (const auto& c : store->cookies) out.insert(c.name);
    return out;
  };
  sync({{"plat_accounts", {{"tb", tb}, {"jd", (dir.path() / "missing").string()}, {"pdd", dir.str()}}}});
  EXPECT_EQ(names(), std::set<std::string>{"cookie2"}) << "an existing file is restored, a missing one skipped";
  sync({{"plat_accounts", {{"tb", later}}}});
  EXPECT_EQ(m.logins.platAccounts, (std::map<std::string, std::string>{{"tb", later}}));
  EXPECT_EQ(names(), std::set<std::string>{"cookie2"}) << "later replies restore nothing";
}

TEST_F(ShopSyncTest, ResetWipesOnlyAnOwnStoreAndHoldsOffTheForcedRestore) {
  auto& m = monitor();
  const std::string saved = writeFile("shop-1-login", R"([{"name":"s","value":"v","domain":".pinduoduo.com","path":"/"}])");
  Json tabs = {shopTab("shop-1", "一店")};
  tabs[0]["cookie"] = saved;
  sync({{"tabs", tabs}});
  m.tabs.extras.push_back({"x1", "共用登录", "https://a.example/", false, kAdsStore});
  m.tabs.extras.push_back({"x2", "坏的标识", "https://b.example/", true, "../../etc"});
  m.openTab("shop-1");
  scheduler.runDue();  // the tab's saved login is back and its page loading
  auto view = fake("shop-1");
  view->finishLoad("https://mms.pinduoduo.com/login");
  const auto loadsBefore = view->loads.size();

  sync({{"reset", {"fxg", "x1", "x2", "shop-404", "shop-1"}}});
  EXPECT_EQ(engine->fakeStore("")->removals, 0) << "the shared store is never wiped";
  EXPECT_EQ(engine->fakeStore(kShopStore)->removals, 1);
  EXPECT_EQ(bodiesTo("/api/native/resetdone"), (std::vector<Json>{Json{{"key", "shop-1"}}}));
  EXPECT_EQ(m.ui.siteStates.at("shop-1"), "need");
  ASSERT_EQ(view->loads.size(), loadsBefore + 1);
  EXPECT_EQ(view->loads.back(), "https://mms.pinduoduo.com/shop-1");

  // The saved login is not forced back into the wiped tab; the reset's hold is what stops it.
  EXPECT_FALSE(m.forceRestoreIfLogin("shop-1"));
  EXPECT_EQ(m.logins.forcedAt.at("shop-1"), scheduler.now());
  m.logins.forcedAt.erase("shop-1");
  EXPECT_TRUE(m.forceRestoreIfLogin("shop-1"));
}

TEST_F(ShopSyncTest, AResetTabWithAnAddressOfAnotherSchemeIsWipedButNotLoaded) {
  auto& m = monitor();
  Json tabs = {shopTab("shop-1", "一店")};
  tabs[0]["url"] = "javascript:alert(1)";
  sync({{"tabs", tabs}});
  auto view = m.web("shop-1");
  ASSERT_TRUE(view);
  sync({{"reset", {"shop-1"}}});
  EXPECT_TRUE(std::static_pointer_cast<FakeWebView>(view)->loads.empty());
  EXPECT_EQ(bodiesTo("/api/native/resetdone").size(), 1u);
}

TEST_F(ShopSyncTest, ForgottenPasswordsAreReportedOnlyWhenSomethingWasForgotten) {
  withVault = true;
  monitor();
  keyring->items[{"orv-platform-login", "shop-1"}] = {"shop-1", "{}"};
  sync({{"pw_forget", {"../x", "bad key"}}});
  EXPECT_EQ(keyring->count("remove"), 0);
  keyring->failing = true;
  sync({{"pw_forget", {"shop-1"}}});
  EXPECT_TRUE(bodiesTo("/api/native/pwforgot").empty());
  keyring->failing = false;
  sync({{"pw_forget", {"shop-1", 7, "shop-2"}}});
  EXPECT_EQ(bodiesTo("/api/native/pwforgot"), (std::vector<Json>{Json{{"keys", {"shop-1", "shop-2"}}}}))
      << "an item already gone counts as forgotten";
}

TEST_F(ShopSyncTest, AReplyAfterTheMonitorIsGoneDoesNothing) {
  monitor().syncShopTabs(true);
  d->monitor.reset();
  EXPECT_TRUE(reply("/api/native/shoptabs", fullReply().dump()));
  EXPECT_TRUE(to("/api/native/resetdone").empty());
}

}  // namespace
}  // namespace orv::test
