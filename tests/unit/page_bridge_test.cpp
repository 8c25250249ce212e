#include "app/page_bridge.h"

#include <gtest/gtest.h>

#include "app/splash.h"
#include "unit/app_fakes.h"

namespace orv::test {
namespace {

using namespace bridge;

TEST(PageBridge, ReadsTheActionTable) {
  struct Case {
    const char* body;
    BridgeCommand expected;
  } cases[] = {
      {R"({"action":"quit"})", Quit{}},
      {R"({"action":"retry","extra":1})", Retry{}},
      {R"({"action":"title","title":"订单"})", Title{"订单"}},
      {R"({"action":"title","title":""})", Title{""}},
      {R"({"action":"doudianLogin"})", DoudianLogin{}},
      {R"({"action":"doudianLogin","url":"https://fxg.jinritemai.com/","shop_id":42})",
       DoudianLogin{"https://fxg.jinritemai.com/", 42}},
      {R"({"action":"doudianLogin","url":7,"shop_id":"42"})", DoudianLogin{}},
      {R"({"action":"doudianLogin","shop_id":4.5})", DoudianLogin{}},
      {R"({"action":"monitorTick"})", MonitorTick{}},
      {R"({"action":"crawl"})", Crawl{}},
      {R"({"action":"openView","url":"https://x.test/a"})", OpenView{"https://x.test/a"}},
      {R"({"action":"openTab","key":"fxg"})", OpenTab{"fxg", std::nullopt}},
      {R"({"action":"openTab","key":"jd","url":"https://jd.test/"})", OpenTab{"jd", "https://jd.test/"}},
      {R"({"action":"openTab","key":"jd","url":null})", OpenTab{"jd", std::nullopt}},
      {R"({"action":"openPublish"})", OpenPublish{}},
      {R"({"action":"openPubAccount"})", OpenPubAccount{}},
      {R"({"action":"openPubAccount","key":"pub-3"})", OpenPubAccount{"pub-3"}},
      {R"({"action":"openTool","key":"s1","cat":"service"})", OpenTool{"s1", false, std::nullopt}},
      {R"({"action":"openTool","key":"s1","cat":"listing","url":"u"})", OpenTool{"s1", true, "u"}},
      {R"({"action":"openTool","key":"s1"})", OpenTool{"s1", false, std::nullopt}},
      {R"({"action":"openTool","key":"s1","cat":"Listing"})", OpenTool{"s1", false, std::nullopt}},
      // Required fields missing, of the wrong type or empty: the unknown report.
      {R"({"action":"title"})", Unknown{"title"}},
      {R"({"action":"title","title":5})", Unknown{"title"}},
      {R"({"action":"openView"})", Unknown{"openView"}},
      {R"({"action":"openTab","key":""})", Unknown{"openTab"}},
      {R"({"action":"openTab","url":"u"})", Unknown{"openTab"}},
      {R"({"action":"openTool","key":["s1"]})", Unknown{"openTool"}},
      {R"({"action":"openTool","key":""})", Unknown{"openTool"}},
      {R"({"action":"Quit"})", Unknown{"Quit"}},
      {R"({"action":""})", Unknown{""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto command = readBridgeMessage(Json::parse(c.body));
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, c.expected);
  }
}

TEST(PageBridge, DropsBodiesWithoutATextAction) {
  for (const char* body : {R"("quit")", "[]", "null", "{}", R"({"action":1})", R"({"action":null})",
                           R"({"Action":"quit"})"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(readBridgeMessage(Json::parse(body)));
  }
}

TEST(PageBridge, UnknownReportCutsToFortyCharacters) {
  struct Case {
    std::string action, expected;
  } cases[] = {
      {"dance", "dance"},
      {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(41, 'a') + "b", std::string(40, 'a')},
      // Three bytes a character: a byte cut would land inside one.
      {[] { std::string s; for (int i = 0; i < 45; ++i) s += "店"; return s; }(),
       [] { std::string s; for (int i = 0; i < 40; ++i) s += "店"; return s; }()},
      // Four bytes a character, after an odd start.
      {[] { std::string s = "x"; for (int i = 0; i < 45; ++i) s += "😀"; return s; }(),
       [] { std::string s = "x"; for (int i = 0; i < 39; ++i) s += "😀"; return s; }()},
  };
  for (const auto& c : cases) {
    const Json report = unknownActionReport(c.action);
    EXPECT_EQ(report, (Json{{"os", "mac"}, {"action", c.expected}}));
    EXPECT_TRUE(serialise(report)) << "valid UTF-8 throughout";
  }
}

class BridgeDispatch : public ::testing::Test, public DelegateFixture {
protected:
  void SetUp() override {
    d = launch({"http://127.0.0.1:9/", dir.str()});
    http.answer(0, 200, "{}");  // the service answered; its UI is shown
    window.splashes.clear();
  }
  void post(const char* body) { d->userContentController(Json::parse(body)); }
  std::shared_ptr<AppDelegate> d;
};

TEST_F(BridgeDispatch, RetryShowsTheSplashAndWaitsAgain) {
  // From a page, and from the splash's own button.
  for (const Json& retry : {Json::parse(R"({"action":"retry"})"), splashRetryMessage()}) {
    window.splashes.clear();
    const auto abouts = to("/api/about").size();
    d->userContentController(retry);
    EXPECT_EQ(window.splashes, (std::vector<std::pair<std::string, bool>>{{"正在连接…", false}}));
    EXPECT_EQ(to("/api/about").size(), abouts + 1);
    http.answerAll(200, "{}");
  }
}

TEST_F(BridgeDispatch, TitleSetsTheWindowTitle) {
  post(R"({"action":"title","title":"今日订单"})");
  EXPECT_EQ(window.titles, std::vector<std::string>{"今日订单"});
}

TEST_F(BridgeDispatch, UnknownAndIncompleteActionsAreReported) {
  post(R"({"action":"title"})");
  post(R"({"action":"fly","to":"moon"})");
  const auto reports = to("/api/native/unknown");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]->request.method, "POST");
  EXPECT_EQ(parseJson(*reports[0]->request.body), (Json{{"os", "mac"}, {"action", "title"}}));
  EXPECT_EQ(parseJson(*reports[1]->request.body), (Json{{"os", "mac"}, {"action", "fly"}}));
  EXPECT_TRUE(window.titles.empty());
}

TEST_F(BridgeDispatch, DroppedMessagesLeaveNoTrace) {
  const auto sent = http.sent.size();
  post(R"({"title":"x"})");
  post(R"(["quit"])");
  EXPECT_EQ(http.sent.size(), sent);
  EXPECT_TRUE(window.titles.empty());
  EXPECT_TRUE(window.splashes.empty());
}

TEST_F(BridgeDispatch, OpenPublishBuildsThePublishingWindowOnce) {
  post(R"({"action":"openPublish"})");
  post(R"({"action":"openPublish"})");
  EXPECT_EQ(window.publishWindowsMade, 1);
  EXPECT_EQ(window.publishLoads, std::vector<std::string>{"http://127.0.0.1:9/#/publish"});
  EXPECT_EQ(window.publishPresented, 2);
}

}  // namespace
}  // namespace orv::test
