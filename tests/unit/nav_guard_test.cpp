#include <gtest/gtest.h>

#include "guards/nav_guard.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

constexpr const char* fxgHome = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
constexpr const char* qcPage = "https://qianchuan.jinritemai.com/promotion/list?aavid=7";
constexpr const char* focusPath = "/api/native/focus";

enum class Frame { main, sub, newWindow };

// Shop tabs and the probe on the fake engine, and the engine's way of asking.
struct GuardWorld : ShopFixture {
  std::shared_ptr<FakeWebView> tab(const std::string& key, const std::string& at = fxgHome) {
    monitor().web(key);
    auto view = fake(key);
    view->currentUrl = at;
    return view;
  }
  std::shared_ptr<FakeWebView> probe() {
    monitor().ensureProbe();
    auto view = std::static_pointer_cast<FakeWebView>(monitor().engine.run.probe);
    view->currentUrl = fxgHome;
    return view;
  }
  // As the engine asks: the action (frame not told for ordinary navigations), then, when it went
  // ahead, the response of the frame it loads in. The answer that stands.
  Policy go(FakeWebView& view, const std::string& url, NavigationType type, Frame frame = Frame::main,
            bool redirect = false) {
    NavigationAction action{url, type};
    action.redirect = redirect;
    if (frame == Frame::newWindow) action.mainFrame = true;
    const Policy first = view.askNavigation(action);
    if (first != Policy::Allow || frame == Frame::newWindow || url.find(':') == std::string::npos ||
        !url.starts_with("http"))
      return first;
    NavigationResponse response;
    response.url = url;
    response.mimeType = "text/html";
    response.mainFrame = frame == Frame::main;
    return view.askResponse(response);
  }
  std::vector<std::string> guardLines() {
    std::vector<std::string> out;
    for (auto& line : logLinesBesidesCookieWatch())
      if (line.starts_with("导航守卫") || line.starts_with("抖店掉线诊断")) out.push_back(line);
    return out;
  }
};

class NavGuardTest : public ::testing::Test, public GuardWorld {};

TEST_F(NavGuardTest, OutsideSchemesAreStoppedAndReportedOncePerSchemePer600Seconds) {
  auto fxg = tab("fxg");
  struct Case {
    const char* url;
    Policy expected;
  };
  const Case cases[] = {
      {"weixin://dl/chat?x", Policy::Cancel},   {"TAOBAO://item?id=1", Policy::Cancel},
      {"weixin://again", Policy::Cancel},       {"no scheme at all", Policy::Cancel},
      {"about:blank", Policy::Allow},           {"data:text/html,<b>x</b>", Policy::Allow},
      {"javascript:void(0)", Policy::Allow},    {"blob:https://fxg.jinritemai.com/1-2", Policy::Allow},
      {"https://fxg.jinritemai.com/x", Policy::Allow}, {"http://example.com/", Policy::Allow},
  };
  for (const auto& c : cases) EXPECT_EQ(go(*fxg, c.url, NavigationType::LinkActivated), c.expected) << c.url;
  EXPECT_EQ(guardLines(), (std::vector<std::string>{
                              "导航守卫：页面 fxg.jinritemai.com/ffa/mshop/homepage/index 想唤起「weixin://」客户端，"
                              "已静默拦下（不再弹系统窗口）",
                              "导航守卫：页面 fxg.jinritemai.com/ffa/mshop/homepage/index 想唤起「taobao://」客户端，"
                              "已静默拦下（不再弹系统窗口）",
                              "导航守卫：页面 fxg.jinritemai.com/ffa/mshop/homepage/index 想唤起「://」客户端，"
                              "已静默拦下（不再弹系统窗口）",
                          }));
  scheduler.advance(599);
  EXPECT_EQ(go(*fxg, "weixin://3", NavigationType::Other), Policy::Cancel);
  EXPECT_EQ(guardLines().size(), 3u);
  scheduler.advance(1);
  EXPECT_EQ(go(*fxg, "weixin://4", NavigationType::Other), Policy::Cancel);
  EXPECT_EQ(guardLines().size(), 4u);
}

// Qianchuan in tabs on the shared store: where it is allowed and what a stop sets going.
TEST_F(NavGuardTest, QianchuanRulesByTabFrameAndKind) {
  struct Case {
    const char* name;
    const char* key;  // "probe" for the checking view
    const char* url;
    NavigationType type;
    Frame frame;
    Policy expected;
    const char* line;  // "" for none
    bool focus, home;
  };
  const std::string stopped = "导航守卫：抖店登录的界面（fxg，在 fxg.jinritemai.com/ffa/mshop/homepage/index）要整页跳去千川 ";
  const Case cases[] = {
      {"frame in a Doudian tab", "fxg", qcPage, NavigationType::Other, Frame::sub, Policy::Allow, "", false, false},
      {"the Qianchuan tab itself", "qianchuan", qcPage, NavigationType::Other, Frame::main, Policy::Allow, "", false,
       false},
      {"another host", "fxg", "https://qianchuan-x.jinritemai.com/", NavigationType::Other, Frame::main,
       Policy::Allow, "", false, false},
      {"script to sign-on", "fxg", "https://qianchuan.jinritemai.com/passport/cb?ticket=1", NavigationType::Other,
       Frame::main, Policy::Allow,
       "导航守卫：抖店登录的界面（fxg，在 fxg.jinritemai.com/ffa/mshop/homepage/index）走千川单点登录回调 "
       "/passport/cb（续登录），已放行",
       false, false},
      {"script to Qianchuan", "fxg", qcPage, NavigationType::Other, Frame::main, Policy::Cancel,
       "qianchuan.jinritemai.com/promotion/list，已拦下（不是你点的），送回抖店首页", false, true},
      {"form to Qianchuan", "fxg", qcPage, NavigationType::FormSubmitted, Frame::main, Policy::Cancel,
       "qianchuan.jinritemai.com/promotion/list，已拦下（不是你点的），送回抖店首页", false, true},
      {"window.open to Qianchuan", "fxg", qcPage, NavigationType::Other, Frame::newWindow, Policy::Cancel,
       "qianchuan.jinritemai.com/promotion/list，已拦下（不是你点的），送回抖店首页", false, true},
      {"clicked link", "fxg", qcPage, NavigationType::LinkActivated, Frame::main, Policy::Allow,
       "导航守卫：你在抖店界面（fxg）里点了千川，就在这个界面里打开（店主 11-21 定，不另开界面）", true, false},
      {"clicked link to a new window", "fxg", qcPage, NavigationType::LinkActivated, Frame::newWindow,
       Policy::Allow, "导航守卫：你在抖店界面（fxg）里点了千川，就在这个界面里打开（店主 11-21 定，不另开界面）", true,
       false},
      {"probe script", "probe", qcPage, NavigationType::Other, Frame::main, Policy::Cancel,
       "导航守卫：抖店登录的界面（检查窗口，在 fxg.jinritemai.com/ffa/mshop/homepage/index）要整页跳去千川 "
       "qianchuan.jinritemai.com/promotion/list，已拦下（不是你点的），送回抖店首页",
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardWorld t;
    auto view = std::string(c.key) == "probe" ? t.probe() : t.tab(c.key);
    const std::size_t focusBefore = t.to(focusPath).size();
    EXPECT_EQ(t.go(*view, c.url, c.type, c.frame), c.expected);
    const auto lines = t.guardLines();
    if (std::string(c.line).empty()) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      if (std::string(c.line).starts_with("导航守卫")) EXPECT_EQ(lines[0], c.line);
      else EXPECT_EQ(lines[0], stopped + c.line);
    }
    EXPECT_EQ(t.to(focusPath).size() - focusBefore, c.focus ? 1u : 0u);
    EXPECT_EQ(t.monitor().userQcUntil.count("fxg"), c.focus ? 1u : 0u);
    // Sent home only from off the back office: say the page has moved on meanwhile.
    view->currentUrl = "https://compass.jinritemai.com/shop";
    t.scheduler.advance(0.9);
    EXPECT_TRUE(view->loads.empty());
    t.scheduler.advance(0.1);
    EXPECT_EQ(view->loads, c.home ? std::vector<std::string>{fxgHome} : std::vector<std::string>{});
  }
}

TEST_F(NavGuardTest, AClickAllowsQianchuanInThatTabFor1800Seconds) {
  auto fxg = tab("fxg");
  auto other = tab("shop-9");
  ASSERT_EQ(go(*fxg, qcPage, NavigationType::LinkActivated), Policy::Allow);
  EXPECT_EQ(monitor().userQcUntil.at("fxg"), scheduler.now() + 1800);
  scheduler.advance(1799);
  EXPECT_EQ(go(*fxg, qcPage, NavigationType::Other), Policy::Allow);  // silently
  EXPECT_EQ(guardLines().size(), 1u);
  EXPECT_EQ(go(*other, qcPage, NavigationType::Other), Policy::Cancel) << "the mark is the clicked tab's only";
  scheduler.advance(1);
  EXPECT_EQ(go(*fxg, qcPage, NavigationType::Other), Policy::Cancel);
}

TEST_F(NavGuardTest, AStoppedClickFromTheProbeOpensInTheQianchuanTab) {
  auto view = probe();
  EXPECT_EQ(go(*view, qcPage, NavigationType::LinkActivated), Policy::Cancel);
  EXPECT_FALSE(fake("qianchuan")) << "only after the answer";
  scheduler.runDue();
  ASSERT_TRUE(fake("qianchuan"));
  EXPECT_EQ(fake("qianchuan")->loads.back(), qcPage);
  EXPECT_TRUE(monitor().userQcUntil.empty());
  EXPECT_EQ(guardLines().back(),
            "导航守卫：抖店登录的界面（检查窗口，在 fxg.jinritemai.com/ffa/mshop/homepage/index）要整页跳去千川 "
            "qianchuan.jinritemai.com/promotion/list，已拦下，改在千川界面打开");
}

TEST_F(NavGuardTest, SendingHomeWaitsASecondAndSparesATabBackOnTheBackOffice) {
  auto fxg = tab("fxg");
  ASSERT_EQ(go(*fxg, qcPage, NavigationType::Other), Policy::Cancel);
  fxg->currentUrl = "https://fxg.jinritemai.com/ffa/order/list";
  scheduler.advance(1);
  EXPECT_TRUE(fxg->loads.empty());
  // The view gone before the second is up: nothing happens.
  ASSERT_EQ(go(*fxg, qcPage, NavigationType::Other), Policy::Cancel);
  monitor().webState.webs.erase("fxg");
  std::weak_ptr<FakeWebView> weak = fxg;
  fxg.reset();
  EXPECT_TRUE(weak.expired());
  scheduler.advance(1);
}

// The engine says "main frame" only at the response: what the action was is carried there.
TEST_F(NavGuardTest, TheResponseIsPairedWithTheNavigationThatLedToIt) {
  auto fxg = tab("fxg");
  // A frame's navigation in between does not stand in for the page's.
  fxg->askNavigation(NavigationAction{qcPage, NavigationType::LinkActivated});
  fxg->askNavigation(NavigationAction{"https://ads.example.com/frame", NavigationType::Other});
  NavigationResponse r{qcPage};
  r.mainFrame = true;
  EXPECT_EQ(fxg->askResponse(r), Policy::Allow);
  EXPECT_EQ(monitor().userQcUntil.count("fxg"), 1u);

  // A sign-on callback that the server sends on to another Qianchuan page stays allowed.
  auto shop = tab("shop-1");
  shop->askNavigation(NavigationAction{"https://qianchuan.jinritemai.com/passport/cb?t=1#x", NavigationType::Other});
  NavigationAction hop{"https://qianchuan.jinritemai.com/board", NavigationType::Other};
  hop.redirect = true;
  shop->askNavigation(hop);
  r.url = "https://qianchuan.jinritemai.com/board";
  EXPECT_EQ(shop->askResponse(r), Policy::Allow);
  EXPECT_TRUE(guardLines().back().find("走千川单点登录回调") != std::string::npos);

  // A response no navigation was seen for counts as the page's own doing; a fragment does not
  // keep the two apart.
  auto tb = tab("tb");
  r.url = qcPage;
  EXPECT_EQ(tb->askResponse(r), Policy::Cancel);
  tb->askNavigation(NavigationAction{std::string(qcPage) + "#/top", NavigationType::LinkActivated});
  EXPECT_EQ(tb->askResponse(r), Policy::Allow);
}

TEST_F(NavGuardTest, LoginDiagnosticNamesTabPlaceKindAndFrameOncePer60Seconds) {
  auto fxg = tab("fxg");
  const std::string login = "https://fxg.jinritemai.com/login/common?from=x";
  EXPECT_EQ(go(*fxg, login, NavigationType::Other, Frame::sub), Policy::Allow);
  EXPECT_TRUE(guardLines().empty()) << "a frame's login page is not the tab's";
  EXPECT_EQ(go(*fxg, login, NavigationType::Reload), Policy::Allow);
  EXPECT_EQ(go(*fxg, login, NavigationType::Other), Policy::Allow);
  scheduler.advance(60);
  NavigationAction fromFrame{"https://doudian-sso.doudian.com/login?x", NavigationType::LinkActivated};
  fromFrame.mainFrame = true;
  fromFrame.sourceFrame = FrameInfo{false, "https://im.jinritemai.com/pc/chat?q", {}};
  EXPECT_EQ(fxg->askNavigation(fromFrame), Policy::Allow);
  // Other stores and other sites' login pages are not Doudian drops.
  auto qc = tab("qianchuan");
  EXPECT_EQ(go(*qc, login, NavigationType::Other), Policy::Allow);
  auto tb = tab("tb");
  EXPECT_EQ(go(*tb, "https://login.taobao.com/member/login.jhtml", NavigationType::Other), Policy::Allow);
  EXPECT_EQ(guardLines(),
            (std::vector<std::string>{
                "抖店掉线诊断：界面 fxg 要整页跳登录页 fxg.jinritemai.com/login/common，原来在 "
                "fxg.jinritemai.com/ffa/mshop/homepage/index，方式 刷新，发起的是未知框架",
                "抖店掉线诊断：界面 fxg 要整页跳登录页 doudian-sso.doudian.com/login，原来在 "
                "fxg.jinritemai.com/ffa/mshop/homepage/index，方式 点链接，发起的是小窗口 im.jinritemai.com/pc/chat",
            }));
}

TEST_F(NavGuardTest, WithTheMonitorGoneEverythingIsAllowedAndNothingSent) {
  auto fxg = tab("fxg");
  NavGuard guard(std::weak_ptr<ShopMonitor>{}, &scheduler);
  const std::size_t sent = http.sent.size();
  for (const char* url : {"weixin://x", qcPage})
    EXPECT_EQ(guard.decide(*fxg, NavigationAction{url, NavigationType::Other, true}), Policy::Allow);
  NavigationResponse r{qcPage};
  r.mainFrame = true;
  EXPECT_EQ(guard.decideResponse(*fxg, r), Policy::Allow);
  guard.log("k", "message");
  EXPECT_EQ(http.sent.size(), sent);
  scheduler.advance(5);
  EXPECT_TRUE(fxg->loads.empty());
  EXPECT_EQ(guard.lastLog.count("k"), 1u) << "a dropped report still counts for the throttle";
}

TEST_F(NavGuardTest, ResponsesThatCannotBeShownDownloadInShopTabsOnly) {
  auto fxg = tab("fxg");
  auto view = probe();
  NavigationResponse r{"https://fxg.jinritemai.com/export.xlsx"};
  r.mainFrame = true;
  r.canShowMimeType = false;
  EXPECT_EQ(fxg->askResponse(r), Policy::Download);
  EXPECT_EQ(view->askResponse(r), Policy::Cancel);
  // A Qianchuan file does not replace the page: the guard leaves it alone.
  r.url = qcPage;
  EXPECT_EQ(fxg->askResponse(r), Policy::Download);
  EXPECT_TRUE(guardLines().empty());

  // An export the engine could show (text/csv) is still saved when it comes as an attachment.
  NavigationResponse csv{"https://fxg.jinritemai.com/export.csv"};
  csv.mainFrame = true;
  csv.mimeType = "text/csv";
  EXPECT_EQ(fxg->askResponse(csv), Policy::Allow);
  csv.headers = {{"content-disposition", "Attachment; filename=\"a.csv\""}};
  EXPECT_EQ(fxg->askResponse(csv), Policy::Download);
  EXPECT_EQ(view->askResponse(csv), Policy::Cancel);
}

}  // namespace
}  // namespace orv::test
