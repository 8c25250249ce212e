#include <gtest/gtest.h>

#include "shops/bars_model.h"
#include "shops/catalog.h"
#include "shops/tab_prefs.h"

namespace orv {
namespace {

TEST(ShopsCatalog, EveryHomePageMapsBackToItsKey) {
  for (const auto& s : catalog::siteOrder)
    EXPECT_EQ(catalog::siteKey(catalog::homeUrl(s.key)), s.key) << catalog::homeUrl(s.key);
}

TEST(ShopsCatalog, SiteKeyOfTrickyAddresses) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, "fxg"},
      {"about:blank", "fxg"},
      {"not a url", "fxg"},
      {"https://www.douyin.com/video/1", "fxg"},
      {"https://www.toutiao.com/", "fxg"},
      {"https://login.doudian.com/", "fxg"},
      {"https://im.example.org/chat", "im"},
      {"https://pigeon.jinritemai.com/", "im"},
      {"https://a.yingxiao.pinduoduo.com/x", "pdd"},
      {"https://adxoceanengine.com/", "qianchuan"},
      {"https://ad.oceanengine.com/", "qianchuan"},
      {"https://notjd.com/", "fxg"},
      {"https://pay.jdpay.com/", "jd"},
      {"HTTPS://SYCM.TAOBAO.COM/x", "tbsycm"},
      {"https://x.niu.e.kuaishou.com/", "ksniu"},
      {"https://www.kuaishou.com/", "ks"},
      {"https://e.qq.com/ads", "wxad"},
      {"https://mp.weixin.qq.com/", "fxg"},
      {"https://login.taobao.com/", "tb"},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(catalog::siteKey(url), key) << url.value_or("(none)");
}

TEST(ShopsCatalog, DomainListsAndPresets) {
  EXPECT_EQ(catalog::platDomains("dy").size(), 9u);
  EXPECT_EQ(catalog::platDomains("tb").size(), 5u);
  EXPECT_EQ(catalog::keepDomains().size(), 21u);
  for (const char* left : {"alimama.com", "gifshow.com", "kuaishouzt.com"}) {
    const auto& keep = catalog::keepDomains();
    EXPECT_EQ(std::count(keep.begin(), keep.end(), left), 0) << left;
  }
  EXPECT_EQ(catalog::onceDailyHosts().size(), 13u);
  ASSERT_EQ(catalog::presets().size(), 12u);
  EXPECT_EQ(catalog::presets()[0], (std::pair<std::string, std::string>{"抖店后台", catalog::home()}));
  EXPECT_EQ(catalog::presets()[11], (std::pair<std::string, std::string>{"自定义网址", ""}));
}

TEST(ShopsCatalog, Colours) {
  EXPECT_EQ(catalog::color(std::string("#16A34A")), (catalog::Rgba{22 / 255.0, 163 / 255.0, 74 / 255.0, 1}));
  for (const char* bad : {"16A34A", "#16A34", "#16A34G", "#16A34A0", ""})
    EXPECT_FALSE(catalog::color(std::string(bad))) << bad;
  EXPECT_FALSE(catalog::color(std::nullopt));
}

TEST(ShopsCatalog, QianchuanHomeAndDailyRule) {
  EXPECT_EQ(catalog::qcHome(""), "https://qianchuan.jinritemai.com/");
  EXPECT_EQ(catalog::qcHome("123"), "https://qianchuan.jinritemai.com/?aavid=123");
  const std::vector<int> noon{12};
  EXPECT_FALSE(catalog::dailyDue(noon, 11, "2024-03-05", std::nullopt));
  EXPECT_TRUE(catalog::dailyDue(noon, 12, "2024-03-05", std::nullopt));
  EXPECT_FALSE(catalog::dailyDue(noon, 23, "2024-03-05", std::string("2024-03-05")));
  EXPECT_TRUE(catalog::dailyDue(noon, 12, "2024-03-06", std::string("2024-03-05")));
  EXPECT_FALSE(catalog::dailyDue({}, 23, "2024-03-05", std::nullopt));
  EXPECT_FALSE(catalog::dailyDue({15, 9}, 8, "2024-03-05", std::nullopt));
  EXPECT_TRUE(catalog::dailyDue({15, 9}, 9, "2024-03-05", std::nullopt));
}

struct KeysCase {
  const char* what;
  std::set<std::string> hidden, pinned;
  std::map<std::string, std::string> states;
  std::string current;
  std::vector<std::string> expected;
};

TEST(ShopsTabKeys, Situations) {
  const std::vector<KeysCase> cases{
      {"nothing stored", {}, {}, {}, "fxg", {"fxg"}},
      {"logged-in platforms bring their companions; Doudian family waits for a pin",
       {}, {}, {{"tb", "ok"}, {"qianchuan", "ok"}, {"jdsz", "ok"}}, "fxg", {"fxg", "tb", "tbsycm", "tbad"}},
      {"pinned family member", {}, {"compass"}, {}, "fxg", {"fxg", "compass"}},
      {"hiding a main key hides its companions", {"tb"}, {"tb"}, {}, "fxg", {"fxg"}},
      {"a hidden companion that is current still shows", {"tb"}, {"tb"}, {}, "tbad", {"fxg", "tbad"}},
      {"hidden companion of a shown main", {"tbad"}, {"tb"}, {}, "fxg", {"fxg", "tb", "tbsycm"}},
      {"hidden Doudian", {"fxg"}, {}, {}, "pdd", {"pdd"}},
  };
  const std::vector<ExtraTab> none;
  for (const auto& c : cases)
    EXPECT_EQ(tabKeys({c.hidden, c.pinned, none, c.states, c.current}), c.expected) << c.what;

  const std::vector<ExtraTab> extras{{"x1", "A", "https://a.example/", true, "s"},
                                     {"shop-2", "B", "https://b.example/", true, "s"}};
  const std::set<std::string> hidden{"shop-2"}, empty;
  const std::map<std::string, std::string> noStates;
  EXPECT_EQ(tabKeys({hidden, empty, extras, noStates, "fxg"}), (std::vector<std::string>{"fxg", "x1"}));
  EXPECT_EQ(tabKeys({hidden, empty, extras, noStates, "shop-2"}), (std::vector<std::string>{"fxg", "x1", "shop-2"}));
}

TEST(ShopsTabPrefs, StoredExtrasOfAnyShapeLoadWithoutCrashing) {
  int made = 0;
  auto fresh = [&] { return "fresh-" + std::to_string(++made); };
  const Json stored = Json::parse(R"([
    {"key":"x1","name":"A","url":"https://a.example/","own":false,"store":"S1"},
    {"key":"x2","name":"B","url":"https://b.example/"},
    {"key":"x3","name":"C","url":"https://c.example/","own":"yes","store":7},
    {"key":"pub-9","name":"P","url":"https://p.example/"},
    {"key":5,"name":"N","url":"u"}, "junk", null,
    {"name":"no key","url":"u"}])");
  const auto extras = readExtras(stored, fresh);
  ASSERT_EQ(extras.size(), 3u);
  EXPECT_EQ(extras[0], (ExtraTab{"x1", "A", "https://a.example/", false, "S1"}));
  EXPECT_EQ(extras[1], (ExtraTab{"x2", "B", "https://b.example/", true, "fresh-1"}));
  EXPECT_EQ(extras[2], (ExtraTab{"x3", "C", "https://c.example/", true, "fresh-2"}));
  EXPECT_TRUE(readExtras(Json::parse(R"({"key":"x"})"), fresh).empty());
  EXPECT_TRUE(readExtras(std::nullopt, fresh).empty());
  EXPECT_EQ(readExtras(writeExtras(extras), fresh), extras);

  EXPECT_EQ(readKeySet(Json::parse(R"(["a", 1, "b", null])")), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(readKeySet(Json::parse(R"("a")")).empty());
  const auto labels = readTabLabels(Json::parse(R"({"shop-1":{"plat":"dy","n":3},"bad":"x"})"));
  EXPECT_EQ(labels, (TabLabels{{"shop-1", {{"plat", "dy"}}}}));
  EXPECT_EQ(readTabLabels(writeTabLabels(labels)), labels);
}

TEST(ShopsTabPrefs, TypedAddressesAndNames) {
  EXPECT_EQ(readTypedUrl("  shop.example.com/a ")->url, "https://shop.example.com/a");
  EXPECT_EQ(readTypedUrl("http://x.example/")->host, "x.example");
  for (const char* bad : {"ftp://x.example/", "", "https://", "javascript://alert(1)", "file:///etc/passwd"})
    EXPECT_FALSE(readTypedUrl(bad)) << bad;
  EXPECT_EQ(newTabName("一二三四五六七八九十一二三四五六七八九十", "h"), "一二三四五六七八九十一二三四五六");
  EXPECT_EQ(newTabName("  ", "h.example"), "h.example");
  EXPECT_EQ(newTabName("", ""), "新界面");
}

TEST(ShopsBars, PlatformMarksTitlesAndLoneTabs) {
  const std::vector<std::string> shown{"fxg", "tb", "jd", "shop-1", "x5"};
  const std::vector<ExtraTab> extras{{"shop-1", "二店", "https://fxg.jinritemai.com/", true, "s"},
                                     {"x5", "工厂", "https://factory.example/", false, "s"}};
  const TabLabels labels{{"shop-1", {{"plat", "dy"}, {"kind", "shop"}, {"color", "#FF0000"}}}};
  struct Case {
    std::map<std::string, std::string> states;
    std::string dyTitle;
  };
  const std::vector<Case> cases{
      {{{"fxg", "ok"}, {"shop-1", "ok"}}, "抖店 ▾ ✓"},
      {{{"fxg", "need"}}, "抖店 ▾ ⚠︎"},
      {{{"fxg", "ok"}, {"shop-1", "need"}}, "抖店 ▾ ◐"},
      {{{"fxg", "unknown"}}, "抖店 ▾"},
  };
  for (const auto& c : cases) {
    const std::string current = "fxg";
    const auto model = barsModel({shown, current, extras, labels, c.states});
    ASSERT_EQ(model.plats.size(), 4u);
    EXPECT_EQ(model.plats[0].title, c.dyTitle);
  }
  const std::map<std::string, std::string> states{{"fxg", "ok"}, {"shop-1", "need"}};
  const std::string current = "shop-1";
  const auto model = barsModel({shown, current, extras, labels, states});
  EXPECT_EQ(model.plats[0].toolTip, "抖店：2 家店，1 家登录着。点一下看这个平台的店");
  EXPECT_TRUE(model.plats[0].selected);
  EXPECT_FALSE(model.plats[0].closable);
  EXPECT_EQ(model.plats[3].key, "g:x:x5");
  EXPECT_TRUE(model.plats[3].closable);
  EXPECT_EQ(model.plats[3].title, "工厂");
  EXPECT_EQ(model.plats[3].toolTip, "https://factory.example/");
  ASSERT_EQ(model.subs.size(), 2u);
  EXPECT_EQ(model.subs[0].title, "抖店后台 ✓");
  EXPECT_EQ(model.subs[1].title, "二店 ⚠︎");
  EXPECT_EQ(model.subs[1].toolTip, "二店\nhttps://fxg.jinritemai.com/");
  EXPECT_EQ(model.subs[1].accent, (catalog::Rgba{1, 0, 0, 1}));
  EXPECT_TRUE(model.subs[1].selected);
  EXPECT_EQ(model.stateLine, "这家店单独登录，登录后一直保持");

  const std::string lone = "x5";
  EXPECT_TRUE(barsModel({shown, lone, extras, labels, states}).subs.empty());
}

TEST(ShopsBars, StateLines) {
  const std::vector<std::string> shown{"fxg", "im"};
  const std::vector<ExtraTab> extras{{"x1", "A", "https://a.example/", false, "s"}};
  const TabLabels labels;
  struct Case {
    std::string key, state, expected;
  };
  const std::vector<Case> cases{
      {"im", "ok", "飞鸽只离线读历史会话，不接待客户。这个界面已登录，会一直保持"},
      {"fxg", "need", "这个界面需要登录：在下面登录一次，之后不用再登"},
      {"fxg", "na", "这个店铺没开通，用不到"},
      {"fxg", "", "还没检查过"},
      {"fxg", "weird", ""},
      {"x1", "ok", "和其他界面共用登录，登录后一直保持"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> states;
    if (!c.state.empty()) states[c.key] = c.state;
    EXPECT_EQ(stateLine({shown, c.key, extras, labels, states}), c.expected) << c.key << " " << c.state;
    // While the tab shows the failure page, the line says so and claims no login.
    EXPECT_EQ(stateLine({shown, c.key, extras, labels, states, "连不上"}), "页面没有打开：连不上") << c.key;
  }
}

}  // namespace
}  // namespace orv
