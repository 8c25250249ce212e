#include "app/main_view.h"

#include <gtest/gtest.h>

#include "app/splash_page.h"
#include "unit/app_fakes.h"

namespace orv::test {
namespace {

std::optional<Url> url(const char* text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u;
}

TEST(MainView, ActionPolicy) {
  using P = NavPolicy;
  struct Case {
    const char* url;  // nullptr: the request has no URL
    bool shouldDownload;
    ActionDecision expected;
  } cases[] = {
      {nullptr, true, {P::allow, false}},
      {"http://127.0.0.1:8765/#/orders", false, {P::allow, false}},
      {"http://localhost:8765/report.csv", true, {P::download, false}},
      {"http://LOCALHOST/x", false, {P::allow, false}},
      {"https://www.example.com/help", false, {P::cancel, true}},
      {"https://www.example.com/file.zip", true, {P::cancel, true}},
      {"http://127.0.0.2/", false, {P::cancel, true}},
      {"http://localhost.example.com/", false, {P::cancel, true}},
      {"mailto:help@example.com", false, {P::cancel, true}},
      {"file:///opt/orvane/resources/", false, {P::allow, false}},
      {"about:blank", false, {P::allow, false}},
      {"weixin://dl/chat", false, {P::allow, false}},
      {"data:text/csv,a,b", true, {P::download, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(no URL)");
    EXPECT_EQ(decideMainAction(c.url ? url(c.url) : std::nullopt, c.shouldDownload), c.expected);
  }
}

TEST(MainView, ResponsePolicy) {
  struct Case {
    bool http;
    std::optional<std::string> disposition;
    bool showable, download;
  } cases[] = {
      {true, std::nullopt, true, false},
      {true, "inline", true, false},
      {true, "attachment; filename=\"a.csv\"", true, true},
      {true, "ATTACHMENT; FILENAME=A.CSV", true, true},
      {true, "inline; filename=\"attachment.txt\"", true, true},  // a plain "contains" test
      {false, "attachment", true, false},
      {true, std::nullopt, false, true},
      {false, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition.value_or("(none)"));
    EXPECT_EQ(responseIsDownload(c.http, c.disposition, c.showable), c.download);
  }
}

TEST(MainView, ZoomStepsStopAtTheLimits) {
  double z = 1.0;
  for (int i = 0; i < 10; ++i) z = zoomedIn(z);
  EXPECT_EQ(z, 2.0) << "ten steps land exactly on the limit";
  EXPECT_EQ(zoomedIn(z), 2.0);
  z = 1.0;
  for (int i = 0; i < 5; ++i) z = zoomedOut(z);
  EXPECT_EQ(z, 0.6);
  EXPECT_EQ(zoomedOut(0.65), 0.6);
  EXPECT_EQ(zoomedIn(1.25), 1.35);
  EXPECT_EQ(zoomedOut(zoomedIn(1.0)), 1.0);
}

TEST(MainView, RouteScriptKeepsTheRouteAString) {
  struct Case {
    std::string route, script;
  } cases[] = {
      {"#/orders", R"(location.hash = "#/orders";)"},
      {"#/x';alert(1);'", R"(location.hash = "#/x';alert(1);'";)"},
      {R"(#/a"+alert(1)+")", R"(location.hash = "#/a\"+alert(1)+\"";)"},
      {"#/a\\\n</script>", R"(location.hash = "#/a\\\n</script>";)"},
      {"#/订单", R"(location.hash = "#/订单";)"},
  };
  for (const auto& c : cases) EXPECT_EQ(routeScript(c.route), c.script);
  EXPECT_FALSE(routeScript("#/\xff")) << "invalid UTF-8 is not written at all";
}

TEST(MainView, PublishPageURL) {
  const Url base = *Url::parse("http://127.0.0.1:8765/");
  EXPECT_EQ(publishPageURL(std::nullopt, base)->str(), "http://127.0.0.1:8765/#/publish");
  EXPECT_EQ(publishPageURL(url("http://127.0.0.1:9001/app/?a=1#/orders#x"), base)->str(),
            "http://127.0.0.1:9001/app/?a=1#/publish");
}

TEST(SplashPage, ShowsTheStatusEscapedInBothForms) {
  const std::string normal = splashPage("正在启动…", false);
  EXPECT_NE(normal.find("<p>正在启动…</p>"), std::string::npos);
  EXPECT_NE(normal.find("<h1>智能Orvane</h1>"), std::string::npos);
  EXPECT_NE(normal.find("class=\"track\""), std::string::npos);
  EXPECT_EQ(normal.find("<button"), std::string::npos);
  EXPECT_NE(normal.find("src=\"AppIcon.png\""), std::string::npos);

  const std::string error = splashPage("<img src=x onerror=alert(1)> & \"'", true);
  EXPECT_NE(error.find("<p>&lt;img src=x onerror=alert(1)&gt; &amp; &quot;&#39;</p>"),
            std::string::npos);
  EXPECT_EQ(error.find("class=\"track\""), std::string::npos);
  EXPECT_NE(error.find("postMessage({action:'retry'})\">重试</button>"), std::string::npos);

  EXPECT_EQ(splashBaseURL("/opt/智能 Orvane/resources")->str(),
            "file:///opt/%E6%99%BA%E8%83%BD%20Orvane/resources/");
  EXPECT_FALSE(splashBaseURL("resources"));
}

class MainViewDelegate : public ::testing::Test, public DelegateFixture {
protected:
  void SetUp() override {
    d = launch({"http://127.0.0.1:9/", dir.str()});
    http.answer(0, 200, "{}");
    window.splashes.clear();
  }
  std::shared_ptr<AppDelegate> d;
};

TEST_F(MainViewDelegate, OutsideLinksOpenInTheDesktopBrowser) {
  EXPECT_EQ(d->decideMainNavigation(url("https://www.example.com/a?b=1"), false), NavPolicy::cancel);
  EXPECT_EQ(d->decideMainNavigation(url("http://localhost:9/"), false), NavPolicy::allow);
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://www.example.com/a?b=1"});
}

TEST_F(MainViewDelegate, NewWindowsNeverMakeAView) {
  d->newWindowRequested(std::nullopt);
  d->newWindowRequested(url("http://localhost:9/#/shelf"));
  d->newWindowRequested(url("https://example.com/"));
  d->newWindowRequested(url("weixin://dl/chat"));
  EXPECT_EQ(window.pageLoads, std::vector<std::string>{"http://localhost:9/#/shelf"});
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://example.com/", "weixin://dl/chat"}));
}

TEST_F(MainViewDelegate, OnlyARealLoadFailureBringsTheSplashBack) {
  const auto abouts = to("/api/about").size();
  d->mainLoadFailed(LoadFailure::cancelled);
  d->mainLoadFailed(LoadFailure::interruptedByPolicy);
  EXPECT_TRUE(window.splashes.empty());
  EXPECT_EQ(to("/api/about").size(), abouts);
  d->mainLoadFailed(LoadFailure::failed);
  EXPECT_EQ(window.splashes, (std::vector<std::pair<std::string, bool>>{{"正在连接后台…", false}}));
  EXPECT_EQ(to("/api/about").size(), abouts + 1);
}

TEST_F(MainViewDelegate, RoutesShowTheWindowAndSwitchOnlyHashRoutes) {
  const int presented = window.presented;
  d->openOrders();
  d->go("#/x'+alert(1)+'");
  d->go("/plain");
  EXPECT_EQ(window.presented, presented + 3);
  EXPECT_EQ(window.scripts, (std::vector<std::string>{R"(location.hash = "#/orders";)",
                                                      R"(location.hash = "#/x'+alert(1)+'";)"}));
}

TEST_F(MainViewDelegate, ZoomAndReloadCommands) {
  for (int i = 0; i < 11; ++i) d->zoomIn();
  EXPECT_EQ(window.zoom, 2.0);
  d->zoomReset();
  EXPECT_EQ(window.zoom, 1.0);
  d->zoomOut();
  EXPECT_EQ(window.zoom, 0.9);
  d->reload();  // no shop backend window is key
  EXPECT_EQ(window.reloads, 1);
}

TEST_F(MainViewDelegate, APublishingWindowThatCannotBeBuiltIsTriedAgain) {
  window.canMakePublishWindow = false;
  d->openPublishWindow();
  EXPECT_FALSE(d->publishWin);
  window.canMakePublishWindow = true;
  dir.write(".port", "9100");
  d->openPublishWindow();
  ASSERT_TRUE(d->publishWin);
  EXPECT_EQ(window.publishLoads, std::vector<std::string>{"http://127.0.0.1:9100/#/publish"});
  EXPECT_EQ(window.publishPresented, 1);
}

}  // namespace
}  // namespace orv::test
