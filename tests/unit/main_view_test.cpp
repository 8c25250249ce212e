#include "app/main_view.h"

#include <gtest/gtest.h>

#include "app/splash.h"
#include "fakes/fake_web.h"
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
    const char* url;  // "": the request has no URL
    bool shouldDownload;
    ActionDecision expected;
  } cases[] = {
      {"", true, {P::allow, false}},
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
      // Addresses as the engine reports them, raw "|" and all: another host is never local.
      {"http://127.0.0.2:8765/evil.html?q=a|b", false, {P::cancel, true}},
      {"http://127.0.0.1:8765/#/orders?q={a}|^", false, {P::allow, false}},
      // Present but unreadable: neither local nor handed on.
      {"http://127.0.0.2^/evil.html", false, {P::cancel, false}},
      {"http://[127.0.0.1/", true, {P::cancel, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(decideMainAction(c.url, c.shouldDownload), c.expected);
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
  // The route is only ever the call's argument, a JSON string literal that cannot end an HTML
  // script element either; the function before it is the same for every route.
  struct Case {
    std::string route, literal;
  } cases[] = {
      {"#/orders", R"("#/orders")"},
      {"#/x';alert(1);'", R"("#/x';alert(1);'")"},
      {R"(#/a"+alert(1)+")", R"("#/a\"+alert(1)+\"")"},
      {"#/a\\\n</script>", R"("#/a\\\n\u003c/script>")"},
      {"#/订单", R"("#/订单")"},
  };
  const std::optional<std::string> plain = routeScript("#/");
  ASSERT_TRUE(plain);
  const std::string function = plain->substr(0, plain->size() - std::string(R"(("#/");)" "\n").size());
  ASSERT_NE(function.find("location.hash = route"), std::string::npos) << *plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(routeScript(c.route), function + "(" + c.literal + ");\n");
  }
  EXPECT_FALSE(routeScript("#/\xff")) << "invalid UTF-8 is not written at all";
}

TEST(MainView, PublishPageURL) {
  const Url base = *Url::parse("http://127.0.0.1:8765/");
  EXPECT_EQ(publishPageURL(std::nullopt, base)->str(), "http://127.0.0.1:8765/#/publish");
  EXPECT_EQ(publishPageURL(url("http://127.0.0.1:9001/app/?a=1#/orders#x"), base)->str(),
            "http://127.0.0.1:9001/app/?a=1#/publish");
}

TEST(Splash, ShowsTheNameTheStatusAndTheBarOrTheRetryButton) {
  EXPECT_EQ(splashView("正在启动…", false), (SplashView{"智能Orvane", "正在启动…", true, ""}));
  const std::string hostile = "</script><b>x</b> & \"'";
  EXPECT_EQ(splashView(hostile, true), (SplashView{"智能Orvane", hostile, false, "重试"}));
}

TEST(Splash, GoesOnlyWhenTheServiceLoadBegunAfterItHasPainted) {
  SplashCover cover;
  EXPECT_TRUE(cover.visible()) << "up from the window's first frame";
  EXPECT_FALSE(cover.painted(cover.awaited())) << "no service load yet";

  cover.show("正在启动…", false);
  const auto first = cover.serviceLoading();
  EXPECT_EQ(cover.awaited(), first);
  // The load failed and the splash came back: that load's paint no longer counts.
  cover.show("正在连接后台…", false);
  EXPECT_EQ(cover.awaited(), 0u);
  EXPECT_FALSE(cover.painted(first));
  EXPECT_EQ(cover.view().status, "正在连接后台…");

  const auto second = cover.serviceLoading();
  const auto third = cover.serviceLoading();
  EXPECT_FALSE(cover.painted(second)) << "overtaken by a newer load";
  EXPECT_TRUE(cover.visible());
  EXPECT_TRUE(cover.painted(third));
  EXPECT_FALSE(cover.visible());
  EXPECT_FALSE(cover.painted(third)) << "once";

  cover.show("正在连接…", false);
  EXPECT_TRUE(cover.visible());
}

TEST(Splash, BarRunsFromOneBlockBeforeTheTrackToItsEndWithEaseInOut) {
  EXPECT_NEAR(splashBarOffset(0), -1, 1e-9);
  EXPECT_NEAR(splashBarOffset(splashBarPeriod / 2), 0.8, 1e-6) << "halfway at half time";
  EXPECT_NEAR(splashBarOffset(splashBarPeriod - 1e-9), 2.6, 1e-6);
  EXPECT_NEAR(splashBarOffset(splashBarPeriod), -1, 1e-9) << "and again";
  // Slow at the ends, fast in the middle.
  const double start = splashBarOffset(0.1) - splashBarOffset(0);
  const double middle = splashBarOffset(0.6) - splashBarOffset(0.5);
  EXPECT_LT(start * 2, middle);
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
  EXPECT_EQ(d->decideMainNavigation("https://www.example.com/a?b=1", false), NavPolicy::cancel);
  EXPECT_EQ(d->decideMainNavigation("http://localhost:9/", false), NavPolicy::allow);
  EXPECT_EQ(d->decideMainNavigation("http://h^/", false), NavPolicy::cancel);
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
  EXPECT_EQ(window.scripts, (std::vector<std::string>{*routeScript("#/orders"), *routeScript("#/x'+alert(1)+'")}));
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

// The main web view and the publishing page's view on the fake engine, wired to the delegate.

class RecordingPanels : public PagePanels {
public:
  void alert(const std::string& message, std::function<void()> done) override {
    alerts.push_back(message);
    done();
  }
  void confirm(const std::string& message, std::function<void(bool)> done) override {
    confirms.push_back(message);
    done(confirmAnswer);
  }
  void openFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    fileRequests.push_back(multiple);
    done(std::vector<std::string>{"/tmp/a.png"});
  }
  std::vector<std::string> alerts, confirms;
  std::vector<bool> fileRequests;
  bool confirmAnswer = true;
};

class FakeDownload : public Download {
public:
  explicit FakeDownload(std::string from) : from_(std::move(from)) {}
  std::uintptr_t id() const override { return reinterpret_cast<std::uintptr_t>(this); }
  std::string url() const override { return from_; }
  std::string destination() const override { return {}; }
  void setDelegate(std::weak_ptr<DownloadDelegate> d) override { delegate = std::move(d); }
  void cancel() override {}
  std::weak_ptr<DownloadDelegate> delegate;

private:
  std::string from_;
};

class PageViews : public MainViewDelegate {
protected:
  void SetUp() override {
    MainViewDelegate::SetUp();
    content = makeBridgeContent(engine, d);
    panels = std::make_shared<RecordingPanels>();
    mainDelegate = std::make_shared<PageViewDelegate>(d, panels, true);
    publishDelegate = std::make_shared<PageViewDelegate>(d, panels, false);
    mainView = std::static_pointer_cast<FakeWebView>(engine.createView(pageViewConfig(content), mainDelegate));
    publishView =
        std::static_pointer_cast<FakeWebView>(engine.createView(pageViewConfig(content), publishDelegate));
  }
  static NavigationAction action(const std::string& url, std::optional<bool> mainFrame = std::nullopt) {
    NavigationAction a;
    a.url = url;
    a.mainFrame = mainFrame;
    return a;
  }
  static NavigationResponse response(const std::string& url, std::optional<std::string> disposition,
                                     bool showable = true) {
    NavigationResponse r;
    r.url = url;
    r.canShowMimeType = showable;
    if (disposition) r.headers.emplace_back("content-disposition", *disposition);
    return r;
  }

  FakeWebEngine engine{scheduler};
  std::shared_ptr<UserContent> content;
  std::shared_ptr<RecordingPanels> panels;
  std::shared_ptr<PageViewDelegate> mainDelegate, publishDelegate;
  std::shared_ptr<FakeWebView> mainView, publishView;
};

TEST_F(PageViews, ConfigurationAndBridgeAreSharedByBothViews) {
  for (const auto& view : {mainView, publishView}) {
    const WebViewConfig& c = view->config();
    ASSERT_TRUE(c.store);
    EXPECT_EQ(c.store->identifier(), "") << "the default persistent store";
    EXPECT_TRUE(c.store->persistent());
    EXPECT_TRUE(c.javaScriptEnabled);
    EXPECT_FALSE(c.javaScriptCanOpenWindowsAutomatically);
    EXPECT_FALSE(c.mediaNeedsUserAction);
    EXPECT_EQ(c.content, content);
  }
  ASSERT_EQ(content->scripts().size(), 1u);
  const UserScript& script = content->scripts().front();
  EXPECT_EQ(script.source, "window.ORV_NATIVE = true;");
  EXPECT_EQ(script.time, InjectionTime::DocumentStart);
  EXPECT_TRUE(script.mainFrameOnly);
  EXPECT_EQ(script.world, "");

  // A message from either view goes through the page bridge.
  ASSERT_TRUE(mainView->deliver("orv", Json{{"action", "title"}, {"title", "订单"}}));
  ASSERT_TRUE(publishView->deliver("orv", Json{{"action", "nope"}}));
  EXPECT_TRUE(mainView->deliver("orv", "not an object"));
  EXPECT_EQ(window.titles, std::vector<std::string>{"订单"});
  auto reports = to("/api/native/unknown");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(parseJson(reports[0]->request.body.value_or("")), (Json{{"os", "mac"}, {"action", "nope"}}));
}

TEST_F(PageViews, OnlyTheMainViewHasNavigationRules) {
  EXPECT_EQ(mainView->askNavigation(action("https://example.com/help")), Policy::Cancel);
  EXPECT_EQ(mainView->askNavigation(action("http://127.0.0.1:9/#/orders")), Policy::Allow);
  EXPECT_EQ(mainView->askNavigation(action("")), Policy::Allow);
  EXPECT_EQ(publishView->askNavigation(action("https://example.com/publish")), Policy::Allow);
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://example.com/help"});

  EXPECT_EQ(mainView->askResponse(response("http://127.0.0.1:9/r.csv", "ATTACHMENT; filename=r.csv")),
            Policy::Download);
  EXPECT_EQ(mainView->askResponse(response("file:///tmp/x.bin", std::nullopt, false)), Policy::Download);
  EXPECT_EQ(mainView->askResponse(response("file:///tmp/x.txt", "attachment")), Policy::Allow);
  EXPECT_EQ(mainView->askResponse(response("http://127.0.0.1:9/", std::nullopt)), Policy::Allow);
  EXPECT_EQ(publishView->askResponse(response("http://127.0.0.1:9/r.csv", "attachment")), Policy::Allow);
  EXPECT_EQ(publishView->askResponse(response("http://127.0.0.1:9/x.bin", std::nullopt, false)),
            Policy::Cancel);

  WebError cancelled;
  cancelled.cancelled = true;
  mainView->failLoad(cancelled);
  publishView->failLoad(WebError{});
  EXPECT_TRUE(window.splashes.empty());
  mainView->failLoad(WebError{});
  EXPECT_EQ(window.splashes, (std::vector<std::pair<std::string, bool>>{{"正在连接后台…", false}}));
}

TEST_F(PageViews, NewWindowsFromEitherViewMakeNoView) {
  // Left to the new-window decision rather than the navigation rules.
  EXPECT_EQ(mainView->askNavigation(action("https://example.com/", true)), Policy::Allow);
  EXPECT_FALSE(publishView->requestWindow(action("http://localhost:9/#/shelf", true), {}));
  EXPECT_FALSE(mainView->requestWindow(action("weixin://dl/chat", true), {}));
  EXPECT_FALSE(mainView->requestWindow(action("", true), {}));
  EXPECT_EQ(window.pageLoads, std::vector<std::string>{"http://localhost:9/#/shelf"});
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"weixin://dl/chat"});
  EXPECT_EQ(engine.views.size(), 2u);
}

TEST_F(PageViews, PanelsGoToTheMainWindowAndAnswerWithoutIt) {
  std::vector<std::string> answers;
  mainDelegate->runAlert(*mainView, "已保存", [&] { answers.push_back("alert"); });
  publishDelegate->runConfirm(*publishView, "删除？", [&](bool ok) { answers.push_back(ok ? "yes" : "no"); });
  mainDelegate->runOpenPanel(*mainView, true, [&](auto files) { answers.push_back(files ? files->front() : "-"); });
  EXPECT_EQ(panels->alerts, std::vector<std::string>{"已保存"});
  EXPECT_EQ(panels->confirms, std::vector<std::string>{"删除？"});
  EXPECT_EQ(panels->fileRequests, std::vector<bool>{true});
  EXPECT_EQ(answers, (std::vector<std::string>{"alert", "yes", "/tmp/a.png"}));

  panels.reset();  // the main window is gone: the page still gets its answer
  answers.clear();
  mainDelegate->runAlert(*mainView, "x", [&] { answers.push_back("alert"); });
  mainDelegate->runConfirm(*mainView, "x", [&](bool ok) { answers.push_back(ok ? "yes" : "no"); });
  mainDelegate->runOpenPanel(*mainView, false, [&](auto files) { answers.push_back(files ? "files" : "none"); });
  EXPECT_EQ(answers, (std::vector<std::string>{"alert", "no", "none"}));
}

TEST_F(PageViews, DownloadsOfTheMainViewReachTheDownloadDelegate) {
  desktop.downloads = dir.str();
  dir.write("report.csv", "taken");
  auto first = std::make_shared<FakeDownload>("http://127.0.0.1:9/export/report.csv");
  auto second = std::make_shared<FakeDownload>("http://127.0.0.1:9/export/broken");
  auto fromPublish = std::make_shared<FakeDownload>("http://127.0.0.1:9/x");
  mainDelegate->didBecomeDownload(*mainView, first, true);
  mainDelegate->didBecomeDownload(*mainView, second, false);
  publishDelegate->didBecomeDownload(*publishView, fromPublish, true);
  EXPECT_TRUE(fromPublish->delegate.expired()) << "the publishing page downloads nothing";

  auto delegate = first->delegate.lock();
  ASSERT_TRUE(delegate);
  EXPECT_EQ(delegate->decideDestination(*first, "report.csv", {}), dir.str() + "/report (2).csv");
  delegate->downloadFinished(*first);
  EXPECT_EQ(desktop.revealed, std::vector<std::string>{dir.str() + "/report (2).csv"});

  const auto logs = to("/api/native/log").size();
  delegate->downloadFailed(*second, WebError{"", 0, "连接已断开"});
  ASSERT_EQ(to("/api/native/log").size(), logs + 1);
  EXPECT_TRUE(d->dests.empty());
}

}  // namespace
}  // namespace orv::test
