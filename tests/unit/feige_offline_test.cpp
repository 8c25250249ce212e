#include <gtest/gtest.h>

#include "shops_test_fixture.h"

namespace orv::test {
namespace {

constexpr const char* feigePage = "https://im.jinritemai.com/pc_seller_v2/main/workspace";
constexpr const char* offlineJs = "(function(){return window.__desk ? '{\"status\":\"offline\"}' : 'busy';})()";

class FeigeOffline : public ::testing::Test, public ShopFixture {
protected:
  FeigeOffline() {
    monitor();
    scheduler.runDue();
    monitor().web("im");
    feige = fake("im");
  }
  // A Feige page finished loading and the service handed over its script.
  void loadAndServe(const Json& reply = Json{{"js", offlineJs}}) {
    feige->finishLoad(feigePage);
    ASSERT_TRUE(this->reply("/api/native/js/offline", reply.dump()));
  }
  int runs() const {
    int n = 0;
    for (const auto& e : feige->evaluations) n += e.script == offlineJs;
    return n;
  }
  std::shared_ptr<FakeWebView> feige;
};

TEST_F(FeigeOffline, RunsUntilThePageConfirms) {
  struct Case {
    const char* name;
    ScriptResult result;
    int runs;  // once the series is over
  };
  const Case cases[] = {
      {"confirms at once", {true, R"({"status":"offline"})", ""}, 1},
      {"never confirms", {true, R"({"status":"online"})", ""}, 12},
      {"offline without its quotes", {true, "offline", ""}, 12},
      {"throws", {false, nullptr, "ReferenceError"}, 12},
      {"answers an object, not text", {true, Json{{"status", "offline"}}, ""}, 12},
      {"answers nothing", {true, nullptr, ""}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feige->evaluations.clear();
    feige->answers[offlineJs] = c.result;
    loadAndServe();
    ASSERT_EQ(runs(), 1) << "the first run follows the reply at once";
    EXPECT_EQ(feige->evaluations[0].world, "") << "in the page's own world";
    if (c.runs > 1) {
      scheduler.advance(1.9);
      EXPECT_EQ(runs(), 1);
      scheduler.advance(0.1);
      EXPECT_EQ(runs(), 2) << "2 s apart";
    }
    scheduler.advance(120);
    EXPECT_EQ(runs(), c.runs);
  }
}

TEST_F(FeigeOffline, QuickReloadsShareTheCount) {
  feige->answers[offlineJs] = ScriptResult{true, "busy", ""};
  loadAndServe();
  scheduler.advance(4);  // runs at 0, 2 and 4 s
  EXPECT_EQ(runs(), 3);
  EXPECT_EQ(monitor().engine.views.offlineTries, 3);
  loadAndServe();
  EXPECT_EQ(monitor().engine.views.offlineTries, 1) << "a new load starts the count again";
  scheduler.advance(120);
  // Both series keep running on one count: twelve runs after the reset, then both stop.
  EXPECT_EQ(runs(), 3 + 12);
}

TEST_F(FeigeOffline, NoScriptNoRun) {
  const std::optional<std::string> replies[] = {
      std::nullopt, "{}", R"({"js":""})", R"({"js":42})", R"({"js":["x"]})", "[]", "\"js\"",
      Json{{"js", std::string(300 * 1024, ' ')}}.dump(),  // far past any script the service sends
  };
  for (const auto& r : replies) {
    SCOPED_TRACE(r.value_or("(no reply)").substr(0, 40));
    feige->finishLoad(feigePage);
    ASSERT_TRUE(reply("/api/native/js/offline", r));
    scheduler.advance(10);
    // The shop picker looks at every loaded page; nothing else may run.
    const std::string pickerReading = scriptCall(pageScript("shop_pick_read.js"), Json::array());
    for (const auto& e : feige->evaluations) EXPECT_EQ(e.script, pickerReading);
  }
}

TEST_F(FeigeOffline, StopsWithItsPage) {
  feige->answers[offlineJs] = ScriptResult{true, "busy", ""};
  feige->finishLoad(feigePage);
  std::weak_ptr<FakeWebView> weak = feige;
  monitor().parkTab("im");
  feige.reset();
  ASSERT_TRUE(weak.expired());
  ASSERT_TRUE(reply("/api/native/js/offline", Json{{"js", offlineJs}}.dump()));
  scheduler.advance(30);
  EXPECT_EQ(monitor().engine.views.offlineTries, 0) << "nothing ran";
}

}  // namespace
}  // namespace orv::test
