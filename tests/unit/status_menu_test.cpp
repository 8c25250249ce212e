#include "app/status_menu.h"

#include <gtest/gtest.h>

#include "fakes/scoped_locale.h"

namespace orv {
namespace {

using R = MenuRow;

std::vector<std::string> titles(const std::vector<MenuRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.kind == R::Kind::separator ? "—" : r.title);
  return out;
}

TEST(StatusMenu, BeforeTheFirstReplyAndLoggedOut) {
  const std::vector<MenuRow> tail{R::separator(), R::action("打开智能Orvane", "showWindow"),
                                  R::action("重启（更新后用）", "restartApp"),
                                  R::action("完全退出（停止所有监控）", "quitAll")};
  std::vector<MenuRow> waiting{R::action("打开智能Orvane", "showWindow"), R::separator(),
                               R::info("正在连接后台…")};
  waiting.insert(waiting.end(), tail.begin(), tail.end());
  EXPECT_EQ(statusMenu(std::nullopt), waiting);

  // Figures present but not logged in: none of them shows.
  auto loggedOut = statusMenu(Json{{"logged_in", false}, {"tenant", "店"}, {"unread", 5},
                                   {"orders_today", 3}, {"gmv_today", 9.5}});
  EXPECT_EQ(titles(loggedOut), (std::vector<std::string>{"打开智能Orvane", "—", "还没有登录", "—",
                                                         "打开智能Orvane", "重启（更新后用）",
                                                         "完全退出（停止所有监控）"}));
  EXPECT_EQ(loggedOut[2], R::info("还没有登录"));
  // "logged_in" given as text is not true.
  EXPECT_EQ(titles(statusMenu(Json{{"logged_in", "true"}}))[2], "还没有登录");
}

TEST(StatusMenu, TheAmountKeepsItsPointInEveryLocale) {
  test::ScopedNumericLocale comma(test::kCommaLocale);
  if (!comma.active()) GTEST_SKIP() << test::kCommaLocale << " is not installed; scripts/setup.sh makes it";
  const auto rows = statusMenu(Json{{"logged_in", true}, {"orders_today", 1234}, {"gmv_today", 1234.5}});
  EXPECT_EQ(rows[3].title, "今天成交 1234 单 · ¥1234.50");
}

TEST(StatusMenu, LoggedInShowsEveryFigure) {
  const Json doc = {{"logged_in", true},
                    {"tenant", "好店旗舰店"},
                    {"unread", 7},
                    {"orders_today", 3},
                    {"gmv_today", 1234.5},
                    {"next_shelf",
                     {{"title", "夏季新款\"纯棉\"T恤\\男女同款宽松短袖上衣"},
                      {"scheduled_at", "2024-06-01 09:30:00"}}}};
  const auto rows = statusMenu(doc);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[2], R::info("好店旗舰店"));
  EXPECT_EQ(rows[3], R::action("未读消息 7 条", "openChat"));
  EXPECT_EQ(rows[4], R::action("今天成交 3 单 · ¥1234.50", "openOrders"));
  EXPECT_EQ(rows[5],
            R::action("下一个定时上货：06-01 09:30  夏季新款\"纯棉\"T恤\\男女同", "openShelf"));
  EXPECT_EQ(rows[6], R::separator());
}

TEST(StatusMenu, WrongTypesAndShortTextsTakeTheirDefaults) {
  struct Case {
    Json doc;
    std::vector<std::string> expected;  // rows 2 .. before the closing separator
  };
  const std::vector<Case> cases = {
      {{{"logged_in", true}}, {"未读消息 0 条", "今天成交 0 单 · ¥0.00"}},
      {{{"logged_in", true}, {"tenant", ""}, {"unread", "9"}, {"gmv_today", "1"}},
       {"未读消息 0 条", "今天成交 0 单 · ¥0.00"}},
      {{{"logged_in", true}, {"tenant", 5}, {"orders_today", 2.0}, {"gmv_today", 7}},
       {"未读消息 0 条", "今天成交 2 单 · ¥7.00"}},
      // Only one of the two texts: no listing row.
      {{{"logged_in", true}, {"next_shelf", {{"title", "x"}}}},
       {"未读消息 0 条", "今天成交 0 单 · ¥0.00"}},
      {{{"logged_in", true}, {"next_shelf", "soon"}}, {"未读消息 0 条", "今天成交 0 单 · ¥0.00"}},
      // Shorter than 16 characters: whatever is there after the first five.
      {{{"logged_in", true}, {"next_shelf", {{"title", "短"}, {"scheduled_at", "2024-06-01"}}}},
       {"未读消息 0 条", "今天成交 0 单 · ¥0.00", "下一个定时上货：06-01  短"}},
      {{{"logged_in", true}, {"next_shelf", {{"title", ""}, {"scheduled_at", "2024"}}}},
       {"未读消息 0 条", "今天成交 0 单 · ¥0.00", "下一个定时上货：  "}},
  };
  for (const auto& c : cases) {
    auto all = titles(statusMenu(c.doc));
    std::vector<std::string> middle(all.begin() + 2, all.end() - 4);
    EXPECT_EQ(middle, c.expected) << c.doc.dump();
  }
}

TEST(StatusMenu, BadgeTitleTooltipAndLauncherCount) {
  struct Case {
    std::int64_t unread;
    std::optional<std::string> badge;
    std::string title;
    std::optional<std::int64_t> count;
    std::string tooltip;
  };
  for (const Case& c : std::vector<Case>{{-3, std::nullopt, "", std::nullopt, "智能Orvane"},
                                         {0, std::nullopt, "", std::nullopt, "智能Orvane"},
                                         {1, "1", " 1", 1, "智能Orvane · 未读消息 1 条"},
                                         {7, "7", " 7", 7, "智能Orvane · 未读消息 7 条"},
                                         {99, "99", " 99", 99, "智能Orvane · 未读消息 99 条"},
                                         {100, "99+", " 100", 99, "智能Orvane · 未读消息 100 条"},
                                         {150, "99+", " 150", 99, "智能Orvane · 未读消息 150 条"}}) {
    EXPECT_EQ(dockBadge(c.unread), c.badge) << c.unread;
    EXPECT_EQ(statusTitle(c.unread), c.title) << c.unread;
    EXPECT_EQ(launcherCount(c.unread), c.count) << c.unread;
    EXPECT_EQ(statusTooltip(c.unread), c.tooltip) << c.unread;
  }
  EXPECT_EQ(unreadCount(Json{{"unread", "7"}}), 0);
}

TEST(StatusEvents, FirstFiveWithDefaultsOnlyFromAListOfObjects) {
  Json events = Json::array();
  for (int i = 1; i <= 8; ++i)
    events.push_back({{"title", "t" + std::to_string(i)}, {"body", "b"}, {"link", "#/x"}});
  auto five = statusEvents(Json{{"events", events}});
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[0].title, "t1");
  EXPECT_EQ(five[4].title, "t5");

  auto bare = statusEvents(Json{{"events", Json::array({Json::object(), {{"title", 3}}})}});
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[0].title, "智能Orvane");
  EXPECT_EQ(bare[0].body, "");
  EXPECT_EQ(bare[0].link, "");
  EXPECT_EQ(bare[1].title, "智能Orvane");

  EXPECT_TRUE(statusEvents(Json{{"events", "new"}}).empty());
  EXPECT_TRUE(statusEvents(Json{{"events", {{"title", "not a list"}}}}).empty());
  EXPECT_TRUE(statusEvents(Json{{"events", Json::array({Json::object(), 1})}}).empty());
}

TEST(StatusKicks, CrawlAndLanesInOrder) {
  EXPECT_EQ(statusKicks(Json{{"crawl_lanes", {"b", "a"}}}), (StatusKicks{false, {"b", "a"}}));
  // A list with anything but texts in it starts no lane at all.
  EXPECT_EQ(statusKicks(Json{{"crawl_kick", true}, {"crawl_lanes", {"x", 3, "y"}}}), (StatusKicks{true, {}}));
  EXPECT_EQ(statusKicks(Json{{"crawl_lanes", {"x", Json::array({"y"})}}}), StatusKicks{});
  EXPECT_EQ(statusKicks(Json{{"crawl_kick", "yes"}, {"crawl_lanes", "x"}}), StatusKicks{});
}

TEST(NoticeFallback, TextsAreCleanedAndStaySeparateArguments) {
  EXPECT_EQ(cleanedForNotice(R"(a"b\c\"d)"), "a'bc'd");
  auto argv = notifySendArgv("-u critical \"$(rm -rf ~)\"", "line\\n; `x`");
  EXPECT_EQ(argv, (std::vector<std::string>{"notify-send", "--app-name=智能Orvane", "--",
                                            "-u critical '$(rm -rf ~)'", "linen; `x`"}));
  // The body is read as markup by the server; the title is plain text.
  EXPECT_EQ(notifySendArgv("<b>&", "<i>a</i> & b")[3], "<b>&");
  EXPECT_EQ(notifySendArgv("<b>&", "<i>a</i> & b")[4], "&lt;i&gt;a&lt;/i&gt; &amp; b");
}

}  // namespace
}  // namespace orv
