// The delegate's status poll, item, badge and notifications on fakes in virtual time.
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "unit/status_test_fakes.h"

namespace orv::test {
namespace {

Json eventsDoc(std::int64_t lastId, int count) {
  Json events = Json::array();
  for (int i = 1; i <= count; ++i)
    events.push_back({{"title", "新消息" + std::to_string(i)}, {"body", "内容"}, {"link", "#/chat"}});
  return {{"last_id", lastId}, {"events", events}};
}

class StatusDelegateTest : public ::testing::Test, public ShellFixture {
protected:
  void SetUp() override {
    d = launchShell();
    http.answer(0, 200, "{}");  // the service is up
  }
  std::shared_ptr<AppDelegate> d;
};

TEST_F(StatusDelegateTest, ItemIsSetUpWaitingAndPollsAfterTwoThenEveryTenSeconds) {
  ASSERT_TRUE(shell.itemMade);
  EXPECT_EQ(shell.look.fallbackTitle, "O");
  EXPECT_EQ(shell.look.tooltip, "智能Orvane");
  EXPECT_EQ(shell.look.activateCommand, "showWindow");
  ASSERT_EQ(shell.menus.size(), 1u);
  EXPECT_EQ(shell.menus[0][2], MenuRow::info("正在连接后台…"));

  scheduler.advance(1.9);
  EXPECT_TRUE(to("/api/native/status").empty());
  scheduler.advance(0.1);
  ASSERT_EQ(to("/api/native/status").size(), 1u);
  EXPECT_EQ(to("/api/native/status")[0]->request.url,
            "http://127.0.0.1:9/api/native/status?since=0");
  scheduler.advance(8);
  EXPECT_EQ(to("/api/native/status").size(), 2u);

  // Not 200, not an object, no reply: nothing changes.
  http.answerAll(500, R"({"unread":3})");
  scheduler.advance(10);
  http.answerAll(200, "[1]");
  scheduler.advance(10);
  http.answerAll(0, std::nullopt);
  EXPECT_EQ(shell.menus.size(), 1u);
  EXPECT_TRUE(shell.titles.empty());
  EXPECT_TRUE(shell.counts.empty());

  scheduler.advance(10);
  http.answerAll(200, R"({"logged_in":true,"unread":7,"last_id":12})");
  EXPECT_EQ(shell.menus.back()[2].title, "未读消息 7 条");
  EXPECT_EQ(shell.titles, std::vector<std::string>{" 7"});
  EXPECT_EQ(shell.counts, (std::vector<std::optional<std::int64_t>>{7}));
  scheduler.advance(10);
  EXPECT_EQ(to("/api/native/status").back()->request.url,
            "http://127.0.0.1:9/api/native/status?since=12");
}

TEST_F(StatusDelegateTest, FirstReplyOnlySetsLastEventThenEventsNotifyAtMostFive) {
  shell.authorize(true);
  d->applyStatus(eventsDoc(40, 3));
  EXPECT_EQ(d->lastEvent, 40);
  EXPECT_TRUE(shell.posted.empty()) << "events from before the start are not shown";

  d->applyStatus(eventsDoc(43, 3));
  EXPECT_EQ(d->lastEvent, 43);
  ASSERT_EQ(shell.posted.size(), 3u);
  EXPECT_EQ(shell.posted[0].title, "新消息1");
  EXPECT_EQ(shell.posted[0].body, "内容");
  EXPECT_EQ(shell.posted[0].link, "#/chat");

  d->applyStatus(eventsDoc(51, 8));
  EXPECT_EQ(shell.posted.size(), 8u);
  EXPECT_EQ(shell.posted.back().title, "新消息5");

  // Lower or unreadable ids never lower it.
  d->applyStatus(eventsDoc(10, 0));
  EXPECT_EQ(d->lastEvent, 51);
  d->applyStatus(Json{{"last_id", "99"}});
  EXPECT_EQ(d->lastEvent, 51);
  EXPECT_TRUE(shell.started.empty()) << "the notifier was allowed: no fallback";
}

TEST_F(StatusDelegateTest, UnreadZeroClearsBadgeAndTitleTextUnreadShowsNone) {
  d->applyStatus(Json{{"unread", 150}});
  d->applyStatus(Json{{"unread", 0}});
  d->applyStatus(Json{{"unread", "7"}});
  EXPECT_EQ(shell.titles, (std::vector<std::string>{" 150", "", ""}));
  EXPECT_EQ(shell.counts,
            (std::vector<std::optional<std::int64_t>>{99, std::nullopt, std::nullopt}));
  EXPECT_EQ(shell.menus.back()[2], MenuRow::info("还没有登录"));
}

TEST_F(StatusDelegateTest, TheCountReachesTheTooltipAndTheIconBadge) {
  d->applyStatus(Json{{"logged_in", true}, {"unread", 7}});
  d->applyStatus(Json{{"logged_in", true}, {"unread", 150}});
  d->applyStatus(Json{{"logged_in", true}, {"unread", 0}});
  EXPECT_EQ(shell.tooltips, (std::vector<std::string>{"智能Orvane · 未读消息 7 条",
                                                      "智能Orvane · 未读消息 150 条", "智能Orvane"}));
  EXPECT_EQ(shell.badges, (std::vector<std::int64_t>{7, 150, 0}));
}

// The service goes away after its UI was up: the window goes back to its splash and waits,
// the status item stops showing figures, and both come back by themselves.
TEST_F(StatusDelegateTest, ALostServiceShowsTheSplashAndAnUnreachableItemUntilItAnswers) {
  scheduler.advance(0.12);
  http.answerAll(200, R"({"version":"1.0"})");
  ASSERT_EQ(window.loads.size(), 1u);
  scheduler.advance(2);
  http.answerAll(200, R"({"logged_in":true,"unread":7,"tenant":"店"})");
  ASSERT_EQ(shell.badges, std::vector<std::int64_t>{7});
  const auto splashes = window.splashes.size();

  // Every probe fails from now on; the wait's tries as well.
  double waited = 0;
  while (!d->statusUnreachable && waited < 60) {
    scheduler.advance(1);
    waited += 1;
    http.answerAll(0, std::nullopt);
  }
  ASSERT_TRUE(d->statusUnreachable) << "never noticed";
  // First failure at the status poll of 10 s, the heartbeat's at 25 s: lost at the status
  // poll of 40 s, 38 s after the last good reply.
  EXPECT_EQ(waited, 38);
  EXPECT_FALSE(d->link().connected());
  ASSERT_EQ(window.splashes.size(), splashes + 1);
  EXPECT_EQ(window.splashes.back(), std::make_pair(std::string("正在连接后台…"), false));
  const std::vector<MenuRow>& menu = shell.menus.back();
  EXPECT_EQ(menu[2], MenuRow::info("连不上后台，正在重新连接…")) << "a greyed row, no figures";
  for (const MenuRow& row : menu) EXPECT_EQ(row.title.find("未读"), std::string::npos) << row.title;
  EXPECT_EQ(shell.tooltips.back(), "智能Orvane · 连不上后台");
  EXPECT_EQ(shell.badges.back(), 0);
  EXPECT_EQ(shell.titles.back(), "");
  EXPECT_EQ(shell.counts.back(), std::nullopt);

  // Past the error, then the service is back: the UI and the figures return without a click.
  for (int i = 0; i < 60; ++i) {
    scheduler.advance(1);
    http.answerAll(0, std::nullopt);
  }
  EXPECT_TRUE(d->link().waitingSlowly());
  EXPECT_TRUE(window.splashes.back().second) << "the error form";
  const auto statusPolls = to("/api/native/status").size();
  scheduler.advance(5);
  http.answerAll(200, R"({"logged_in":true,"unread":3,"version":"1.0"})");
  EXPECT_TRUE(d->link().connected());
  EXPECT_EQ(window.loads.size(), 2u);
  EXPECT_GT(to("/api/native/status").size(), statusPolls) << "the figures are asked for at once";
  EXPECT_FALSE(d->statusUnreachable);
  EXPECT_EQ(shell.tooltips.back(), "智能Orvane · 未读消息 3 条");
  EXPECT_EQ(shell.badges.back(), 3);
  EXPECT_EQ(shell.menus.back()[2].title, "未读消息 3 条");
}

TEST_F(StatusDelegateTest, WithoutPermissionTheFallbackRunsWithCleanedArguments) {
  d->lastEvent = 1;
  d->applyStatus(Json{{"events", {{{"title", "a\"b"}, {"body", "c\\d"}, {"link", "#/x"}}}}});
  EXPECT_TRUE(shell.posted.empty());
  ASSERT_EQ(shell.started.size(), 1u);
  EXPECT_EQ(shell.started[0],
            (std::vector<std::string>{"notify-send", "--app-name=智能Orvane", "--", "a'b", "cd"}));

  shell.authorize(false);
  d->notifyUser("t", "b", "");
  EXPECT_EQ(shell.started.size(), 2u);
}

TEST_F(StatusDelegateTest, ClickOpensTheRouteAndMenuRowsReachTheDelegate) {
  const int before = window.presented;
  shell.click("#/orders");
  EXPECT_EQ(window.presented, before + 1);
  EXPECT_EQ(window.scripts, std::vector<std::string>{*routeScript("#/orders")});
  shell.click("");
  EXPECT_EQ(window.presented, before + 2);
  EXPECT_EQ(window.scripts.size(), 1u) << "an empty link only shows the window";

  shell.itemCommands("openShelf");
  EXPECT_EQ(window.scripts.back(), *routeScript("#/shelf"));
  shell.itemCommands("showWindow");
  EXPECT_EQ(window.presented, before + 4);
  shell.itemCommands("no-such-command");  // ignored
}

TEST_F(StatusDelegateTest, NothingRunsOnceTheDelegateIsGone) {
  auto click = shell.click;
  auto commands = shell.itemCommands;
  scheduler.advance(2);
  d.reset();
  http.answerAll(200, R"({"unread":3})");
  click("#/chat");
  commands("quitAll");
  scheduler.advance(30);
  EXPECT_TRUE(shell.titles.empty());
  EXPECT_EQ(shell.terminated, 0);
}

}  // namespace
}  // namespace orv::test
