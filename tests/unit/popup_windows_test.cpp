#include <gtest/gtest.h>

#include "fakes/fake_web.h"
#include "fakes/virtual_scheduler.h"
#include "guards/popup_windows.h"

namespace orv::test {
namespace {

// Windows as records; a close is told on the next turn of the (virtual) main loop.
struct Screen {
  struct Window {
    std::shared_ptr<WebView> view;
    int width = 0, height = 0;
    std::string title;
    WebView* opener = nullptr;
    std::function<void()> closed;
    bool open = true;
  };
  VirtualScheduler* scheduler = nullptr;
  std::vector<std::shared_ptr<Window>> windows;
  std::optional<std::pair<int, int>> size;

  // The user presses the close button.
  void userCloses(std::size_t i) {
    windows[i]->open = false;
    scheduler->after(0, windows[i]->closed);
  }
};

class RecordingHost : public PopupHost {
public:
  RecordingHost(Screen& screen, std::shared_ptr<Screen::Window> w) : screen_(screen), w_(std::move(w)) {}
  ~RecordingHost() override { w_->view.reset(); }
  void close() override {
    if (!w_->open) return;
    w_->open = false;
    screen_.scheduler->after(0, w_->closed);
  }

private:
  Screen& screen_;
  std::shared_ptr<Screen::Window> w_;
};

class RecordingPort : public PopupPort {
public:
  explicit RecordingPort(Screen& screen) : screen_(screen) {}
  std::unique_ptr<PopupHost> open(std::shared_ptr<WebView> view, int width, int height, const std::string& title,
                                  WebView* opener, std::function<void()> closed) override {
    auto w = std::make_shared<Screen::Window>(Screen::Window{view, width, height, title, opener, closed});
    screen_.windows.push_back(w);
    return std::make_unique<RecordingHost>(screen_, w);
  }
  std::optional<std::pair<int, int>> screenSize(WebView*) override { return screen_.size; }

private:
  Screen& screen_;
};

WindowFeatures sized(std::optional<int> width, std::optional<int> height) {
  WindowFeatures f;
  f.width = width;
  f.height = height;
  f.fromScript = true;
  return f;
}

TEST(PopupRules, ASizeMakesAPopup) {
  EXPECT_FALSE(PopupWindows::isPopup(WindowFeatures{}));
  WindowFeatures placed;
  placed.x = 10;
  placed.y = 10;
  EXPECT_FALSE(PopupWindows::isPopup(placed)) << "a position alone is no size";
  EXPECT_TRUE(PopupWindows::isPopup(sized(420, std::nullopt)));
  EXPECT_TRUE(PopupWindows::isPopup(sized(std::nullopt, 0)));
}

TEST(PopupRules, WindowSizesKeepWithinLimitsAndScreen) {
  using Screen = std::optional<std::pair<int, int>>;
  struct Case {
    std::optional<int> width, height;
    Screen screen;
    int w, h;
  };
  const Case cases[] = {
      {420, 640, std::nullopt, 420, 640},
      {std::nullopt, std::nullopt, std::nullopt, 900, 680},
      {std::nullopt, 2000, std::nullopt, 900, 1000},
      {0, 0, std::nullopt, 360, 300},
      {-500, -1, std::nullopt, 360, 300},
      {100000, 100000, std::nullopt, 1400, 1000},
      {1200, 900, Screen({1024, 700}), 1024, 700},
      {300, 200, Screen({320, 240}), 320, 240},  // a tiny screen wins over the minimum
      {420, 640, Screen({0, 0}), 420, 640},      // a screen of no size is no limit
  };
  for (const auto& c : cases) {
    const auto [w, h] = PopupWindows::windowSize(sized(c.width, c.height), c.screen);
    EXPECT_EQ(w, c.w) << c.width.value_or(-99) << "x" << c.height.value_or(-99);
    EXPECT_EQ(h, c.h) << c.width.value_or(-99) << "x" << c.height.value_or(-99);
  }
}

class Popups : public ::testing::Test {
protected:
  Popups() {
    screen.scheduler = &scheduler;
    popups = std::make_shared<PopupWindows>(engine, std::make_unique<RecordingPort>(screen));
    opener = std::static_pointer_cast<FakeWebView>(engine->createView(WebViewConfig{}, std::weak_ptr<WebViewDelegate>{}));
  }
  std::shared_ptr<FakeWebView> open(const std::string& url, const WindowFeatures& f) {
    WebViewConfig config = opener->config();
    config.relatedTo = opener;
    return std::static_pointer_cast<FakeWebView>(
        popups->open(config, NavigationAction{url, NavigationType::Other, true}, f, opener.get(),
                     [this](const std::string& line) { lines.push_back(line); }));
  }

  VirtualScheduler scheduler;
  std::shared_ptr<FakeWebEngine> engine = std::make_shared<FakeWebEngine>(scheduler);
  Screen screen;
  std::shared_ptr<PopupWindows> popups;
  std::shared_ptr<FakeWebView> opener;
  std::vector<std::string> lines;
};

TEST_F(Popups, OpenMakesASizedTitledWindowOnTheGivenConfigurationAndReportsIt) {
  auto view = open("https://sso.douyin.com/login?x=1", sized(420, 640));
  ASSERT_TRUE(view);
  ASSERT_EQ(screen.windows.size(), 1u);
  const auto& w = *screen.windows[0];
  EXPECT_EQ(w.view, view);
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(420, 640));
  EXPECT_EQ(w.title, "弹出窗口 · sso.douyin.com");
  EXPECT_EQ(w.opener, opener.get());
  EXPECT_EQ(view->store(), opener->store());
  EXPECT_EQ(&view->content(), &opener->content()) << "the opener's scripts and handlers";
  EXPECT_EQ(view->config().relatedTo.lock(), opener);
  EXPECT_EQ(view->delegate(), popups);
  EXPECT_EQ(lines, std::vector<std::string>{"弹出窗口：sso.douyin.com 要开一个 420×640 的小窗口——已另开独立窗口"
                                            "（右上角 × 可关），不再挤进原界面"});
  EXPECT_EQ(popups->wins.size(), 1u);
  EXPECT_EQ(popups->webs.count(view.get()), 1u);

  // No address, or one without a host: the window still comes, under a general name.
  for (const char* url : {"", "about:blank", "not an address"}) {
    open(url, sized(std::nullopt, 2000));
    EXPECT_EQ(screen.windows.back()->title, "弹出窗口 · 平台页面") << url;
    EXPECT_EQ(lines.back(), "弹出窗口：平台页面 要开一个 900×1000 的小窗口——已另开独立窗口（右上角 × 可关），不再挤进原界面");
  }
}

TEST_F(Popups, ThePageOrTheUserClosingForgetsTheWindow) {
  auto byPage = open("https://a.example/", sized(400, 400));
  auto byUser = open("https://b.example/", sized(400, 400));
  std::weak_ptr<FakeWebView> pageView = byPage, userView = byUser;
  byPage.reset();
  byUser.reset();
  ASSERT_FALSE(pageView.expired()) << "the window keeps its view";

  pageView.lock()->closeByPage();
  EXPECT_FALSE(screen.windows[0]->open);
  EXPECT_EQ(popups->wins.size(), 2u) << "forgotten once the window has closed";
  scheduler.runDue();
  EXPECT_EQ(popups->wins.size(), 1u);
  EXPECT_EQ(popups->webs.count(pageView.lock().get()), 0u);

  screen.userCloses(1);
  auto user = userView.lock();
  scheduler.runDue();
  EXPECT_TRUE(popups->wins.empty());
  EXPECT_TRUE(popups->webs.empty());
  EXPECT_EQ(user->stops, 1) << "loading stops with the window";
  user.reset();
  EXPECT_TRUE(pageView.expired());
  EXPECT_TRUE(userView.expired());

  // A late second close, and a close of a view that is no popup, change nothing.
  opener->closeByPage();
  scheduler.runDue();
  EXPECT_TRUE(popups->wins.empty());
}

TEST_F(Popups, NewWindowsFromAPopupStackOrStayInIt) {
  auto first = open("https://a.example/", sized(500, 500));
  auto second = first->requestWindow(NavigationAction{"https://b.example/qr", NavigationType::Other},
                                     sized(300, std::nullopt));
  ASSERT_TRUE(second);
  ASSERT_EQ(screen.windows.size(), 2u);
  EXPECT_EQ(screen.windows[1]->opener, first.get()) << "over the first popup";
  EXPECT_EQ(screen.windows[1]->width, 360);
  EXPECT_EQ(lines.size(), 1u) << "popups of popups are not reported";

  struct Case {
    const char* url;
    std::vector<std::string> loads;
  };
  const Case plain[] = {
      {"https://c.example/next", {"https://c.example/next"}},
      {"", {}},
      {"javascript:alert(1)", {}},
      {"weixin://x", {}},
  };
  for (const auto& c : plain) {
    first->loads.clear();
    EXPECT_FALSE(first->requestWindow(NavigationAction{c.url, NavigationType::LinkActivated}, WindowFeatures{}));
    EXPECT_EQ(first->loads, c.loads) << c.url;
  }
  EXPECT_EQ(screen.windows.size(), 2u);
}

}  // namespace
}  // namespace orv::test
