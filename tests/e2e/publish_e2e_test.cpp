// The content-publishing back office in the real program: its window opens from the dock menu
// and from the service page with the service's accounts, an account added in its dialog opens on
// its login page, the logins of the accounts are reported, the service publishes through an
// account step by step, and two accounts of one platform keep their own logins across a restart.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <thread>

#include "../fakes/fake_desktop_bus.h"
#include "harness.h"

#include <X11/extensions/XTest.h>
#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;
using test::FakeDesktopServices;
using test::spinUntil;
using Clock = std::chrono::steady_clock;

constexpr const char* kWindowTitle = "智能Orvane · 内容发布后台";
constexpr const char* kHome = "https://creator.douyin.com/demo/pub/home.html";
constexpr const char* kLogin = "https://creator.douyin.com/demo/pub/login.html";
constexpr const char* kQuicklist = "/com/canonical/unity/launcherentry/orvane/quicklist";
constexpr const char* kStoreA = "3f2a7c1e-9b1d-4e5f-8a2b-6c7d8e9f0a11";
constexpr const char* kStoreB = "3f2a7c1e-9b1d-4e5f-8a2b-6c7d8e9f0a22";

Json douyin() { return Json::array({Json{{"name", "抖音"}, {"code", "douyin"}}}); }

Json account(const std::string& key, const std::string& name, const std::string& store) {
  return {{"key", key},     {"platform", "douyin"}, {"platform_name", "抖音"}, {"name", name},
          {"state", "need"}, {"url", kHome},         {"store", store}};
}

Match post(const std::string& path) {
  return [path](const Received& r) { return r.method == "POST" && r.path == path; };
}

Match get(const std::string& prefix) {
  return [prefix](const Received& r) { return r.method == "GET" && r.path.starts_with(prefix); };
}

Match siteLogin(const std::string& key, const std::string& state) {
  return [key, state](const Received& r) {
    if (!post("/api/native/sitelogin")(r)) return false;
    auto body = parseObject(r.body);
    return body && text(*body, "key") == key && text(*body, "state") == state;
  };
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + "\n";
  return out;
}

// A step the service sends to log an account in on the demo login page as `user`.
Json loginStep(const std::string& key, const std::string& user) {
  const std::string js = "document.getElementById('user').value = " + Json(user).dump() +
                         "; document.getElementById('password').value = 'demo';"
                         " document.getElementById('login-form').submit(); 'submitted'";
  return {{"json", {{"tab", key}, {"open", kLogin}, {"delay", 1}, {"js", js}}}};
}

// A step that reads what the account's home page shows.
Json readHomeStep(const std::string& key) {
  return {{"json", {{"tab", key}, {"open", kHome}, {"delay", 2}, {"js", "document.body.innerText"}}}};
}

// Publish steps answered from a fixed list (then done), in place of the stand-in's own publishing.
Json scriptedSteps(std::vector<Json> steps) {
  steps.push_back({{"json", {{"done", true}}}});
  return {{"replies", {{"api/native/publish/step", {{"sequence", std::move(steps)}}}}}};
}

// The step reports the shell posted after request number `from`, in order.
std::vector<Json> reportsSince(const Harness& h, std::size_t from) {
  std::vector<Json> out;
  const auto all = h.received();
  for (std::size_t i = from; i < all.size(); ++i)
    if (post("/api/native/publish/step")(all[i]))
      if (auto body = parseObject(all[i].body); body && !body->contains("idle")) out.push_back(*body);
  return out;
}

std::vector<Json> waitForReports(const Harness& h, std::size_t from, std::size_t count, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto got = reportsSince(h, from);
  while (got.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    got = reportsSince(h, from);
  }
  return got;
}

// The stand-in's publishing state once `done` says so; the last state after `timeout`.
Json waitForPublish(const Harness& h, const std::function<bool(const Json&)>& done, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Json state = standInControl(h, "publish");
  while (!done(state) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    state = standInControl(h, "publish");
  }
  return state;
}

// ---- The user at the mouse and keyboard (XTest under the run's Xvfb) ----

class Screen {
public:
  explicit Screen(const std::string& display) : d_(XOpenDisplay(display.c_str())) { ignoreGoneWindows(); }
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  Display* display() const { return d_; }

  // Clicks the first button of the first bar, found on the row below the window's purple
  // header strip: the add button while the window has no accounts. Empty when clicked, else
  // why not.
  std::string clickBelowHeader(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d_, w, &wa) || wa.map_state != IsViewable) return "the window is not shown";
    XImage* image = XGetImage(d_, w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                              AllPlanes, ZPixmap);
    if (!image) return "no image of the window";
    auto rgb = [&](int x, int y) {
      const unsigned long p = XGetPixel(image, x, y);
      return std::array<int, 3>{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                                static_cast<int>(p & 255)};
    };
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
      return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 24;
    };
    const std::array<int, 3> purple{124, 58, 237};
    // The strip spans the window: find it in the middle column, below any frame of the window.
    const int cx = wa.width / 2;
    int top = -1, bottom = -1, left = -1, button = -1;
    for (int y = 0; y < wa.height && bottom < 0; ++y) {
      if (near(rgb(cx, y), purple) && top < 0) top = y;
      if (top >= 0 && !near(rgb(cx, y), purple)) bottom = y;
    }
    if (top >= 0)
      for (int x = 0; x < wa.width && left < 0; ++x)
        if (near(rgb(x, top + 2), purple)) left = x;
    // The first button's frame is the first thing on the row that is not the window's background.
    const int row = bottom + 8 + 14;
    if (bottom >= 0 && left >= 0 && row < wa.height) {
      const auto background = rgb(left + 2, row);
      for (int x = left + 2; x < wa.width && button < 0; ++x)
        if (!near(rgb(x, row), background)) button = x;
    }
    XDestroyImage(image);
    if (top < 0 || bottom < 0 || left < 0) return "no header strip in the window";
    if (button < 0) return "no button below the header strip";
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), button + 20, row, &x, &y, &child);
    click(x, y);
    return "";
  }

  // The shown top-level windows.
  std::vector<Window> shown() {
    Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (!XQueryTree(d_, root, &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(d_, children[i], &wa) && wa.map_state == IsViewable && wa.width > 100 &&
          wa.height > 50)
        out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
  }

  // Return in the window `w`, with the pointer over it.
  void pressReturnIn(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d_, w, &wa)) return;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), wa.width / 2, 10, &x, &y, &child);
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XSetInputFocus(d_, w, RevertToPointerRoot, CurrentTime);
    const KeyCode key = XKeysymToKeycode(d_, XStringToKeysym("Return"));
    XTestFakeKeyEvent(d_, key, True, CurrentTime);
    XTestFakeKeyEvent(d_, key, False, CurrentTime);
    XSync(d_, False);
  }

private:
  void click(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
  }

  Display* d_;
};

bool waitUntil(const std::function<bool()>& done, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

TEST(PublishE2E, FromTheDockMenuAnAddedAccountLogsInAndPublishesStepByStep) {
  Harness h;
  ServiceOptions o;
  o.scenario["pubtabs"] = {{"can_login", true}, {"why", ""}, {"platforms", douyin()}, {"accounts", Json::array()}};
  const std::string base = h.startService(o);
  FakeDesktopServices desktop(h.sessionBus().c_str(), true, false);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  // "内容发布后台" in the dock menu opens the window.
  ASSERT_TRUE(spinUntil([&] { return !desktop.itemSender.empty(); }, 40)) << "no status item\n" << h.shellLog();
  std::vector<FakeDesktopServices::Row> rows;
  ASSERT_TRUE(spinUntil([&] {
    rows = desktop.layout(desktop.itemSender, kQuicklist);
    return !rows.empty();
  }, 20)) << "no dock menu";
  auto item = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.label == "内容发布后台"; });
  ASSERT_NE(item, rows.end());
  desktop.click(desktop.itemSender, kQuicklist, item->id);
  ASSERT_TRUE(h.waitForWindowName(kWindowTitle, seconds(30))) << "no publishing window\n" << h.shellLog();
  ASSERT_TRUE(h.waitFor(get("/api/native/pubtabs"), seconds(10)));

  // "＋ 接入内容账号", then the dialog's default button: the service adds the account, and its
  // own web view opens on the platform's login page.
  Screen screen(h.display());
  ASSERT_TRUE(screen.display());
  std::string why;
  const auto before = screen.shown();
  ASSERT_TRUE(waitUntil([&] {
    Window w = windowNamed(screen.display(), kWindowTitle);
    why = w ? screen.clickBelowHeader(w) : "no window";
    return why.empty();
  }, seconds(20))) << why;
  Window dialog = 0;
  ASSERT_TRUE(waitUntil([&] {
    for (Window w : screen.shown())
      if (std::find(before.begin(), before.end(), w) == before.end()) dialog = w;
    return dialog != 0;
  }, seconds(20))) << "no dialog\n" << requestList(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screen.pressReturnIn(dialog);
  auto added = h.waitFor(post("/api/native/pubaccount"), seconds(20));
  ASSERT_TRUE(added) << "no account added\n" << requestList(h);
  EXPECT_EQ(parseJson(added->body), (Json{{"platform", "douyin"}, {"remark", ""}}));
  EXPECT_TRUE(h.waitFor(get(kLogin), seconds(60))) << "the new account's page did not land on its login\n"
                                                   << requestList(h);
  EXPECT_TRUE(h.waitForWindowName(std::string(kWindowTitle) + " — 抖音 · pub-1", seconds(20)));
  ASSERT_TRUE(h.waitFor(siteLogin("pub-1", "need"), seconds(60))) << requestList(h) << h.shellLog();

  // The service logs the account in through a step; the back office's home is reported logged in.
  std::size_t mark = h.received().size();
  ASSERT_EQ(h.setScenario(scriptedSteps({loginStep("pub-1", "alice")})), "");
  ASSERT_TRUE(h.waitFor(siteLogin("pub-1", "ok"), seconds(60))) << requestList(h) << h.shellLog();
  auto reports = waitForReports(h, mark, 1, seconds(10));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["result"], "submitted");
  EXPECT_EQ(standInControl(h, "pubtabs")["reply"]["accounts"][0]["state"], "ok");

  // A three-step publish: open the editor and fill it, press publish, read the result.
  ASSERT_EQ(h.setScenario(Json::object()), "");
  ASSERT_FALSE(standInControl(h, "publish", Json{{"tab", "pub-1"}, {"title", "夏季新品 \"T\" 上架"}, {"body", "正文"}})
                   .empty());
  const Json state = waitForPublish(h, [](const Json& s) { return !array(s, "finished").value_or(Json::array()).empty(); },
                                    seconds(60));
  ASSERT_EQ(state["finished"].size(), 1u) << state.dump() << "\n" << requestList(h);
  EXPECT_EQ(state["finished"][0]["outcome"], "published") << state.dump();
  const auto steps = state["reports"];
  ASSERT_EQ(steps.size(), 3u) << state.dump();
  auto result = [&](int i) { return parseObject(steps[i].value("result", "")).value_or(Json::object()); };
  EXPECT_EQ(result(0)["title"], "夏季新品 \"T\" 上架");
  EXPECT_EQ(result(1)["previous"], steps[0]["result"]) << "step 2 did not carry the first result";
  EXPECT_EQ(result(2)["result_title"], "夏季新品 \"T\" 上架");
  EXPECT_EQ(result(2)["previous"], steps[1]["result"]) << "step 3 did not carry the second result";
  EXPECT_TRUE(steps[2].value("url", "").starts_with("https://creator.douyin.com/demo/pub/result.html"))
      << steps[2].dump();

  // Scripts that throw or answer what no report can carry as JSON are reported, and the runner goes on.
  for (const char* faulty : {"throw", "deep", "big"})
    ASSERT_FALSE(standInControl(h, "publish", Json{{"faulty", faulty}, {"tab", "pub-1"}}).empty());
  ASSERT_FALSE(standInControl(h, "publish", Json{{"tab", "pub-1"}, {"title", "之后"}, {"body", "x"}}).empty());
  const Json after = waitForPublish(h, [](const Json& s) { return s.value("finished", Json::array()).size() >= 5; },
                                    seconds(120));
  ASSERT_EQ(after["finished"].size(), 5u) << after.dump().substr(0, 4000);
  const auto all = after["reports"];
  ASSERT_GE(all.size(), 6u);
  EXPECT_TRUE(all[3].contains("error")) << all[3].dump();  // thrown
  EXPECT_TRUE(all[4].contains("error")) << all[4].dump().substr(0, 2000);  // a million deep
  EXPECT_EQ(all[5].value("result_bytes", 0), 50 * 1024 * 1024) << all[5].dump().substr(0, 2000);
  EXPECT_EQ(after["finished"][4]["outcome"], "published") << after.dump().substr(0, 4000);
}

TEST(PublishE2E, FromTheServicePageTwoAccountsKeepTheirOwnLoginsAcrossARestart) {
  Harness h;
  ServiceOptions o;
  o.scenario["pubtabs"] = {{"can_login", true},
                           {"platforms", douyin()},
                           {"accounts", Json::array({account("pub-1", "工厂号", kStoreA), account("pub-2", "门店号", kStoreB)})}};
  o.scenario["replies"]["/"] = servicePage({Json{{"action", "openPubAccount"}, {"key", "pub-2"}}});
  const std::string base = h.startService(o);
  const pid_t first = h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  ASSERT_TRUE(h.waitForWindowName(std::string(kWindowTitle) + " — 抖音 · 门店号", seconds(60)))
      << "the service page's account is not shown\n" << h.shellLog();
  ASSERT_TRUE(h.waitFor(siteLogin("pub-2", "need"), seconds(60))) << requestList(h);

  // The service logs the two in as two people.
  std::size_t mark = h.received().size();
  ASSERT_EQ(h.setScenario(scriptedSteps({loginStep("pub-1", "alice"), loginStep("pub-2", "bob")})), "");
  ASSERT_TRUE(h.waitFor(siteLogin("pub-1", "ok"), seconds(60))) << requestList(h);
  ASSERT_TRUE(h.waitFor(siteLogin("pub-2", "ok"), seconds(60))) << requestList(h);
  ASSERT_EQ(waitForReports(h, mark, 2, seconds(20)).size(), 2u);

  ASSERT_EQ(h.stop(first, seconds(20)) & 0x7f, 0) << "the shell did not end on its own";
  Json again;
  again["replies"]["/"] = servicePage({Json{{"action", "openPubAccount"}, {"key", "pub-1"}}});
  ASSERT_EQ(h.setScenario(again), "");
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});
  ASSERT_TRUE(h.waitForWindowName(std::string(kWindowTitle) + " — 抖音 · 工厂号", seconds(60))) << h.shellLog();

  // Each account's page shows its own person.
  mark = h.received().size();
  ASSERT_EQ(h.setScenario(scriptedSteps({readHomeStep("pub-1"), readHomeStep("pub-2")})), "");
  const auto reports = waitForReports(h, mark, 2, seconds(90));
  std::string bodies;
  for (const auto& r : h.receivedMatching(post("/api/native/publish/step"))) bodies += r.body.substr(0, 300) + "\n";
  ASSERT_EQ(reports.size(), 2u) << bodies << h.shellLog();
  EXPECT_EQ(reports[0]["tab"], "pub-1");
  EXPECT_NE(reports[0].value("result", "").find("alice"), std::string::npos) << reports[0].dump();
  EXPECT_EQ(reports[0].value("result", "").find("bob"), std::string::npos);
  EXPECT_EQ(reports[1]["tab"], "pub-2");
  EXPECT_NE(reports[1].value("result", "").find("bob"), std::string::npos) << reports[1].dump();
  EXPECT_EQ(reports[1].value("result", "").find("alice"), std::string::npos);
}

}  // namespace
}  // namespace orv::e2e
