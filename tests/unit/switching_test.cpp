#include <gtest/gtest.h>

#include "shops_test_fixture.h"

namespace orv::test {
namespace {

constexpr const char* shopPickPath = "/api/native/shoppick";
constexpr const char* adsPickPath = "/api/native/adspick";
constexpr const char* adsTouchPath = "/api/native/adstouch";
constexpr const char* pickerPage = "https://fxg.jinritemai.com/login/common?select=shop";
constexpr const char* adsKey = "ads-1";
constexpr const char* switched = "抖店登错店自动切回：";

std::string call(const char* name, const Json& args = Json::array()) { return scriptCall(pageScript(name), args); }

ScriptResult says(const Json& value) { return {true, value, ""}; }
const ScriptResult threw{false, nullptr, "TypeError"};

class Switching : public ::testing::Test, public ShopFixture {
protected:
  Switching() {
    monitor();
    scheduler.runDue();
    monitor().tabs.extras.push_back(ExtraTab{adsKey, "千川户", "https://qianchuan.jinritemai.com/", true, "S1"});
    monitor().web("fxg");
    monitor().web(adsKey);
    dy = fake("fxg");
    ads = fake(adsKey);
  }
  // How often `view` ran the script `name` (any arguments), and in which worlds.
  static int runs(const FakeWebView& view, const char* name, std::set<std::string>* worlds = nullptr) {
    std::string source = pageScript(name);
    while (!source.empty() && (source.back() == '\n' || source.back() == ';')) source.pop_back();
    int n = 0;
    for (const auto& e : view.evaluations)
      if (e.script.starts_with(source + "(")) {
        ++n;
        if (worlds) worlds->insert(e.world);
      }
    return n;
  }
  static bool ran(const FakeWebView& view, const std::string& script) {
    for (const auto& e : view.evaluations)
      if (e.script == script) return true;
    return false;
  }
  std::vector<std::string> switchLines() {
    std::vector<std::string> out;
    for (auto& line : logLines())
      if (line.starts_with(switched)) out.push_back(line.substr(std::string_view(switched).size()));
    return out;
  }

  std::shared_ptr<FakeWebView> dy, ads;
};

// ---- Shop picker ----

TEST_F(Switching, ShopPickerIsReadUpToThreeTimesAfterEachLoad) {
  struct Case {
    const char* name;
    std::vector<ScriptResult> readings;  // the last one repeats
    int reads;
    bool asks;
  };
  const Case cases[] = {
      {"a picker at once", {says(R"(["甲店","乙店"])")}, 1, true},
      {"no picker", {says("")}, 3, false},
      {"the picker shows five seconds late", {says(""), says(""), says(R"(["甲店","乙店"])")}, 3, true},
      {"not JSON", {says("甲店")}, 3, false},
      {"an empty list", {says("[]")}, 3, false},
      {"not only texts", {says(R"(["甲店",7])")}, 3, false},
      {"an object", {says(R"({"names":["甲店"]})")}, 3, false},
      {"a list rather than its text", {says(Json::array({"甲店"}))}, 3, false},
      {"the script threw", {threw}, 3, false},
  };
  const std::string read = call("shop_pick_read.js");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor().switching.lastPick.clear();
    dy->evaluations.clear();
    const std::size_t asked = to(shopPickPath).size();
    std::size_t at = 0;
    dy->answer = [&](const std::string& script, const std::string&) {
      if (script != read) return ScriptResult{true, nullptr, ""};
      return c.readings[std::min(at++, c.readings.size() - 1)];
    };
    dy->finishLoad(pickerPage);
    scheduler.advance(1.9);
    EXPECT_EQ(runs(*dy, "shop_pick_read.js"), 0);
    scheduler.advance(0.1);
    EXPECT_EQ(runs(*dy, "shop_pick_read.js"), 1) << "2 s after the load";
    scheduler.advance(3);
    EXPECT_EQ(runs(*dy, "shop_pick_read.js"), std::min(c.reads, 2)) << "3 s apart";
    scheduler.advance(60);
    std::set<std::string> worlds;
    EXPECT_EQ(runs(*dy, "shop_pick_read.js", &worlds), c.reads);
    EXPECT_EQ(worlds, std::set<std::string>{"orvswitch"}) << "out of the page's reach";
    ASSERT_EQ(to(shopPickPath).size() - asked, c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(bodiesTo(shopPickPath).back(), (Json{{"key", "fxg"}, {"names", {"甲店", "乙店"}}}));
      ASSERT_TRUE(reply(shopPickPath, "{}"));
    }
  }
}

TEST_F(Switching, OnlyANamedShopIsClickedAndItsNameStaysData) {
  const std::string hostile = "O'Brien \"旗舰\"\\店\n</script><b>x</b>";
  const std::optional<std::string> replies[] = {
      std::nullopt, "{}", R"({"name":""})", R"({"name":42})", R"({"name":["甲店"]})", "[]", "\"甲店\"",
      Json{{"name", hostile}}.dump(),
  };
  dy->answers[call("shop_pick_read.js")] = says(R"(["甲店"])");
  for (const auto& r : replies) {
    SCOPED_TRACE(r.value_or("(no reply)"));
    monitor().switching.lastPick.clear();
    dy->evaluations.clear();
    monitor().autoPickShop(*dy);
    scheduler.runDue();
    ASSERT_TRUE(reply(shopPickPath, r));
    const bool named = r && r->find("O'Brien") != std::string::npos;
    std::set<std::string> worlds;
    EXPECT_EQ(runs(*dy, "shop_pick_click.js", &worlds), named ? 1 : 0);
    EXPECT_EQ(monitor().switching.lastPick.contains("fxg"), named);
    if (named) {
      EXPECT_TRUE(ran(*dy, call("shop_pick_click.js", Json::array({hostile})))) << "passed as a JSON literal";
      EXPECT_EQ(worlds, std::set<std::string>{"orvswitch"});
    }
  }
}

TEST_F(Switching, AShopPickIsNotAskedForAgainWithinTwentySeconds) {
  dy->answers[call("shop_pick_read.js")] = says(R"(["甲店","乙店"])");
  auto loadAndAnswer = [&] {
    dy->finishLoad(pickerPage);
    scheduler.advance(2);
    reply(shopPickPath, R"({"name":"乙店"})");
  };
  loadAndAnswer();
  scheduler.advance(10);
  loadAndAnswer();  // 12 s after the pick
  EXPECT_EQ(to(shopPickPath).size(), 1u);
  scheduler.advance(6);
  loadAndAnswer();  // 20 s after it
  EXPECT_EQ(to(shopPickPath).size(), 2u);
  EXPECT_EQ(runs(*dy, "shop_pick_click.js"), 2);
}

TEST_F(Switching, ViewsThatAreNoTabAreLeftAlone) {
  auto probeLike = engine->createView(WebViewConfig{}, monitor().weak_from_this());
  auto& view = static_cast<FakeWebView&>(*probeLike);
  monitor().autoPickShop(view);
  monitor().autoPickAds(view);
  scheduler.advance(60);
  EXPECT_TRUE(view.evaluations.empty());
}

// ---- Ads account list ----

TEST_F(Switching, OnlyAdsTabsWithoutAHoldAreRead) {
  monitor().tabs.extras.push_back(ExtraTab{"x-ads", "像投流", "https://qianchuan.jinritemai.com/", true, "S2"});
  monitor().accounts.adsHold[adsKey] = "";  // whatever the reason, even none
  for (const char* key : {"fxg", "qianchuan", "x-ads", adsKey}) {
    SCOPED_TRACE(key);
    auto view = monitor().web(key);
    scheduler.runDue();
    view = fake(key);
    ASSERT_TRUE(view);
    monitor().autoPickAds(*view);
    scheduler.advance(60);
    EXPECT_EQ(runs(static_cast<FakeWebView&>(*view), "ads_list.js"), 0);
  }
  monitor().accounts.adsHold.clear();
  monitor().web(adsKey);  // the saver may have parked it meanwhile
  scheduler.runDue();
  auto held = fake(adsKey);
  ASSERT_TRUE(held);
  monitor().autoPickAds(*held);
  scheduler.runDue();
  std::set<std::string> worlds;
  EXPECT_EQ(runs(*held, "ads_list.js", &worlds), 1);
  EXPECT_EQ(worlds, std::set<std::string>{""}) << "where the capture handler listens";
}

TEST_F(Switching, AdsListIsReadUpToFourTimes) {
  struct Case {
    const char* name;
    ScriptResult reading;
    int reads;
  };
  const Case cases[] = {
      {"rows", says(R"([{"id":"1234567","name":"甲户"}])"), 1},
      {"no list", says(""), 4},
      {"empty", says("[]"), 4},
      {"not objects", says(R"(["1234567"])"), 4},
      {"threw", threw, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor().switching.lastAdsPick.clear();
    ads->evaluations.clear();
    const std::size_t asked = to(adsPickPath).size();
    ads->answers[call("ads_list.js")] = c.reading;
    ads->finishLoad("https://qianchuan.jinritemai.com/account/list");
    scheduler.advance(2 + 3 * 2);
    EXPECT_EQ(runs(*ads, "ads_list.js"), std::min(c.reads, 3));
    scheduler.advance(60);
    EXPECT_EQ(runs(*ads, "ads_list.js"), c.reads);
    EXPECT_EQ(to(adsPickPath).size() - asked, c.reads == 1 ? 1u : 0u);
    reply(adsPickPath, "{}");
  }
}

TEST_F(Switching, AnAllDigitIdStartsTheCountdownOnce) {
  ads->answers[call("ads_list.js")] = says(R"([{"id":"1234567","name":"甲户","extra":{"x":1}},{"id":"7654321"}])");
  struct Case {
    const char* name;
    std::optional<Json> answer;
    bool counts;
    Json barArgs = nullptr;
  };
  const Case cases[] = {
      {"no reply", std::nullopt, false},
      {"letters in the id", Json{{"id", "12a4"}}, false},
      {"empty id", Json{{"id", ""}, {"url", "https://qianchuan.jinritemai.com/"}}, false},
      {"a number for an id", Json{{"id", 1234567}}, false},
      {"signed", Json{{"id", "-1234567"}}, false},
      {"a chosen account", Json{{"id", "1234567"}, {"name", "甲'户\\<b>"}, {"url", "https://qianchuan.jinritemai.com/a'b"}},
       true, Json::array({"1234567", "甲户b>", "https://qianchuan.jinritemai.com/ab"})},
      {"no name or address", Json{{"id", "7654321"}}, true, Json::array({"7654321", "", ""})},
      {"a script address", Json{{"id", "7654321"}, {"name", "乙"}, {"url", "javascript:alert(1)"}}, true,
       Json::array({"7654321", "乙", ""})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor().switching.lastAdsPick.clear();
    ads->evaluations.clear();
    const std::size_t touches = to(adsTouchPath).size();
    monitor().autoPickAds(*ads);
    scheduler.runDue();
    EXPECT_EQ(bodiesTo(adsPickPath).back(),
              (Json{{"key", adsKey}, {"rows", {{{"id", "1234567"}, {"name", "甲户"}}, {{"id", "7654321"}, {"name", ""}}}}}));
    ASSERT_TRUE(reply(adsPickPath, c.answer ? std::optional(c.answer->dump()) : std::nullopt));
    std::set<std::string> worlds;
    EXPECT_EQ(runs(*ads, "ads_bar.js", &worlds), c.counts ? 1 : 0);
    EXPECT_EQ(to(adsTouchPath).size() - touches, c.counts ? 1u : 0u);
    if (!c.counts) continue;
    EXPECT_TRUE(ran(*ads, call("ads_bar.js", c.barArgs)));
    EXPECT_EQ(worlds, std::set<std::string>{""});
    EXPECT_EQ(bodiesTo(adsTouchPath).back(), (Json{{"key", adsKey}, {"what", "自动进投流账户"}}));
  }
}

TEST_F(Switching, AnAdsPickIsNotAskedForAgainWithinThirtySeconds) {
  ads->answers[call("ads_list.js")] = says(R"([{"id":"1234567","name":"甲户"}])");
  monitor().autoPickAds(*ads);
  scheduler.runDue();
  reply(adsPickPath, R"({"id":"1234567"})");
  scheduler.advance(29);
  monitor().autoPickAds(*ads);
  scheduler.runDue();
  EXPECT_EQ(to(adsPickPath).size(), 1u);
  scheduler.advance(1);
  monitor().autoPickAds(*ads);
  scheduler.runDue();
  EXPECT_EQ(to(adsPickPath).size(), 2u);
}

TEST_F(Switching, AdsTouchesOnlyAdsTabs) {
  for (const char* key : {"ads-9", "qianchuan", "ksniu", "fxg", "ads", "x1", ""})
    monitor().adsTouch(key, "扫登录");
  std::vector<std::string> keys;
  for (const auto& body : bodiesTo(adsTouchPath)) keys.push_back(body.value("key", ""));
  EXPECT_EQ(keys, (std::vector<std::string>{"ads-9", "qianchuan", "ksniu"}));
}

// ---- Wrong-shop switch ----

TEST_F(Switching, WrongShopIsSwitchedThroughTheMenuAndCheckedLater) {
  dy->answers[call("dy_hover.js", Json::array({false}))] = says("hovered");
  dy->answers[call("dy_switch_menu.js")] = says("ok");
  dy->answers[call("dy_shop_id.js")] = says("9876543");
  monitor().switchDyShop("乙店");
  scheduler.runDue();
  EXPECT_EQ(switchLines(), std::vector<std::string>{"开始切回「乙店」（移到顶部店名 → 点「切换组织/店铺」）"});
  EXPECT_EQ(runs(*dy, "dy_hover.js"), 1);
  scheduler.advance(1.4);
  EXPECT_EQ(runs(*dy, "dy_switch_menu.js"), 0);
  scheduler.advance(0.1);
  EXPECT_EQ(runs(*dy, "dy_switch_menu.js"), 1) << "1.5 s after the hover";
  const double menuAt = scheduler.now();
  dy->answers[call("shop_pick_read.js")] = says(R"(["甲店","乙店"])");
  for (double at : {3.0, 6.0, 10.0}) {
    const int before = runs(*dy, "shop_pick_read.js");
    scheduler.advance(menuAt + at - 0.01 - scheduler.now());
    EXPECT_EQ(runs(*dy, "shop_pick_read.js"), before);
    scheduler.advance(0.01);
    EXPECT_EQ(runs(*dy, "shop_pick_read.js"), before + 1) << at << " s after the menu";
  }
  EXPECT_EQ(to(shopPickPath).size(), 3u) << "each picker reading asks the service";
  scheduler.advance(menuAt + 30 - scheduler.now());
  EXPECT_EQ(runs(*dy, "dy_hover.js"), 2);
  EXPECT_EQ(runs(*dy, "dy_shop_id.js"), 0);
  scheduler.advance(1.5);
  EXPECT_EQ(runs(*dy, "dy_shop_id.js"), 1);
  EXPECT_EQ(switchLines().back(), "切完 30 秒后页面顶部店铺ID = 9876543（下一轮读单由认店守门再核对，不对照样不写库）");
  EXPECT_TRUE(ran(*dy, call("dy_hover.js", Json::array({true})))) << "the menu is closed again";
  std::set<std::string> worlds;
  runs(*dy, "dy_hover.js", &worlds);
  runs(*dy, "dy_switch_menu.js", &worlds);
  runs(*dy, "dy_shop_id.js", &worlds);
  EXPECT_EQ(worlds, std::set<std::string>{"orvswitch"});
}

TEST_F(Switching, WrongShopSwitchGivesUpWithWhatToDoByHand) {
  struct Case {
    const char* name;
    ScriptResult hover, menu, shopId;
    std::string last;
  };
  const Case cases[] = {
      {"no shop name", says("noname"), says("ok"), says(""), "页面顶部没找到店名（noname），没切，请你手动切回「乙店」"},
      {"hover threw", threw, says("ok"), says(""), "页面顶部没找到店名（），没切，请你手动切回「乙店」"},
      {"no menu entry", says("hovered"), says("none"), says(""), "菜单里没找到「切换组织/店铺」，没切，请你手动切回「乙店」"},
      {"menu threw", says("hovered"), threw, says(""), "菜单里没找到「切换组织/店铺」，没切，请你手动切回「乙店」"},
      {"no id afterwards", says("hovered"), says("ok"), says(""),
       "切完 30 秒后页面顶部店铺ID = 没读到（下一轮读单由认店守门再核对，不对照样不写库）"},
      {"no digits afterwards", says("hovered"), says("ok"), says("12ab5"),
       "切完 30 秒后页面顶部店铺ID = 没读到（下一轮读单由认店守门再核对，不对照样不写库）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor().switching.lastShopSwitch = distantPast;
    dy->evaluations.clear();
    dy->answers[call("dy_hover.js", Json::array({false}))] = c.hover;
    dy->answers[call("dy_switch_menu.js")] = c.menu;
    dy->answers[call("dy_shop_id.js")] = c.shopId;
    monitor().switchDyShop("乙店");
    scheduler.advance(60);
    EXPECT_EQ(switchLines().back(), c.last);
    const bool clicked = c.menu.ok && c.menu.value == "ok" && c.hover.value == "hovered";
    EXPECT_EQ(runs(*dy, "shop_pick_read.js") > 0, clicked) << "the picker is looked at only after the menu";
  }
}

TEST_F(Switching, WrongShopIsSwitchedAtMostOnceInThirtyMinutes) {
  dy->answers[call("dy_hover.js", Json::array({false}))] = says("noname");
  monitor().switchDyShop("乙店");
  scheduler.advance(1800);
  monitor().switchDyShop("丙店");
  EXPECT_EQ(switchLines().back(), "30 分钟内已经切过一次，这次不切，请你在抖店右上角「切换组织/店铺」切回「丙店」");
  EXPECT_EQ(runs(*dy, "dy_hover.js"), 1) << "no second hover";
  scheduler.advance(0.5);
  monitor().switchDyShop("丙店");
  scheduler.runDue();
  EXPECT_EQ(switchLines().back(), "页面顶部没找到店名（noname），没切，请你手动切回「丙店」");
  EXPECT_EQ(runs(*dy, "dy_hover.js"), 2);
}

TEST_F(Switching, WrongShopSwitchUsesTheDoudianTabElseTheWorkingTab) {
  dy->answers[call("dy_hover.js", Json::array({false}))] = says("noname");
  monitor().parkTab("fxg");
  dy.reset();
  monitor().switchDyShop("乙店");
  EXPECT_EQ(switchLines().back(), "找不到抖店界面，没切");
  EXPECT_EQ(monitor().switching.lastShopSwitch, distantPast) << "a switch that could not start does not count";

  monitor().webState.workKey = adsKey;
  monitor().switchDyShop("乙店");
  scheduler.runDue();
  EXPECT_EQ(runs(*ads, "dy_hover.js"), 1);
}

TEST_F(Switching, LateAnswersForAParkedTabDoNothing) {
  dy->answers[call("shop_pick_read.js")] = says(R"(["甲店"])");
  ads->answers[call("ads_list.js")] = says(R"([{"id":"1234567","name":"甲户"}])");
  dy->answers[call("dy_hover.js", Json::array({false}))] = says("hovered");
  monitor().autoPickShop(*dy);
  monitor().autoPickAds(*ads);
  monitor().switchDyShop("乙店");
  scheduler.runDue();
  std::weak_ptr<FakeWebView> weakDy = dy, weakAds = ads;
  monitor().parkTab("fxg");
  monitor().parkTab(adsKey);
  dy.reset();
  ads.reset();
  ASSERT_TRUE(weakDy.expired() && weakAds.expired());
  ASSERT_TRUE(reply(shopPickPath, R"({"name":"甲店"})"));
  ASSERT_TRUE(reply(adsPickPath, R"({"id":"1234567"})"));
  scheduler.advance(120);
  EXPECT_TRUE(monitor().switching.lastPick.empty());
  EXPECT_TRUE(monitor().switching.lastAdsPick.empty());
  EXPECT_TRUE(to(adsTouchPath).empty());
  EXPECT_EQ(switchLines().size(), 1u) << "the switch ended with its page, silently";
}

TEST_F(Switching, AFinishedCrawlNamingAShopStartsTheSwitch) {
  dy->answers[call("dy_hover.js", Json::array({false}))] = says("noname");
  monitor().startCrawl();
  scheduler.runDue();
  ASSERT_TRUE(reply("/api/native/crawl/step", R"({"done":true,"switch_shop":"乙店"})"));
  ASSERT_EQ(switchLines().size(), 2u);
  EXPECT_EQ(switchLines()[0], "开始切回「乙店」（移到顶部店名 → 点「切换组织/店铺」）");
  monitor().startCrawl();
  scheduler.runDue();
  ASSERT_TRUE(reply("/api/native/crawl/step", R"({"done":true,"switch_shop":""})"));
  EXPECT_EQ(switchLines().size(), 2u) << "no shop named, nothing to switch";
}

}  // namespace
}  // namespace orv::test
