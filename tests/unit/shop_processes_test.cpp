// Which web process a shop tab's view goes into, what parking does to it, and what a crashed
// process does to the tabs that lived in it.
#include <gtest/gtest.h>

#include "shops/catalog.h"
#include "shops/tab_saver.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

class ShopProcesses : public ::testing::Test, public ShopFixture {
protected:
  void SetUp() override {
    defaults->set(prefs::extraTabs, Json::parse(R"([
      {"key":"x1","name":"own 1","url":"https://a.example.com/","own":true,"store":"11111111-2222-4333-8444-555555555555"},
      {"key":"x2","name":"own 1, same site","url":"https://b.example.com/","own":true,"store":"11111111-2222-4333-8444-555555555555"},
      {"key":"x3","name":"own 2, same site","url":"https://c.example.com/","own":true,"store":"11111111-2222-4333-8444-666666666666"},
      {"key":"x4","name":"shared store","url":"https://mms.pinduoduo.com/y","own":false,"store":"11111111-2222-4333-8444-777777777777"},
      {"key":"x5","name":"own 1, other site","url":"https://shop.other.test/","own":true,"store":"11111111-2222-4333-8444-555555555555"}])"));
  }
  // Makes the tab's view and lets it show `page`; answers the view whose process it joined.
  WebView* open(const std::string& key, const std::string& page) {
    auto view = monitor().web(key);
    std::static_pointer_cast<FakeWebView>(view)->finishLoad(page);
    return view->config().shareProcessWith.lock().get();
  }
  WebView* view(const std::string& key) { return monitor().webState.webs.at(key).get(); }
};

TEST_F(ShopProcesses, ATabJoinsTheProcessOfALiveTabOfItsStoreAndSite) {
  auto& m = monitor();
  struct Case {
    const char* key;
    std::string page;
    const char* joins;  // the tab whose process it joins; nullptr: a process of its own
  };
  const std::vector<Case> cases{
      {"fxg", catalog::homeUrl("fxg"), nullptr},
      {"compass", catalog::homeUrl("compass"), "fxg"},       // another host of the same site
      {"pdd", catalog::homeUrl("pdd"), nullptr},             // another site
      {"x4", "https://mms.pinduoduo.com/y", "pdd"},          // a user tab on the default store
      {"qianchuan", catalog::qcHome(""), nullptr},           // a store of its own
      {"x1", "https://a.example.com/", nullptr},
      {"x2", "https://b.example.com/", "x1"},
      {"x3", "https://c.example.com/", nullptr},             // the same site on another store
      {"x5", "https://shop.other.test/", nullptr},           // its store, another site
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.key, c.page), c.joins ? view(c.joins) : nullptr) << c.key;

  // A parked tab's process is no longer there to join; a tab coming back joins by its parked page.
  m.parkTab("fxg");
  EXPECT_EQ(open("buyin", catalog::homeUrl("buyin")), view("compass"));
  m.parkTab("compass");
  m.parkTab("buyin");
  m.parkTab("x5");
  EXPECT_EQ(open("fxg", catalog::homeUrl("fxg")), nullptr);
  std::static_pointer_cast<FakeWebView>(m.webState.webs.at("x1"))->finishLoad("https://shop.other.test/moved");
  EXPECT_EQ(open("x5", "https://shop.other.test/"), view("x1")) << "x1 shows that site now";
}

TEST_F(ShopProcesses, WithoutSharingEveryTabHasAProcessOfItsOwn) {
  shareWebProcesses = false;
  auto& m = monitor();
  EXPECT_EQ(open("fxg", catalog::homeUrl("fxg")), nullptr);
  EXPECT_EQ(open("compass", catalog::homeUrl("compass")), nullptr);
  EXPECT_EQ(open("x1", "https://a.example.com/"), nullptr);
  EXPECT_EQ(open("x2", "https://b.example.com/"), nullptr);
  EXPECT_EQ(m.webState.webs.size(), 4u);
}

TEST_F(ShopProcesses, ParkingEndsTheParkedViewsProcessAndNoOther) {
  auto& m = monitor();
  win.visible = true;
  const std::vector<std::string> keys{"fxg", "tb", "pdd", "jd", "xhs", "ks", "wx"};
  std::map<std::string, std::shared_ptr<FakeWebView>> views;
  for (const auto& k : keys) {
    m.openTab(k);
    views[k] = fake(k);
    views[k]->finishLoad(catalog::homeUrl(k));
    scheduler.advance(1);
  }
  scheduler.advance(120);
  TabSaver(d->monitor).run();
  // Spared: fxg and the shown wx; of the five others the oldest one goes.
  EXPECT_FALSE(m.webState.webs.count("tb"));
  for (const auto& [k, view] : views) EXPECT_EQ(view->processEnds, k == "tb" ? 1 : 0) << k;
}

TEST_F(ShopProcesses, ACrashedProcessReloadsEveryTabThatLivedInIt) {
  auto& m = monitor();
  for (const char* k : {"fxg", "pdd", "jd"}) m.web(k);
  fake("fxg")->finishLoad(catalog::homeUrl("fxg"));
  fake("pdd")->finishLoad(catalog::homeUrl("pdd"));
  for (const char* k : {"fxg", "pdd", "jd"}) fake(k)->crashProcess();
  EXPECT_EQ(fake("fxg")->reloads, 1);
  EXPECT_EQ(fake("pdd")->reloads, 1);
  EXPECT_EQ(fake("jd")->reloads, 0) << "a tab that never had a page has nothing to reload";
  EXPECT_TRUE(fake("jd")->loads.empty());

  // A page that keeps crashing its process is reloaded three times in ten minutes, no more.
  for (int i = 0; i < 4; ++i) {
    scheduler.advance(30);
    fake("fxg")->crashProcess();
  }
  EXPECT_EQ(fake("fxg")->reloads, 3);
  fake("pdd")->crashProcess();
  EXPECT_EQ(fake("pdd")->reloads, 2) << "the limit is per tab";
  scheduler.advance(600);
  fake("fxg")->crashProcess();
  EXPECT_EQ(fake("fxg")->reloads, 4) << "the limit is per ten minutes";
}

TEST_F(ShopProcesses, AParkedViewThatStillHearsOfACrashChangesNothing) {
  auto& m = monitor();
  m.web("pdd");
  auto parked = fake("pdd");
  parked->finishLoad(catalog::homeUrl("pdd"));
  m.parkTab("pdd");
  parked->crashProcess();
  EXPECT_EQ(parked->reloads, 0);
  EXPECT_FALSE(m.webState.webs.count("pdd"));
}

}  // namespace
}  // namespace orv::test
