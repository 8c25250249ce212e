#include "app/app_delegate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/menus.h"
#include "engine/shop_monitor.h"
#include "publish/publish_backend.h"
#include "tools/tool_backend.h"
#include "unit/app_fakes.h"

namespace orv::test {
namespace {

class AppDelegateTest : public ::testing::Test, public DelegateFixture {};

TEST_F(AppDelegateTest, StartsUpInOrderAndShowsTheSplash) {
  auto d = launch({"http://127.0.0.1:9/", dir.str(), "1.0"});
  EXPECT_EQ(desktop.reason, "Orvane开着：定时读取店铺数据（只拦自动睡眠，屏幕照常关）");
  EXPECT_TRUE(d->awakeAct);
  ASSERT_TRUE(d->monitor);
  EXPECT_EQ(window.presented, 1);
  EXPECT_EQ(window.splashes, (std::vector<std::pair<std::string, bool>>{{"正在启动…", false}}));
  ASSERT_EQ(to("/api/about").size(), 1u) << "the wait starts at once";
  EXPECT_EQ(to("/api/about")[0]->request.url, "http://127.0.0.1:9/api/about");

  http.answer(0, 200, R"({"version":"1.0"})");
  EXPECT_EQ(window.loads, std::vector<std::string>{"http://127.0.0.1:9/"});

  ASSERT_TRUE(desktop.powerOff);
  EXPECT_FALSE(d->reallyQuit);
  desktop.powerOff();
  EXPECT_TRUE(d->reallyQuit);
}

TEST_F(AppDelegateTest, TheServiceWritingItsPortFileLoadsTheUIWithoutWaitingForThePoll) {
  auto d = launch({"http://127.0.0.1:9/", dir.str()});
  http.fail(0);
  dir.write(".port", "9300");
  fileWatcher.change((dir.path() / ".port").string());
  ASSERT_EQ(to("/api/about").size(), 2u);
  http.answer(1, 200, "{}");
  EXPECT_EQ(window.loads, std::vector<std::string>{"http://127.0.0.1:9300/"});
}

TEST_F(AppDelegateTest, TheLateServiceAdviceNamesTheKeyThatQuits) {
  auto d = launch({"http://127.0.0.1:9/", dir.str()});
  for (int i = 0; i < 60 && window.splashes.back().second == false; ++i) {
    http.answerAll(0, std::nullopt);
    scheduler.advance(1);
  }
  EXPECT_EQ(window.splashes.back(),
            (std::pair<std::string, bool>{"后台没有按时启动。点「重试」，还不行就退出（Ctrl+Alt+Q）再打开。", true}));
  // That key is the full quit's; plain Ctrl+Q only sends the shell to the background.
  std::map<std::string, std::string> keyOf;
  for (const auto& m : menuBar())
    for (const auto& r : m.rows) keyOf[r.command] = r.accel;
  EXPECT_EQ(keyOf["quitAll"], "<Control><Alt>q");
}

TEST_F(AppDelegateTest, HiddenBuildsTheWindowWithoutShowingIt) {
  auto d = launch({"http://127.0.0.1:9/", dir.str(), "", "--hidden"});
  EXPECT_EQ(window.presented, 0);
  EXPECT_EQ(window.splashes.size(), 1u);
  http.answer(0, 200, "{}");
  EXPECT_EQ(window.loads.size(), 1u) << "the service UI loads while hidden";
}

TEST_F(AppDelegateTest, TimerTableInItsOrder) {
  auto d = launch({"http://127.0.0.1:9/", dir.str()});
  using R = VirtualScheduler::Registration;
  const std::vector<std::pair<bool, double>> expected = {
      {true, 25},  {true, 10},  {true, 0.5}, {false, 10}, {false, 15}, {false, 2}, {true, 30},
      {true, 60},  {true, 60},  {true, 900}, {true, 60},  {true, 180}, {false, 40}};
  std::vector<std::pair<bool, double>> got;
  for (const R& r : scheduler.registrations()) got.emplace_back(r.repeating, r.seconds);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(d->timers.size(), 9u) << "every repeating timer is kept";
  EXPECT_TRUE(d->loginScanner);
  EXPECT_TRUE(d->tabSaver);
}

TEST_F(AppDelegateTest, PeriodicRequestsReachTheService) {
  dir.write(".instance", "key");
  auto d = launch({"http://127.0.0.1:9/", dir.str()});
  http.answer(0, 200, "{}");  // connected

  scheduler.advance(2);
  EXPECT_EQ(to("/api/native/status?since=0").size(), 1u) << "first status poll after 2 s";
  scheduler.advance(8);
  EXPECT_EQ(to("/api/native/status").size(), 2u) << "then every 10 s";
  EXPECT_TRUE(to("/api/native/caps").empty());

  scheduler.advance(5);
  auto caps = to("/api/native/caps");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0]->request.method, "POST");
  EXPECT_EQ(header(caps[0]->request, "X-Instance-Key"), "key");
  EXPECT_EQ(parseJson(*caps[0]->request.body),
            Json::parse(R"({"os":"mac","actions":["quit","retry","title","doudianLogin",
              "monitorTick","crawl","openView","openTab","openPublish","openPubAccount",
              "openTool"],"version":""})"));

  EXPECT_TRUE(to("/api/ping").empty());
  scheduler.advance(10);
  ASSERT_EQ(to("/api/ping").size(), 1u) << "heartbeat at 25 s";
  EXPECT_TRUE(to("/api/ping")[0]->request.headers.empty());
  scheduler.advance(1000);
  EXPECT_EQ(to("/api/native/caps").size(), 1u) << "capabilities once per process";
  EXPECT_EQ(to("/api/ping").size(), 41u);
}

TEST_F(AppDelegateTest, TimersDoNothingOnceTheDelegateIsGone) {
  auto d = launch({"http://127.0.0.1:9/", dir.str()});
  const auto sent = http.sent.size();
  d.reset();
  scheduler.advance(100);
  EXPECT_EQ(http.sent.size(), sent);
}

TEST_F(AppDelegateTest, ShowWindowFlagHandOver) {
  auto d = launch({"http://127.0.0.1:9/", dir.str(), "", "--hidden"});
  scheduler.advance(1);
  EXPECT_EQ(window.presented, 0);

  // A second launch with the data folder and without "--hidden" leaves the flag, and the
  // request in the runtime folder beside it: the window is shown once for the two.
  EXPECT_TRUE(handOver(parseLaunchArgs({"http://127.0.0.1:9/", dir.str()}), requestFolder()));
  ASSERT_TRUE(dir.exists(".show-window"));
  ASSERT_TRUE(std::filesystem::exists(requestFolder() + "/show-window"));
  const auto aboutsBefore = to("/api/about").size();
  scheduler.advance(0.5);
  EXPECT_FALSE(dir.exists(".show-window"));
  EXPECT_FALSE(std::filesystem::exists(requestFolder() + "/show-window"));
  EXPECT_EQ(window.presented, 1);
  EXPECT_EQ(to("/api/about").size(), aboutsBefore + 1) << "not connected: a fresh wait starts";

  http.answerAll(200, "{}");
  ASSERT_TRUE(d->link().connected());
  // The data folder's flag alone still works (an older second copy leaves only that one).
  handOver(parseLaunchArgs({"http://127.0.0.1:9/", dir.str()}), "");
  const auto aboutsConnected = to("/api/about").size();
  scheduler.advance(0.5);
  EXPECT_EQ(window.presented, 2);
  EXPECT_EQ(to("/api/about").size(), aboutsConnected) << "connected: no new wait";
}

TEST_F(AppDelegateTest, AStartWithoutArgumentsReachesACopyWithoutDataFolder) {
  auto d = launch({"http://127.0.0.1:9/", "", "", "--hidden"});
  EXPECT_TRUE(handOver(parseLaunchArgs({}), requestFolder()));
  EXPECT_EQ(std::filesystem::status(requestFolder()).permissions(), std::filesystem::perms::owner_all);
  scheduler.advance(0.5);
  EXPECT_EQ(window.presented, 1);
  scheduler.advance(5);
  EXPECT_EQ(window.presented, 1) << "one request shows the window once";
}

TEST_F(AppDelegateTest, HandOverLeavesNothingWhenHidden) {
  EXPECT_FALSE(handOver(parseLaunchArgs({"http://127.0.0.1:9/", dir.str(), "", "--hidden"}), requestFolder()));
  EXPECT_FALSE(dir.exists(".show-window"));
  EXPECT_FALSE(std::filesystem::exists(requestFolder()));
  EXPECT_FALSE(handOver(parseLaunchArgs({"http://127.0.0.1:9/"}), ""));
  EXPECT_FALSE(std::filesystem::exists("/.show-window"));
  handOver(parseLaunchArgs({"http://127.0.0.1:9/", (dir.path() / "missing").string()}), "");
  EXPECT_FALSE(dir.exists("missing")) << "a missing data folder is not created";
}

// Whatever sits at the request folder's place that is not a folder of ours is left alone: a
// link (to a folder of ours or not), a file, a FIFO.
TEST(ShowRequest, RefusesWhatIsNoFolderOfOurs) {
  namespace fs = std::filesystem;
  TempDir root;
  fs::create_directory(root.path() / "target");
  const std::string link = (root.path() / "link").string();
  fs::create_directory_symlink(root.path() / "target", link);
  EXPECT_FALSE(leaveShowRequest(link));
  EXPECT_FALSE(fs::exists(root.path() / "target" / "show-window"));
  root.write("target/show-window", "");
  EXPECT_FALSE(takeShowRequest(link));
  EXPECT_TRUE(fs::exists(root.path() / "target" / "show-window"));

  root.write("file", "x");
  EXPECT_FALSE(leaveShowRequest((root.path() / "file").string()));
  ASSERT_EQ(::mkfifo((root.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(leaveShowRequest((root.path() / "fifo").string()));
  EXPECT_FALSE(leaveShowRequest(""));
  EXPECT_FALSE(takeShowRequest(""));

  // A folder of ours that others could write to is tightened first; a FIFO in the flag's place
  // does not hold the second start up.
  const fs::path open = root.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  ASSERT_EQ(::mkfifo((open / "show-window").c_str(), 0600), 0);
  EXPECT_FALSE(leaveShowRequest(open.string()));
  EXPECT_EQ(fs::status(open).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(takeShowRequest(open.string()));
  EXPECT_TRUE(leaveShowRequest(open.string()));
  EXPECT_TRUE(takeShowRequest(open.string()));
  EXPECT_FALSE(takeShowRequest(open.string())) << "taken once";
}

TEST(ShowRequest, TheLineASecondStartSays) {
  EXPECT_EQ(handOverMessage({1234}, false, true), "智能Orvane已在运行（进程 1234），已请它显示窗口");
  EXPECT_EQ(handOverMessage({12, 34}, true, false), "智能Orvane已在运行（进程 12、34），这次是 --hidden 启动，不打扰它");
  EXPECT_EQ(handOverMessage({7}, false, false),
            "智能Orvane已在运行（进程 7），但没能请它显示窗口（运行时文件夹和数据文件夹都不能用）");
}

TEST(LaunchArgs, PositionsAndDefaults) {
  struct Case {
    std::vector<std::string> args;
    std::string url, data, version;
    bool hidden, selftest;
  } cases[] = {
      {{}, "http://127.0.0.1:8765/", "", "", false, false},
      {{""}, "http://127.0.0.1:8765/", "", "", false, false},
      {{"not a url"}, "http://127.0.0.1:8765/", "", "", false, false},
      {{"http://127.0.0.1:1234/", "/d", "2.0"}, "http://127.0.0.1:1234/", "/d", "2.0", false, false},
      {{"http://127.0.0.1:1/", "/d", "v", "--hidden"}, "http://127.0.0.1:1/", "/d", "v", true, false},
      // "--hidden" does not shift positions.
      {{"http://127.0.0.1:1/", "--hidden"}, "http://127.0.0.1:1/", "--hidden", "", true, false},
      {{"--selftest"}, "http://127.0.0.1:8765/", "", "", false, true},
      {{"http://127.0.0.1:1/", "--selftest"}, "http://127.0.0.1:1/", "--selftest", "", false, false},
  };
  for (const auto& c : cases) {
    const LaunchArgs a = parseLaunchArgs(c.args);
    EXPECT_EQ(a.startURL.str(), c.url);
    EXPECT_EQ(a.dataArg, c.data);
    EXPECT_EQ(a.verArg, c.version);
    EXPECT_EQ(a.hiddenArg, c.hidden);
    EXPECT_EQ(a.selftest, c.selftest);
  }
  EXPECT_EQ(showWindowFlagPath(""), "/.show-window");
}

TEST(BackOffices, TalkToTheServiceOrAnswerNone) {
  VirtualScheduler scheduler;
  FakeHttp http;
  FakeDesktop desktop;
  WindowLog log;
  auto d = std::make_shared<AppDelegate>(
      AppDelegate::Platform{scheduler, http, desktop,
                            [&](AppDelegate&) { return std::make_unique<FakeWindow>(log); }},
      parseLaunchArgs({"http://127.0.0.1:9/"}));
  EXPECT_EQ(d->svcBackend().cat, "service");
  EXPECT_EQ(&d->svcBackend(), &d->svcBackend()) << "created once";
  EXPECT_EQ(d->lstBackend().name, "上货后台");
  d->svcBackend().request("api/native/x");
  d->pubBackend().request("api/native/pubtabs");
  ASSERT_EQ(http.sent.size(), 2u);
  EXPECT_NE(http.sent[1].request.url.find("/api/native/pubtabs"), std::string::npos);

  // Once the link is gone, a request is answered with none at once.
  PublishBackend orphan;  // attached to no service link
  bool answered = false;
  orphan.request("api/native/pubtabs", "GET", std::nullopt, [&](Reply r) { answered = !r; });
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace orv::test
