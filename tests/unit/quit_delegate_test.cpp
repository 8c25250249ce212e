// Close to background, quit, restart and the menus on fakes in virtual time.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app_delegate.h"
#include "app/menus.h"
#include "app/quit_restart.h"
#include "fakes/scoped_env.h"
#include "unit/status_test_fakes.h"

namespace orv::test {
namespace {

class QuitDelegateTest : public ::testing::Test, public ShellFixture {
protected:
  void SetUp() override { d = launchShell(); }
  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    for (const auto* s : to("/api/native/log")) {
      auto u = Url::parse(s->request.url);
      std::string q = u ? u->query() : "";
      gchar* text = g_uri_unescape_string(q.substr(q.find('=') + 1).c_str(), nullptr);
      out.emplace_back(text ? text : "");
      g_free(text);
    }
    return out;
  }
  std::shared_ptr<AppDelegate> d;
};

TEST_F(QuitDelegateTest, QuitRequestSendsToTheBackgroundAndKeepsTimers) {
  const std::size_t timers = scheduler.pending();
  EXPECT_FALSE(d->applicationShouldTerminate());
  EXPECT_EQ(shell.minimized, 1);
  EXPECT_EQ(logLines(),
            std::vector<std::string>{"Orvane窗口已关闭，抖店后台和各项监控在后台继续运行"});
  EXPECT_EQ(scheduler.pending(), timers);
  EXPECT_EQ(shell.terminated, 0);

  // The menu bar's Ctrl+Q row does the same.
  shell.menuBarCommands("closeToBackground");
  EXPECT_EQ(shell.minimized, 2);
  EXPECT_FALSE(d->quitting);
}

TEST_F(QuitDelegateTest, QuitAllTwiceWithinTheDelayTerminatesOnce) {
  shell.quicklistCommands("quitAll");
  scheduler.advance(0.6);
  d->quitAll();
  scheduler.advance(0.59);
  EXPECT_FALSE(d->reallyQuit);
  EXPECT_EQ(shell.terminated, 0);
  scheduler.advance(0.01);
  EXPECT_TRUE(d->reallyQuit);
  EXPECT_EQ(shell.terminated, 1);
  scheduler.advance(5);
  EXPECT_EQ(shell.terminated, 1);
  EXPECT_EQ(shell.minimized, 0) << "a full quit does not go through the background";
  EXPECT_TRUE(d->applicationShouldTerminate());
}

TEST_F(QuitDelegateTest, PowerOffGrantsTheNextTerminationAtOnce) {
  desktop.powerOff();
  EXPECT_TRUE(d->applicationShouldTerminate());
  EXPECT_EQ(shell.minimized, 0);
}

TEST_F(QuitDelegateTest, SystemEndingTakesTheFullQuitOrEndsAtOnceAfterPowerOff) {
  EXPECT_FALSE(systemEnds(*d));
  EXPECT_TRUE(d->quitting);
  EXPECT_EQ(shell.minimized, 0) << "not sent to the background";
  EXPECT_FALSE(systemEnds(*d)) << "a second signal waits for the same quit";
  scheduler.advance(1.2);
  EXPECT_EQ(shell.terminated, 1);
  EXPECT_TRUE(systemEnds(*d));
}

TEST_F(QuitDelegateTest, SystemEndingAfterPowerOffEndsAtOnce) {
  desktop.powerOff();
  EXPECT_TRUE(systemEnds(*d));
  EXPECT_FALSE(d->quitting) << "power-off goes without the quit's saving";
}

TEST_F(QuitDelegateTest, RestartStartsTheRelaunchWithArgumentsKeptApartThenQuits) {
  ScopedEnv env;
  env.set("ORV_APP", "/opt/orvane/app; rm -rf ~");
  env.set("HOME", "/home/m\"x");
  d->restartApp();
  ASSERT_EQ(shell.started.size(), 1u);
  const auto& argv = shell.started[0];
  ASSERT_GE(argv.size(), 6u);
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[2], relaunchScript());
  EXPECT_EQ(argv[3], "/opt/orvane/app; rm -rf ~");
  EXPECT_EQ(argv[4], std::to_string(::getpid()));
  EXPECT_EQ(argv[5], "/home/m\"x/智能Orvane数据/运行日志.txt");
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 6, argv.end()), ownArguments());
  EXPECT_EQ(relaunchScript().find("opt"), std::string::npos) << "no value in the script text";
  EXPECT_TRUE(d->quitting);
  scheduler.advance(1.2);
  EXPECT_EQ(shell.terminated, 1);

  env.set("ORV_APP", "");
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(relaunchProgram(), exe);
}

TEST_F(QuitDelegateTest, ReopenShowsTheWindowOnlyWhenNoneIsVisible) {
  const int before = window.presented;
  EXPECT_TRUE(d->applicationShouldHandleReopen(true));
  EXPECT_EQ(window.presented, before);
  EXPECT_TRUE(d->applicationShouldHandleReopen(false));
  EXPECT_EQ(window.presented, before + 1);
  // Not connected yet: the wait for the service starts again.
  EXPECT_EQ(to("/api/about").size(), 2u);
}

TEST_F(QuitDelegateTest, MenuBarAndDockMenuAreInstalledAndReachTheDelegate) {
  EXPECT_EQ(shell.menuBar, menuBar());
  EXPECT_EQ(shell.quicklist, dockMenu());
  shell.menuBarCommands("zoomIn");
  EXPECT_DOUBLE_EQ(window.zoom, 1.1);
  shell.menuBarCommands("zoomReset");
  EXPECT_DOUBLE_EQ(window.zoom, 1.0);
  shell.menuBarCommands("openMonitor");
  EXPECT_EQ(window.scripts.back(), *routeScript("#/monitor"));
  shell.quicklistCommands("openChat");
  EXPECT_EQ(window.scripts.back(), *routeScript("#/chat"));
}

TEST(Menus, MenuBarRowsKeysAndTargets) {
  const auto menus = menuBar();
  std::vector<std::string> tops;
  for (const auto& m : menus) tops.push_back(m.title);
  EXPECT_EQ(tops, (std::vector<std::string>{"智能Orvane", "编辑", "显示", "抖店", "窗口"}));
  EXPECT_TRUE(menus[4].windowMenu);

  using R = MenuRow;
  const auto d = MenuTarget::delegate;
  EXPECT_EQ(menus[0].rows[5],
            R::action("关闭智能Orvane（后台继续监控）", "closeToBackground", d, "<Control>q"));
  EXPECT_EQ(menus[0].rows[6], R::action("重启智能Orvane（更新后用）", "restartApp", d));
  EXPECT_EQ(menus[0].rows[7],
            R::action("完全退出（停止所有监控）", "quitAll", d, "<Control><Alt>q"));
  EXPECT_EQ(menus[3].rows,
            (std::vector<MenuRow>{
                R::action("打开抖店后台", "openBackend", MenuTarget::monitor, "<Control><Shift>d"),
                R::action("把抖店后台当前页面加入店铺监控", "addCurrentPage", MenuTarget::monitor),
                R::action("立即检查一次", "checkNow", MenuTarget::monitor), R::separator(),
                R::action("查看店铺监控", "openMonitor", d)}));

  // Every key is used once, and every row has a command. Keys taken over the merchant's pages
  // on plain Ctrl are only those that must work everywhere; editing keys stay with the page.
  const std::set<std::string> everywhere{"<Control>q", "<Control>w", "<Control>r", "<Control>plus",
                                         "<Control>minus", "<Control>0"};
  std::set<std::string> keys, pageKeys;
  for (const auto& m : menus)
    for (const auto& r : m.rows) {
      if (r.kind == R::Kind::separator) continue;
      EXPECT_FALSE(r.command.empty()) << r.title;
      if (r.accel.empty()) continue;
      EXPECT_TRUE(keys.insert(r.accel).second) << r.accel;
      if (r.focusKey) pageKeys.insert(r.accel);
      const bool plainCtrl = r.accel.starts_with("<Control>") && r.accel.find('<', 1) == std::string::npos;
      if (plainCtrl && !r.focusKey) {
        EXPECT_TRUE(everywhere.count(r.accel)) << r.title << " takes " << r.accel;
      }
    }
  EXPECT_EQ(keys.size(), 18u);
  EXPECT_EQ(pageKeys, (std::set<std::string>{"<Control>z", "<Control><Shift>z", "<Control>x", "<Control>c",
                                             "<Control>v", "<Control>a"}));
  EXPECT_EQ(menus[1].rows.size(), 7u);
  for (const auto& r : menus[1].rows) EXPECT_EQ(r.focusKey, r.kind == R::Kind::action) << r.title;
}

TEST(Menus, DockMenuRows) {
  std::vector<std::string> rows;
  for (const auto& r : dockMenu()) {
    EXPECT_TRUE(r.accel.empty());
    rows.push_back(r.kind == MenuRow::Kind::separator ? "—" : r.title + "=" + r.command);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "打开窗口=showWindow", "客服消息=openChat", "货架 · 定时上=openShelf",
                      "抖店后台=openBackend", "内容发布后台=openPubBackend", "—",
                      "重启智能Orvane（更新后用）=restartApp", "完全退出（停止所有监控）=quitAll"}));
}

}  // namespace
}  // namespace orv::test
