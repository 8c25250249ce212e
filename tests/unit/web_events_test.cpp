#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "shops/catalog.h"
#include "shops/failure_page.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* fxgPage = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
constexpr const char* tbPage = "https://myseller.taobao.com/home.htm";
constexpr const char* qcPage = "https://qianchuan.jinritemai.com/promotion";
constexpr const char* feigePage = "https://im.jinritemai.com/pc_seller_v2/main/workspace";
constexpr const char* ownStore = "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5001";

using Files = std::optional<std::vector<std::string>>;

NavigationAction actionTo(const std::string& url) {
  NavigationAction a;
  a.url = url;
  a.type = NavigationType::LinkActivated;
  a.mainFrame = true;
  return a;
}

WindowFeatures sized() {
  WindowFeatures f;
  f.width = 480;
  f.height = 640;
  f.fromScript = true;
  return f;
}

class FakeDownload : public Download {
public:
  std::uintptr_t id() const override { return reinterpret_cast<std::uintptr_t>(this); }
  std::string url() const override { return "https://fxg.jinritemai.com/export?id=1"; }
  std::string destination() const override { return {}; }
  void setDelegate(std::weak_ptr<DownloadDelegate> d) override { delegate = std::move(d); }
  void cancel() override {}
  std::weak_ptr<DownloadDelegate> delegate;
};

class WebEvents : public ::testing::Test, public ShopFixture {
protected:
  WebEvents() {
    monitor();
    scheduler.runDue();  // the cookie watch starts
  }
  std::shared_ptr<FakeWebView> tab(const std::string& key, const std::string& url) {
    monitor().web(key);
    auto view = fake(key);
    view->currentUrl = url;
    view->loading = false;
    return view;
  }
  std::shared_ptr<FakeWebView> probe() {
    monitor().ensureProbe();
    return std::static_pointer_cast<FakeWebView>(monitor().engine.run.probe);
  }
  std::size_t linesStarting(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : logLines()) n += line.starts_with(prefix);
    return n;
  }
};

// ---- New windows ----

TEST(WebEventsNewWindow, WhereARequestWithoutASizeGoes) {
  struct Case {
    const char* name;
    const char* opener;  // tab key; its page is fxgPage or tbPage
    std::string url;
    const char* loadedIn;  // the tab that loads the address, "" for none
    const char* focus;     // the focus report's key, "" for none
    const char* line;      // the log line, "" for none
  };
  const Case cases[] = {
      {"same site in place", "fxg", "https://fxg.jinritemai.com/ffa/morder/order/list", "fxg", "", ""},
      {"Qianchuan from Doudian stays in the tab", "fxg", qcPage, "fxg", "qianchuan",
       "导航守卫：你在抖店界面（fxg）里点了千川，就在这个界面里打开（不另开界面）"},
      {"Compass from Doudian stays in the tab", "fxg", "https://compass.jinritemai.com/shop", "fxg", "compass",
       "导航守卫：你在抖店界面（fxg）里点了罗盘，就在这个界面里打开（不另开界面）"},
      {"Qianchuan from Taobao opens its own tab", "tb", qcPage, "qianchuan", "", ""},
      {"another platform opens its tab", "fxg", "https://mms.pinduoduo.com/orders", "pdd", "", ""},
      {"no address", "fxg", "", "", "", ""},
      // Addresses that are no web page never reach a logged-in tab, not even "the same site".
      {"about:blank", "fxg", "about:blank", "", "", ""},
      {"javascript", "fxg", "javascript:alert(document.cookie)", "", "", ""},
      {"file", "fxg", "file:///etc/passwd", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShopFixture f;
    auto& m = f.monitor();
    f.scheduler.runDue();
    m.web("fxg");
    m.web("tb");
    f.fake("fxg")->currentUrl = fxgPage;
    f.fake("tb")->currentUrl = tbPage;
    const double now = f.scheduler.now();

    auto made = f.fake(c.opener)->requestWindow(actionTo(c.url), WindowFeatures{});
    f.scheduler.runDue();
    EXPECT_FALSE(made) << "the engine never gets a view of its own";

    for (const auto& [key, view] : m.webState.webs) {
      const auto& loads = std::static_pointer_cast<FakeWebView>(view)->loads;
      if (key == c.loadedIn) EXPECT_EQ(loads, std::vector<std::string>{c.url}) << key;
      else EXPECT_TRUE(loads.empty()) << key;
    }
    if (*c.loadedIn) {
      EXPECT_TRUE(m.webState.webs.count(c.loadedIn));
    }
    if (*c.focus) {
      ASSERT_EQ(f.to("/api/native/focus").size(), 1u);
      EXPECT_EQ(f.to("/api/native/focus")[0]->request.url,
                std::string("http://127.0.0.1:9/api/native/focus?key=") + c.focus);
      EXPECT_EQ(m.userQcUntil, (std::map<std::string, double>{{c.opener, now + 1800}}));
    } else {
      EXPECT_TRUE(f.to("/api/native/focus").empty());
      EXPECT_TRUE(m.userQcUntil.empty());
    }
    const auto lines = f.logLinesBesidesCookieWatch();
    if (*c.line) EXPECT_EQ(lines, std::vector<std::string>{c.line});
    else EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
  }
}

TEST_F(WebEvents, SizedRequestsOpenPopupsWithinABound) {
  auto& m = monitor();
  auto fxg = tab("fxg", fxgPage);
  struct Opened {
    std::string url;
    WebView* opener;
    std::function<void(const std::string&)> log;
  };
  std::vector<Opened> opened;
  m.shop.openPopup = [&](const WebViewConfig& config, const NavigationAction& action, const WindowFeatures& features,
                         WebView& opener, std::function<void(const std::string&)> log) -> std::shared_ptr<WebView> {
    EXPECT_EQ(features.width, 480);
    EXPECT_EQ(config.relatedTo.lock().get(), &opener);
    opened.push_back({action.url, &opener, std::move(log)});
    return engine->createView(config, {});
  };

  auto popup = fxg->requestWindow(actionTo("https://fxg.jinritemai.com/login/qr"), sized());
  ASSERT_TRUE(popup) << "the popup's own view goes back to the engine";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].opener, fxg.get());
  EXPECT_TRUE(fxg->loads.empty());
  opened[0].log("弹出窗口：打开了 登录");
  scheduler.runDue();
  EXPECT_EQ(logLinesBesidesCookieWatch(), std::vector<std::string>{"弹出窗口：打开了 登录"});

  // A page opening popups in a loop: ten in a minute, then nothing, with one line.
  for (int i = 0; i < 200; ++i) fxg->requestWindow(actionTo("https://fxg.jinritemai.com/p"), sized());
  scheduler.runDue();
  EXPECT_EQ(opened.size(), 10u);
  EXPECT_EQ(linesStarting("弹出窗口：界面 fxg "), 1u);
  // Another tab has its own allowance; the flooding tab gets a new one a minute later.
  tab("tb", tbPage)->requestWindow(actionTo("https://login.taobao.com/"), sized());
  EXPECT_EQ(opened.size(), 11u);
  scheduler.advance(60);
  EXPECT_TRUE(fxg->requestWindow(actionTo("https://fxg.jinritemai.com/p"), sized()));
  EXPECT_EQ(opened.size(), 12u);

  // Only shop tabs open popups, and only through the popup windows.
  EXPECT_FALSE(probe()->requestWindow(actionTo("https://fxg.jinritemai.com/p"), sized()));
  EXPECT_FALSE(probe()->requestWindow(actionTo(fxgPage), WindowFeatures{}));
  EXPECT_TRUE(probe()->loads.empty());
  EXPECT_EQ(opened.size(), 12u);
  m.shop.openPopup = nullptr;
  EXPECT_FALSE(fxg->requestWindow(actionTo("https://fxg.jinritemai.com/p"), sized()));
  EXPECT_TRUE(fxg->loads.empty()) << "a popup request is never loaded in place";
}

// ---- After a load ----

TEST_F(WebEvents, WhatALoadSetsGoing) {
  auto& m = monitor();
  m.tabs.extras.push_back({"x1700000000001", "自己的", "https://shop.example.com/", true, ownStore});
  m.tabs.extras.push_back({"x1700000000002", "共用的", "https://shop.example.com/", false, ""});
  m.tabs.extras.push_back({"x1700000000003", "飞鸽共用", feigePage, false, ""});
  const std::string check = scriptCall(pageScript("login_check.js"), Json::array());
  struct Case {
    const char* key;
    const char* url;
    bool doudianReport;  // the Doudian back office's "logged in" report, at once
    int pageChecks;      // login checks of the page, after 3 s
    bool feige;
  };
  const Case cases[] = {
      {"fxg", fxgPage, true, 0, false},  // the service judges Doudian's pages itself
      {"tb", tbPage, false, 1, false},
      {"x1700000000001", "https://shop.example.com/home", false, 1, false},
      {"x1700000000002", "https://shop.example.com/home", false, 0, false},
      {"im", feigePage, false, 0, true},
      {"x1700000000003", feigePage, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto view = tab(c.key, "");
    const auto reports = to("/api/native/monitor/login").size();
    const auto offline = to("/api/native/js/offline").size();
    scheduler.advance(1);
    view->finishLoad(c.url);
    EXPECT_EQ(m.memory.loadedAt[c.key], scheduler.now());
    EXPECT_EQ(to("/api/native/monitor/login").size(), reports + c.doudianReport);
    EXPECT_EQ(to("/api/native/js/offline").size(), offline + c.feige);
    auto checks = [&] {
      int n = 0;
      for (const auto& e : view->evaluations) n += e.script == check;
      return n;
    };
    scheduler.advance(2.9);
    EXPECT_EQ(checks(), 0);
    scheduler.advance(0.2);
    EXPECT_EQ(checks(), c.pageChecks);
    scheduler.advance(10);
  }

  // The probe's loads are the page runner's business: no login checks, no Feige.
  auto p = probe();
  const auto offline = to("/api/native/js/offline").size();
  p->finishLoad(feigePage);
  scheduler.advance(10);
  EXPECT_TRUE(p->evaluations.empty());
  EXPECT_EQ(to("/api/native/js/offline").size(), offline);
  EXPECT_FALSE(m.memory.loadedAt.count(""));
}

TEST_F(WebEvents, OnlyTheShownTabsLoadRedrawsTheBars) {
  auto& m = monitor();
  auto tb = tab("tb", "");
  auto pdd = tab("pdd", "");
  m.webState.currentKey = "tb";
  const int draws = win.draws;
  pdd->finishLoad("https://mms.pinduoduo.com/");
  EXPECT_EQ(win.draws, draws);
  tb->finishLoad(tbPage);
  EXPECT_EQ(win.draws, draws + 1);
}

TEST_F(WebEvents, APageThatDoesNotOpenShowsTheFailurePageInItsTab) {
  auto& m = monitor();
  m.openTab("tb");
  auto view = fake("tb");
  ASSERT_TRUE(view);
  m.ui.siteStates["tb"] = "ok";
  view->finishLoad(tbPage);
  const std::string check = scriptCall(pageScript("login_check.js"), Json::array());
  auto checks = [&] {
    int n = 0;
    for (const auto& e : view->evaluations) n += e.script == check;
    return n;
  };
  ASSERT_EQ(win.stateLine, "这个界面已登录，会一直保持");

  // Loads stopped on purpose (a newer load, a download, a policy answer) show nothing.
  WebError cancelled;
  cancelled.cancelled = true;
  cancelled.url = tbPage;
  view->failLoad(cancelled);
  EXPECT_TRUE(view->failurePages.empty());

  WebError refused;
  refused.problem = LoadProblem::Refused;
  refused.message = "Could not connect: Connection refused";
  refused.url = "https://myseller.taobao.com/next.htm";
  scheduler.advance(1);
  view->failLoad(refused);
  ASSERT_EQ(view->failurePages.size(), 1u);
  EXPECT_NE(view->failurePages[0].find("https://myseller.taobao.com/next.htm"), std::string::npos);
  EXPECT_NE(view->failurePages[0].find(loadProblemText(refused)), std::string::npos);
  ASSERT_TRUE(view->failure);
  EXPECT_EQ(view->failure->url, refused.url);
  EXPECT_EQ(win.stateLine, "页面没有打开：" + loadProblemText(refused)) << "no login claimed";
  scheduler.advance(5);
  EXPECT_EQ(checks(), 0) << "the login check due after the earlier page finds no page";

  // The reload button loads the address that did not open, not the tab's home page.
  m.reloadCurrent();
  EXPECT_EQ(view->loads.back(), refused.url);
  view->finishLoad(refused.url);
  EXPECT_FALSE(view->failure);
  EXPECT_EQ(win.stateLine, "这个界面已登录，会一直保持");

  // A tab that is not shown gets its page all the same, without repainting the state line.
  auto other = tab("pdd", "https://mms.pinduoduo.com/");
  const int draws = win.draws;
  other->failLoad(refused);
  EXPECT_EQ(other->failurePages.size(), 1u);
  EXPECT_EQ(win.draws, draws);
}

// ---- Dialogs ----

TEST_F(WebEvents, DialogsWaitOnTheWindowOrAnswerAtOnce) {
  auto& m = monitor();
  auto tb = tab("tb", tbPage);
  int alerted = 0;
  std::vector<bool> confirmed;
  tb->delegate()->runAlert(*tb, "保存成功", [&] { ++alerted; });
  tb->delegate()->runConfirm(*tb, "确定删除？", [&](bool yes) { confirmed.push_back(yes); });
  tb->delegate()->runConfirm(*tb, "再删一个？", [&](bool yes) { confirmed.push_back(yes); });
  ASSERT_EQ(win.pageAlerts.size(), 1u);
  ASSERT_EQ(win.pageConfirms.size(), 2u);
  EXPECT_EQ(win.pageAlerts[0].first, "保存成功");
  EXPECT_EQ(win.pageConfirms[0].first, "确定删除？");
  EXPECT_EQ(alerted, 0) << "the page waits for the user";
  EXPECT_TRUE(confirmed.empty());
  win.pageAlerts[0].second();
  win.pageConfirms[0].second(true);
  win.pageConfirms[1].second(false);
  EXPECT_EQ(alerted, 1);
  EXPECT_EQ(confirmed, (std::vector<bool>{true, false}));

  // Not a shop tab, or no window: answered at once, as dismissed.
  auto p = probe();
  p->delegate()->runAlert(*p, "x", [&] { ++alerted; });
  p->delegate()->runConfirm(*p, "x", [&](bool yes) { confirmed.push_back(yes); });
  m.ui.backendWindow.reset();
  tb->delegate()->runAlert(*tb, "x", [&] { ++alerted; });
  tb->delegate()->runConfirm(*tb, "x", [&](bool yes) { confirmed.push_back(yes); });
  EXPECT_EQ(alerted, 3);
  EXPECT_EQ(confirmed, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(win.pageAlerts.size(), 1u);
}

// ---- File uploads ----

class Uploads : public WebEvents {
protected:
  Uploads() {
    fs::create_directories(dir.path() / "prepared");
    for (const char* name : {"a.png", "b.png", "c.png"}) dir.write(std::string("prepared/") + name, "png");
    fs::create_directories(dir.path() / "prepared" / "folder.png");
    ::mkfifo((dir.path() / "prepared" / "fifo.png").c_str(), 0600);
  }
  std::string prepared(const std::string& name) { return (dir.path() / "prepared" / name).string(); }

  // Opens a chooser in `view`; the answer lands in `answers`.
  void open(const std::shared_ptr<FakeWebView>& view, bool multiple) {
    view->delegate()->runOpenPanel(*view, multiple, [this](Files files) { answers.push_back(std::move(files)); });
  }
  std::vector<Files> answers;
};

TEST_F(Uploads, PreparedFilesAnswerThePageWithoutADialog) {
  auto tb = tab("tb", tbPage);
  const Json three = {{"files", {prepared("a.png"), prepared("b.png"), prepared("c.png")}}};
  struct Case {
    const char* name;
    Json reply;
    bool multiple;
    std::vector<std::string> given;
    const char* count;
  };
  const Case cases[] = {
      {"one allowed: the first only, all counted", three, false, {prepared("a.png")}, "3"},
      {"several allowed: all, in order", three, true, {prepared("a.png"), prepared("b.png"), prepared("c.png")}, "3"},
      {"what is no file of ours is left out",
       {{"files",
         {prepared("missing.png"), prepared("folder.png"), prepared("fifo.png"), "prepared/b.png", "/dev/null",
          prepared("c.png"), "", prepared("a.png")}}},
       true,
       {prepared("c.png"), prepared("a.png")},
       "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    const auto lines = logLines().size();
    open(tb, c.multiple);
    EXPECT_TRUE(answers.empty()) << "the page waits for the service";
    ASSERT_EQ(to("/api/native/upload-files").back()->request.url, "http://127.0.0.1:9/api/native/upload-files?tab=tb");
    ASSERT_TRUE(reply("/api/native/upload-files", c.reply.dump()));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Files(c.given));
    EXPECT_TRUE(win.fileChoosers.empty());
    const auto all = logLines();
    ASSERT_EQ(all.size(), lines + 1);
    EXPECT_EQ(all.back(), std::string("网页上货：界面 tb 上传框里放进 ") + c.count + " 个商品图片");
  }
}

TEST_F(Uploads, NothingUsableGivesTheOrdinaryChooser) {
  auto tb = tab("tb", tbPage);
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  const std::optional<std::string> replies[] = {
      std::nullopt,  // the service is not running
      "{}",
      R"({"files":[]})",
      "[\"" + prepared("a.png") + "\"]",
      "\"" + prepared("a.png") + "\"",
      R"({"files":")" + prepared("a.png") + "\"}",
      R"({"files":[1,{"path":"x"},null]})",
      R"({"files":[")" + prepared("a.png") + R"(",7]})",  // a list of texts has only texts
      R"({"files":[")" + prepared("folder.png") + R"(","relative.png"]})",
      deep,
      "not json",
  };
  const auto lines = logLines().size();
  for (const auto& r : replies) {
    SCOPED_TRACE(r.value_or("(no reply)").substr(0, 80));
    win.fileChoosers.clear();
    answers.clear();
    open(tb, true);
    ASSERT_TRUE(reply("/api/native/upload-files", r));
    ASSERT_EQ(win.fileChoosers.size(), 1u);
    EXPECT_TRUE(win.fileChoosers[0].first) << "multiple selection as the input allows";
    EXPECT_TRUE(answers.empty());
    win.fileChoosers[0].second(std::vector<std::string>{"/home/me/x.png"});
    EXPECT_EQ(answers, std::vector<Files>{std::vector<std::string>{"/home/me/x.png"}});
  }
  EXPECT_EQ(logLines().size(), lines);
}

TEST_F(Uploads, EveryChooserIsAnsweredOnce) {
  auto& m = monitor();
  auto tb = tab("tb", tbPage);
  // Not a shop tab: no service question, no dialog.
  auto p = probe();
  open(p, false);
  EXPECT_EQ(answers, std::vector<Files>{std::nullopt});
  EXPECT_TRUE(to("/api/native/upload-files").empty());

  // No window when the service has nothing: none at once.
  answers.clear();
  open(tb, false);
  m.ui.backendWindow.reset();
  ASSERT_TRUE(reply("/api/native/upload-files", "{}"));
  EXPECT_EQ(answers, std::vector<Files>{std::nullopt});

  // The monitor gone before the reply: the page is still answered.
  answers.clear();
  open(tb, false);
  d->monitor.reset();
  ASSERT_TRUE(reply("/api/native/upload-files", Json{{"files", {prepared("a.png")}}}.dump()));
  EXPECT_EQ(answers, std::vector<Files>{std::nullopt});
}

// ---- Downloads ----

TEST_F(WebEvents, ShopTabDownloadsAreStoredAsExports) {
  auto tb = tab("tb", tbPage);
  auto download = std::make_shared<FakeDownload>();
  tb->delegate()->didBecomeDownload(*tb, download, true);
  EXPECT_TRUE(d->exportDls.contains(download->id()));
  auto delegate = download->delegate.lock();
  ASSERT_TRUE(delegate);
  // The page's name is cleaned as the main window's downloads are.
  const auto destination = delegate->decideDestination(*download, "../../订单/报表.csv", NavigationResponse{});
  EXPECT_EQ(destination, (dir.path() / "导出" / "报表.csv").string());
  delegate->downloadFinished(*download);
  EXPECT_FALSE(d->exportDls.contains(download->id()));
  EXPECT_EQ(linesStarting("导出文件已下载：报表.csv（数据文件夹 / 导出）"), 1u);
  EXPECT_TRUE(desktop.revealed.empty());

  auto p = probe();
  auto other = std::make_shared<FakeDownload>();
  p->delegate()->didBecomeDownload(*p, other, true);
  EXPECT_FALSE(other->delegate.lock()) << "the probe never downloads";
  EXPECT_FALSE(d->exportDls.contains(other->id()));
}

}  // namespace
}  // namespace orv::test
