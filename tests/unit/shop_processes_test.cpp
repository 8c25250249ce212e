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
      {"key":"x1","name":"own 1","url":"https://a.example/","own":true,"store":"11111111-2222-4333-8444-555555555555"},
      {"key":"x2","name":"own 1 again","url":"https://b.example/","own":true,"store":"11111111-2222-4333-8444-555555555555"},
      {"key":"x3","name":"own 2","url":"https://c.example/","own":true,"store":"11111111-2222-4333-8444-666666666666"},
      {"key":"x4","name":"shared","url":"https://d.example/","own":false,"store":"11111111-2222-4333-8444-777777777777"}])"));
  }
  WebView* mate(const std::string& key) { return monitor().web(key)->config().shareProcessWith.lock().get(); }
};

TEST_F(ShopProcesses, TabsOfOneStoreShareTheProcessOfALiveTabOfThatStore) {
  auto& m = monitor();
  struct Case {
    const char* key;
    const char* joins;  // the tab whose process it joins; nullptr: a process of its own
  };
  for (const Case& c : std::initializer_list<Case>{{"fxg", nullptr},
                                                   {"pdd", "fxg"},
                                                   {"qianchuan", nullptr},
                                                   {"x1", nullptr},
                                                   {"x2", "x1"},
                                                   {"x3", nullptr},
                                                   {"x4", "fxg"}}) {
    WebView* expected = c.joins ? m.web(c.joins).get() : nullptr;
    EXPECT_EQ(mate(c.key), expected) << c.key;
  }

  // Once the tab it joined is parked, a new tab joins another live tab of the store; once the
  // store has none left, the next one starts a process of its own.
  for (const char* k : {"fxg", "x4"}) m.parkTab(k);
  EXPECT_EQ(mate("jd"), m.web("pdd").get());
  for (const char* k : {"pdd", "jd", "x1", "x2"}) m.parkTab(k);
  EXPECT_EQ(mate("tb"), nullptr);
  EXPECT_EQ(mate("x2"), nullptr);
  EXPECT_EQ(mate("x1"), m.web("x2").get());
}

TEST_F(ShopProcesses, WithoutSharingEveryTabHasAProcessOfItsOwn) {
  shareWebProcesses = false;
  auto& m = monitor();
  for (const char* k : {"fxg", "pdd", "x1", "x2"}) EXPECT_EQ(mate(k), nullptr) << k;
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
