#include <gtest/gtest.h>

#include "guards/cookie_watch.h"
#include "shops_test_fixture.h"
#include "util/background_writer.h"
#include "util/bj_time.h"
#include "util/files.h"

namespace orv::test {
namespace {

constexpr const char* dropPath = "/api/native/dydrop";
constexpr const char* backOffice = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
constexpr const char* savedPrefix = "抖店登录凭证：换了新的";

Cookie session(const std::string& name, const std::string& value, std::optional<double> expires = std::nullopt,
               const std::string& domain = ".jinritemai.com") {
  Cookie c;
  c.name = name;
  c.value = value;
  c.domain = domain;
  c.expires = expires;
  return c;
}

TEST(CookieWatchRules, SnapshotKeepsLiveWatchedCookiesOfTheMerchantDomain) {
  const double now = 1700000000;
  const std::vector<Cookie> cookies{
      session("sessionid", "a", now + 60),
      session("sid_tt", "b"),                                        // no expiry: present
      session("sessionid", "gone", now - 1, "fxg.jinritemai.com"),   // expired: absent
      session("sid_tt", "c", std::nullopt, "notjinritemai.com"),     // another site's
      session("sid_tt", "d", std::nullopt, "jinritemai.com.evil.cn"),
      session("passport_csrf_token", "e"),                           // not watched
  };
  const auto snap = DyCookieWatch::snapshot(cookies, now);
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap.at("sessionid"), DyCookieWatch::snapshot({session("sessionid", "a")}, now).at("sessionid"));
  EXPECT_NE(snap.at("sessionid"), snap.at("sid_tt"));
  // A cookie that expires this very second still counts; the later of two equal names wins.
  EXPECT_EQ(DyCookieWatch::snapshot({session("sessionid", "a", now)}, now).size(), 1u);
  EXPECT_EQ(DyCookieWatch::snapshot({session("sessionid", "a"), session("sessionid", "z", std::nullopt, "jinritemai.com")},
                                    now),
            DyCookieWatch::snapshot({session("sessionid", "z")}, now));
}

class CookieWatch : public ::testing::Test, public ShopFixture {
protected:
  CookieWatch() { store = engine->fakeStore(""); }
  // Starts the monitor, and with it the watch, on the store as it is now.
  void start() {
    monitor();
    scheduler.runDue();
    ASSERT_TRUE(monitor().dyCookieWatch);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto& line : logLines())
      if (line.starts_with("抖店登录凭证")) out.push_back(line);
    return out;
  }
  std::shared_ptr<FakeWebView> doudian(const std::string& url, bool loading = false) {
    monitor().web("fxg");
    auto view = fake("fxg");
    view->currentUrl = url;
    view->loading = loading;
    return view;
  }
  std::shared_ptr<FakeStore> store;
};

TEST_F(CookieWatch, FirstReportSaysWhichSessionCookiesThereAre) {
  struct Case {
    std::vector<Cookie> cookies;
    const char* line;
  };
  const Case cases[] = {
      {{}, "抖店登录凭证监视：开始盯着（sessionid 没有，sid_tt 没有）"},
      {{session("sid_tt", "1"), session("sessionid", "2")}, "抖店登录凭证监视：开始盯着（sessionid 有，sid_tt 有）"},
      {{session("sessionid", "2", 1.0)}, "抖店登录凭证监视：开始盯着（sessionid 没有，sid_tt 没有）"},
  };
  start();
  for (const auto& c : cases) {
    store->cookies = c.cookies;
    const auto before = lines().size();
    auto watch = DyCookieWatch::make(monitor().shared_from_this());
    scheduler.runDue();
    auto now = lines();
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back(), c.line);
  }
}

TEST_F(CookieWatch, ChangesAreReportedWithWhatEveryTabShows) {
  store->cookies = {session("sessionid", "1"), session("sid_tt", "1")};
  start();
  monitor().web("tb");
  fake("tb")->currentUrl = "https://myseller.taobao.com/" + std::string(100, 'p');
  doudian("");  // no page yet
  store->changeCookies({session("sessionid", "2")});
  scheduler.advance(0.5);
  auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], "抖店登录凭证（系统通知发现）：sessionid 换了新的，sid_tt 被删除（掉线）。那一刻各界面：fxg=空 ; tb=" +
                        ("myseller.taobao.com/" + std::string(100, 'p')).substr(0, 70));

  // Found by the periodic check when no notification came.
  store->cookies = {session("sessionid", "2"), session("sid_tt", "3")};
  scheduler.advance(15);
  all = lines();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[2].starts_with("抖店登录凭证（定时检查发现）：sid_tt 新出现（登录了）。")) << all[2];

  // Nothing new: no line, however many checks.
  scheduler.advance(60);
  store->changeCookies(store->cookies);
  scheduler.advance(1);
  EXPECT_EQ(lines().size(), 3u);
  for (const auto& line : lines()) EXPECT_EQ(line.find("=2"), std::string::npos) << "values are never written";
}

TEST_F(CookieWatch, ABurstOfNotificationsGivesOneCheck) {
  start();
  for (int i = 0; i < 20; ++i) {
    store->changeCookies({session("sessionid", std::to_string(i))});
    scheduler.advance(0.02);
  }
  scheduler.advance(1);
  const auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[1].starts_with("抖店登录凭证（系统通知发现）：sessionid 新出现（登录了）")) << all[1];
}

TEST_F(CookieWatch, TwoChangesGiveOneFollowUpWithTheSecondTime) {
  start();
  doudian("https://fxg.jinritemai.com/login/common");
  store->changeCookies({session("sessionid", "1")});
  scheduler.advance(0.5);
  scheduler.advance(9.5);
  unixNow += 10;
  store->changeCookies({});
  scheduler.advance(0.5);
  EXPECT_EQ(lines().size(), 3u) << "two change reports";
  scheduler.advance(19.9);
  EXPECT_TRUE(to(dropPath).empty()) << "not before 20 s after the second change was seen";
  scheduler.advance(0.2);
  ASSERT_EQ(bodiesTo(dropPath).size(), 1u);
  EXPECT_EQ(bodiesTo(dropPath)[0], (Json{{"at", bjTime(static_cast<std::int64_t>(unixNow))}}));
  scheduler.advance(60);
  EXPECT_EQ(to(dropPath).size(), 1u);
  for (const auto& line : lines()) EXPECT_FALSE(line.starts_with(savedPrefix)) << "nothing is saved";
}

TEST_F(CookieWatch, FollowUpSavesALiveSessionOnlyInTheSettledBackOffice) {
  const double now = 1700000000.123;
  struct Case {
    const char* name;
    std::string url;
    bool loading;
    std::vector<Cookie> after;
    bool saved;
  };
  const Case cases[] = {
      {"back office, live session", backOffice, false, {session("sessionid", "2", now + 3600)}, true},
      {"session cookie without expiry", backOffice, false, {session("sessionid", "2")}, true},
      {"still loading", backOffice, true, {session("sessionid", "2")}, false},
      {"another host", "https://compass.jinritemai.com/shop", false, {session("sessionid", "2")}, false},
      {"only sid_tt", backOffice, false, {session("sid_tt", "2")}, false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor().dyCookieWatch.reset();
    monitor().webState.webs.erase("fxg");
    store->cookies = {session("sessionid", "1")};
    auto watch = DyCookieWatch::make(monitor().shared_from_this());
    monitor().dyCookieWatch = watch;
    scheduler.runDue();
    doudian(c.url, c.loading);
    const auto saved = [&] {
      std::size_t n = 0;
      for (const auto& line : lines()) n += line.starts_with(savedPrefix);
      return n;
    };
    const auto before = saved();
    store->changeCookies(c.after);
    scheduler.advance(21);
    EXPECT_EQ(saved(), before + (c.saved ? 1 : 0));
    EXPECT_TRUE(to(dropPath).empty());
  }
  std::string last;
  for (const auto& line : lines())
    if (line.starts_with(savedPrefix)) last = line;
  EXPECT_EQ(last, "抖店登录凭证：换了新的、抖店后台仍登录着（fxg.jinritemai.com/ffa/mshop/homepage/index），"
                  "已马上存下（窗口重启时装回的就是这份新的）");
  // What was said is what happened: the fresh session is in the login-state file.
  fileWriter().waitIdle();
  const auto text = readRegularFile((dir.path() / ".登录状态").string(), 1 << 20);
  ASSERT_TRUE(text);
  const auto saved = parseJson(*text);
  ASSERT_TRUE(saved && saved->is_array());
  bool fresh = false;
  for (const auto& c : *saved) fresh = fresh || (c.value("name", "") == "sessionid" && c.value("value", "") == "2");
  EXPECT_TRUE(fresh);
}

TEST_F(CookieWatch, WithoutADoudianTabAChangeIsOnlyReported) {
  start();
  store->changeCookies({session("sessionid", "1")});
  scheduler.advance(30);
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_TRUE(lines()[1].ends_with("。那一刻各界面：")) << lines()[1];
  EXPECT_TRUE(to(dropPath).empty());
}

TEST_F(CookieWatch, AGoneWatchStopsObservingAndTiming) {
  start();
  doudian("https://fxg.jinritemai.com/login/common");
  store->changeCookies({session("sessionid", "1")});
  scheduler.advance(1);
  const auto before = lines().size();
  monitor().dyCookieWatch.reset();
  store->changeCookies({});
  scheduler.advance(60);
  EXPECT_EQ(lines().size(), before);
  EXPECT_TRUE(to(dropPath).empty()) << "the pending follow-up went with it";
}

}  // namespace
}  // namespace orv::test
