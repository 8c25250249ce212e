#include <gtest/gtest.h>

#include "engine/capture.h"
#include "engine/monitor_runner.h"
#include "service/endpoints.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

ScriptResult okResult(Json value) { return {true, std::move(value), ""}; }

TEST(MonitorRules, IngestBody) {
  const std::vector<CaptureRecord> caps{{"https://a.example/api/x", R"({"n":1})"}};
  struct Case {
    const char* name;
    Json page;
    ScriptResult result;
    Json expected;
  };
  const Case cases[] = {
      {"object text merges its keys, its own page_id wins",
       Json{{"url", "https://a.example/"}, {"id", 7}},
       okResult(R"({"page_id":"mine","rows":[1,2],"caps":"x"})"),
       Json{{"page_id", "mine"}, {"caps", "x"}, {"rows", {1, 2}}}},
      {"a number reports the address and an empty text", Json{{"id", "p1"}}, okResult(42),
       Json{{"page_id", "p1"},
            {"caps", {{{"url", "https://a.example/api/x"}, {"body", R"({"n":1})"}}}},
            {"final_url", "https://a.example/page"},
            {"text", ""}}},
      {"a failed script likewise, and no id gives 0", Json::object(), ScriptResult{false, nullptr, "boom"},
       Json{{"page_id", 0},
            {"caps", {{{"url", "https://a.example/api/x"}, {"body", R"({"n":1})"}}}},
            {"final_url", "https://a.example/page"},
            {"text", ""}}},
      {"a text holding a list is not an object", Json{{"id", nullptr}}, okResult("[1,2]"),
       Json{{"page_id", nullptr},
            {"caps", {{{"url", "https://a.example/api/x"}, {"body", R"({"n":1})"}}}},
            {"final_url", "https://a.example/page"},
            {"text", ""}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(monitor::ingestBody(c.page, caps, c.result, "https://a.example/page"), c.expected) << c.name;
}

TEST(MonitorRules, PageAddressesAndSeconds) {
  EXPECT_EQ(monitor::pageAddress(Json{{"url", "https://fxg.jinritemai.com/x?a=1"}}),
            std::optional<std::string>("https://fxg.jinritemai.com/x?a=1"));
  for (const Json& bad : {Json::object(), Json{{"url", 5}}, Json{{"url", "not a url"}},
                          Json{{"url", "javascript:alert(1)"}}, Json{{"url", "file:///etc/passwd"}}})
    EXPECT_FALSE(monitor::pageAddress(bad)) << bad.dump();
  EXPECT_EQ(monitor::pageSeconds(Json{{"gap", 2}}, "gap", 5), 2);
  EXPECT_EQ(monitor::pageSeconds(Json{{"gap", "2"}}, "gap", 5), 5);
  EXPECT_EQ(monitor::pageSeconds(Json{{"gap", -3}}, "gap", 5), 0);
  EXPECT_EQ(monitor::lengthOf(okResult(4000.0)), 4000);
  EXPECT_EQ(monitor::lengthOf(okResult("4000")), 0);
  EXPECT_EQ(monitor::lengthOf(ScriptResult{false, nullptr, "x"}), 0);
}

class EngineMonitor : public ::testing::Test, public ShopFixture {
protected:
  // Starts a run of `plan` through a tick.
  void startRun(const std::string& plan) {
    monitor().tick(false);
    ASSERT_TRUE(reply("/api/native/monitor/plan", plan));
  }
  std::shared_ptr<FakeWebView> probe() {
    return std::static_pointer_cast<FakeWebView>(monitor().engine.run.probe);
  }
  // The settle check's reading of the page's text length.
  static std::string textLength() { return scriptCall(pageScript("text_length.js"), Json::array()); }
  int evaluationsOf(const std::string& script) {
    int n = 0;
    for (const auto& e : probe()->evaluations) n += e.script == script;
    return n;
  }
};

TEST_F(EngineMonitor, SettleRule) {
  struct Case {
    double wait;
    int length;
    double collectedAfter;
  };
  // Four equal readings (8 s), the page's wait, 600 characters, else the 50 s limit.
  const Case cases[] = {{0, 4000, 8}, {20, 4000, 20}, {0, 100, 50}, {10, 599, 50}, {10, 600, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE("wait " + std::to_string(c.wait) + ", length " + std::to_string(c.length));
    auto& m = monitor();
    m.engine.run.busy = false;
    Json plan = {{"due", true}, {"extract", "readIt()"},
                 {"pages", {{{"url", "https://fxg.jinritemai.com/p"}, {"wait", c.wait}, {"id", 1}}}}};
    startRun(plan.dump());
    ASSERT_TRUE(probe());
    probe()->answers[textLength()] = okResult(c.length);
    const int before = evaluationsOf("readIt()");
    const double start = scheduler.now();
    double collectedAt = -1;
    for (int s = 1; s <= 60 && collectedAt < 0; ++s) {
      scheduler.advance(1);
      if (evaluationsOf("readIt()") > before) collectedAt = scheduler.now() - start;
    }
    EXPECT_EQ(collectedAt, c.collectedAfter);
    EXPECT_FALSE(m.engine.run.current) << "collected pages leave no current page";
    // The ingest's reply ends the run after the gap.
    ASSERT_TRUE(reply("/api/native/monitor/ingest", "{}"));
    scheduler.advance(5);
    EXPECT_FALSE(m.engine.run.busy);
  }
}

TEST_F(EngineMonitor, CapturesArrivingKeepThePageUnsettled) {
  auto& m = monitor();
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/p","wait":0}]})");
  probe()->answers[textLength()] = okResult(4000);
  for (int i = 0; i < 6; ++i) {
    scheduler.advance(2);
    m.engine.run.caps.push_back({"https://fxg.jinritemai.com/api/" + std::to_string(i), "{}"});
  }
  EXPECT_EQ(evaluationsOf("''"), 0) << "a new response each check: not settled at 12 s";
  scheduler.advance(8);
  EXPECT_EQ(evaluationsOf("''"), 1) << "four quiet readings later it is";
  ASSERT_EQ(bodiesTo("/api/native/monitor/ingest").size(), 1u);
  EXPECT_EQ(bodiesTo("/api/native/monitor/ingest")[0]["caps"].size(), 6u);
  EXPECT_TRUE(m.engine.run.caps.empty());
}

TEST_F(EngineMonitor, ProbeIsMadeOnceOnTheDefaultStoreWithTheCaptureSwitch) {
  auto& m = monitor();
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/a","gap":1}]})");
  auto p = probe();
  ASSERT_TRUE(p);
  const auto& c = p->config();
  EXPECT_EQ(c.store->identifier(), "");
  EXPECT_TRUE(c.keepRunningWhenHidden);
  EXPECT_TRUE(c.mediaNeedsUserAction);
  EXPECT_EQ(c.applicationName, ShopMonitor::uaSuffix());
  EXPECT_TRUE(p->content().handler("orvcap"));
  ASSERT_EQ(p->content().scripts().size(), 2u);
  EXPECT_EQ(p->content().scripts()[0].source, "/*hook*/");
  EXPECT_EQ(p->content().scripts()[1].source, captureSwitchScript(pageScript("capture_switch.js"), true));
  for (const auto& s : p->content().scripts()) {
    EXPECT_FALSE(s.mainFrameOnly);
    EXPECT_EQ(s.time, InjectionTime::DocumentStart);
  }
  EXPECT_EQ(p->loads, std::vector<std::string>{"https://fxg.jinritemai.com/a"});
  EXPECT_EQ(awakeHolds, std::vector<std::string>{"检查抖店后台"});
  scheduler.advance(50);
  ASSERT_TRUE(reply("/api/native/monitor/ingest", "{}"));
  scheduler.advance(1);
  EXPECT_FALSE(m.engine.run.busy);
  EXPECT_FALSE(m.engine.run.activity);
  EXPECT_EQ(awakeReleased, std::vector<std::uint64_t>{1});
  EXPECT_EQ(p->htmlLoads.back(), std::make_pair(std::string(), std::string()));
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/b"}]})");
  EXPECT_EQ(probe(), p) << "the probe lives on";
  EXPECT_EQ(p->loads.back(), "https://fxg.jinritemai.com/b");
}

TEST_F(EngineMonitor, PlansThatStartNothing) {
  const char* plans[] = {
      R"({"due":true,"pages":[]})",
      R"({"due":false,"pages":[{"url":"https://a.example/"}]})",
      R"({"due":"true","pages":[{"url":"https://a.example/"}]})",
      R"({"due":true,"pages":[{"url":"https://a.example/"}, 3]})",
      R"({"due":true,"pages":{"url":"https://a.example/"}})",
      R"([1,2])",
  };
  auto& m = monitor();
  for (const char* plan : plans) {
    startRun(plan);
    EXPECT_FALSE(m.engine.run.busy) << plan;
  }
  monitor().tick(false);
  ASSERT_TRUE(reply("/api/native/monitor/plan", std::nullopt));
  EXPECT_FALSE(m.engine.run.busy);
  EXPECT_FALSE(m.engine.run.probe);
  EXPECT_TRUE(to("/api/native/monitor/done").empty());
}

TEST_F(EngineMonitor, InvalidPagesAreSkippedWithoutIngest) {
  auto& m = monitor();
  startRun(R"j({"due":true,"pages":[{"url":7},{"url":"javascript:alert(1)"},{"wait":1},
           {"url":"https://fxg.jinritemai.com/ok","id":"k"}]})j");
  EXPECT_EQ(probe()->loads, std::vector<std::string>{"https://fxg.jinritemai.com/ok"});
  EXPECT_EQ(m.engine.run.current->value("id", ""), "k");
  EXPECT_TRUE(to("/api/native/monitor/ingest").empty());
}

TEST_F(EngineMonitor, APageThatDoesNotOpenIsNeitherReadNorPosted) {
  auto& m = monitor();
  startRun(R"j({"due":true,"extract":"readIt()","pages":[{"url":"https://fxg.jinritemai.com/1","gap":3,"id":1},
           {"url":"https://fxg.jinritemai.com/2","id":2}]})j");
  auto p = probe();
  p->answers[textLength()] = okResult(4000);
  scheduler.advance(4);
  // A load stopped on purpose is no failure: the page stays current.
  WebError cancelled;
  cancelled.cancelled = true;
  p->failLoad(cancelled);
  EXPECT_TRUE(m.engine.run.current);

  WebError refused;
  refused.problem = LoadProblem::Refused;
  refused.url = "https://fxg.jinritemai.com/1";
  p->failLoad(refused);
  EXPECT_FALSE(m.engine.run.current);
  EXPECT_TRUE(p->failurePages.empty()) << "the probe shows no failure page";
  ASSERT_EQ(p->htmlLoads.size(), 1u) << "what the probe showed before is dropped";
  EXPECT_EQ(p->htmlLoads[0].first, "");
  // The run goes on with the next page after the failed page's gap, as after a posted page.
  scheduler.advance(2.9);
  EXPECT_EQ(p->loads.size(), 1u);
  scheduler.advance(0.1);
  EXPECT_EQ(p->loads, (std::vector<std::string>{"https://fxg.jinritemai.com/1", "https://fxg.jinritemai.com/2"}));
  scheduler.advance(12);
  EXPECT_EQ(evaluationsOf("readIt()"), 1);
  const auto ingests = bodiesTo("/api/native/monitor/ingest");
  ASSERT_EQ(ingests.size(), 1u);
  EXPECT_EQ(ingests[0]["page_id"], 2);
}

TEST_F(EngineMonitor, StopEndsTheRunAfterTheGapAndDoneRefreshesStatus) {
  auto& m = monitor();
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/1","gap":2},
           {"url":"https://fxg.jinritemai.com/2"}]})");
  scheduler.advance(50);
  ASSERT_TRUE(reply("/api/native/monitor/ingest", R"({"stop":true})"));
  scheduler.advance(1.5);
  EXPECT_TRUE(to("/api/native/monitor/done").empty());
  scheduler.advance(0.5);
  ASSERT_EQ(bodiesTo("/api/native/monitor/done"), std::vector<Json>{Json::object()});
  EXPECT_FALSE(m.engine.run.busy);
  EXPECT_EQ(probe()->loads.size(), 1u) << "the second page is never read";
  const auto statusBefore = to("/api/native/status").size();
  ASSERT_TRUE(reply("/api/native/monitor/done", std::nullopt));
  EXPECT_EQ(to("/api/native/status").size(), statusBefore + 1) << "even without a done reply";
}

TEST_F(EngineMonitor, DonePerformsAPendingReload) {
  auto& m = monitor();
  m.openTab("fxg");
  auto tab = fake("fxg");
  tab->currentUrl = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/1","gap":0}]})");
  m.reloadCurrent();
  EXPECT_TRUE(m.memory.pendingReload) << "the working tab waits for the run";
  const int reloads = tab->originReloads;
  scheduler.advance(50);
  ASSERT_TRUE(reply("/api/native/monitor/ingest", "{}"));
  EXPECT_FALSE(m.memory.pendingReload);
  EXPECT_EQ(tab->originReloads, reloads + 1);
}

TEST_F(EngineMonitor, WatchdogEndsAHungRun) {
  auto& m = monitor();
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/1"}]})");
  scheduler.advance(50);  // collected; the ingest reply never comes
  ASSERT_EQ(to("/api/native/monitor/ingest").size(), 1u);
  scheduler.advance(540);
  EXPECT_TRUE(m.engine.run.busy);
  EXPECT_TRUE(to("/api/native/monitor/done").empty());
  const auto plansBefore = to("/api/native/monitor/plan").size();
  scheduler.advance(40);  // the first 30 s tick past 600 s
  EXPECT_FALSE(m.engine.run.busy);
  EXPECT_EQ(to("/api/native/monitor/done").size(), 1u);
  EXPECT_EQ(to("/api/native/monitor/plan").size(), plansBefore + 1) << "that tick asks for a plan again";
  // A late ingest reply still calls next, which does nothing outside a run.
  ASSERT_TRUE(reply("/api/native/monitor/ingest", "{}"));
  scheduler.advance(5);
  EXPECT_EQ(to("/api/native/monitor/done").size(), 1u);
}

TEST_F(EngineMonitor, ALateIngestReplyOfAnEndedRunLeavesTheNextRunAlone) {
  auto& m = monitor();
  const std::string a1 = "https://fxg.jinritemai.com/A1", b1 = "https://fxg.jinritemai.com/B1",
                    b2 = "https://fxg.jinritemai.com/B2";
  startRun(R"({"due":true,"pages":[{"url":")" + a1 + R"(","gap":0}]})");
  scheduler.advance(50);  // A1 is read; its ingest is never answered in time
  scheduler.advance(580);  // the watchdog's tick ends the run and asks for a plan again
  ASSERT_FALSE(m.engine.run.busy);
  ASSERT_TRUE(reply("/api/native/monitor/plan",
                    R"({"due":true,"pages":[{"url":")" + b1 + R"("},{"url":")" + b2 + R"("}]})"));
  ASSERT_EQ(probe()->loads, (std::vector<std::string>{a1, b1}));

  ASSERT_TRUE(reply("/api/native/monitor/ingest", R"({"stop":true})"));  // A1's, at last
  scheduler.advance(1);
  EXPECT_EQ(probe()->loads, (std::vector<std::string>{a1, b1})) << "B1 is not cut short";
  ASSERT_TRUE(m.engine.run.current);
  EXPECT_EQ(text(*m.engine.run.current, "url"), b1);
  EXPECT_EQ(m.engine.run.queue.size(), 1u) << "the old run's stop is not this run's";
  EXPECT_EQ(to("/api/native/monitor/done").size(), 1u);

  scheduler.advance(49);
  ASSERT_EQ(to("/api/native/monitor/ingest").size(), 2u);
  ASSERT_TRUE(reply("/api/native/monitor/ingest", "{}"));
  scheduler.advance(5);
  EXPECT_EQ(probe()->loads.back(), b2);
}

TEST_F(EngineMonitor, AStaleReadingIsNotPosted) {
  auto& m = monitor();
  startRun(R"j({"due":true,"extract":"readIt()","pages":[{"url":"https://fxg.jinritemai.com/A1"}]})j");
  scheduler.advance(50);
  ASSERT_EQ(to("/api/native/monitor/ingest").size(), 1u);
  // The run ends while the reading of a page is still out, and a new one starts.
  m.engine.run.current = Json{{"url", "https://fxg.jinritemai.com/A2"}};
  m.collect();
  m.finish();
  startRun(R"({"due":true,"pages":[{"url":"https://fxg.jinritemai.com/B1"}]})");
  scheduler.advance(0);
  EXPECT_EQ(to("/api/native/monitor/ingest").size(), 1u) << "the reading came back after its run ended";
  EXPECT_TRUE(m.engine.run.busy);
}

TEST_F(EngineMonitor, EveryUnusablePageIsSkippedWithoutGrowingTheStack) {
  auto& m = monitor();
  std::string pages;
  for (int i = 0; i < 100000; ++i) pages += R"({"url":"javascript:x"},)";
  startRun(R"({"due":true,"pages":[)" + pages + R"({"url":"https://fxg.jinritemai.com/ok"}]})");
  EXPECT_EQ(probe()->loads, std::vector<std::string>{"https://fxg.jinritemai.com/ok"});
  EXPECT_TRUE(m.engine.run.queue.empty());
  scheduler.advance(50);
  ASSERT_TRUE(reply("/api/native/monitor/ingest", "{}"));
  scheduler.advance(5);
  ASSERT_EQ(to("/api/native/monitor/done").size(), 1u);

  pages.pop_back();
  startRun(R"({"due":true,"pages":[)" + pages + "]}");
  EXPECT_FALSE(m.engine.run.busy) << "a plan of nothing readable ends at once";
  EXPECT_EQ(to("/api/native/monitor/done").size(), 2u);
  EXPECT_EQ(to("/api/native/monitor/ingest").size(), 1u);
}

TEST_F(EngineMonitor, CheckNowTicksEvenWhenTheRunRequestFails) {
  auto& m = monitor();
  m.checkNow();
  ASSERT_EQ(bodiesTo("/api/native/monitor/run"), std::vector<Json>{Json::object()});
  const auto plansBefore = to("/api/native/monitor/plan").size();
  ASSERT_TRUE(reply("/api/native/monitor/run", std::nullopt));
  EXPECT_EQ(to("/api/native/monitor/plan").size(), plansBefore + 1);
}

TEST_F(EngineMonitor, MenuCommandsReachTheMonitor) {
  monitor().ensureBackendWindow();
  d->perform("checkNow");  // "立即检查一次"
  EXPECT_EQ(to("/api/native/monitor/run").size(), 1u);
  d->perform("addCurrentPage");  // "把抖店后台当前页面加入店铺监控", refused without the window
  EXPECT_EQ(win.alerts, std::vector<std::string>{"先打开「抖店后台」窗口，进到想监控的页面，再点这一项。"});
}

TEST_F(EngineMonitor, AlertsBeforeTheWindowExistsAreShownOnTheirOwn) {
  auto& m = monitor();
  d->perform("addCurrentPage");
  EXPECT_EQ(windowsMade, 0);
  EXPECT_EQ(loneAlerts, std::vector<std::string>{"先打开「抖店后台」窗口，进到想监控的页面，再点这一项。"});
  m.ensureBackendWindow();
  m.addCurrentPage();
  EXPECT_EQ(loneAlerts.size(), 1u) << "with the window, its own alert";
  EXPECT_EQ(win.alerts.size(), 1u);
}

TEST_F(EngineMonitor, AddCurrentPage) {
  auto& m = monitor();
  m.addCurrentPage();
  m.openTab("fxg");
  fake("fxg")->currentUrl = "https://fxg.jinritemai.com/ffa/g/list";
  win.visible = false;
  m.addCurrentPage();
  const std::string refusal = "先打开「抖店后台」窗口，进到想监控的页面，再点这一项。";
  EXPECT_EQ(win.alerts, std::vector<std::string>{refusal}) << "the hidden window's refusal";
  EXPECT_TRUE(to("/api/native/monitor/addpage").empty());

  win.visible = true;
  fake("fxg")->currentTitle = "商品";
  struct Case {
    std::optional<std::string> reply;
    std::string alert;
  };
  const Case cases[] = {
      {R"({"ok":true,"added":true})", "已加入店铺监控：商品\n下一轮检查就会看这个页面。"},
      {R"({"ok":true,"added":false})", "这个页面已经在监控里了。"},
      {R"({"ok":false,"error":"关了"})", "关了"},
      {std::nullopt, "没加进去：先在Orvane的「店铺监控」里打开监控。"},
  };
  for (const auto& c : cases) {
    m.addCurrentPage();
    auto bodies = bodiesTo("/api/native/monitor/addpage");
    EXPECT_EQ(bodies.back(), (Json{{"url", "https://fxg.jinritemai.com/ffa/g/list"}, {"title", "商品"}}));
    ASSERT_TRUE(reply("/api/native/monitor/addpage", c.reply));
    EXPECT_EQ(win.alerts.back(), c.alert);
  }
}

}  // namespace
}  // namespace orv::test
