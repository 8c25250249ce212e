#include <gtest/gtest.h>

#include "engine/capture.h"
#include "engine/crawl.h"
#include "engine/monitor_runner.h"
#include "fakes/scoped_locale.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

const std::string switchOn = captureSwitchScript(pageScript("capture_switch.js"), true);
const std::string switchOff = captureSwitchScript(pageScript("capture_switch.js"), false);
constexpr const char* stepPath = "/api/native/crawl/step";

TEST(CrawlRules, LaneNamesStepBodyAndDelay) {
  for (const char* good : {"a", "ads", "abcdefghij"}) EXPECT_TRUE(crawl::validLaneName(good)) << good;
  for (const char* bad : {"", "Ads", "ads2", "abcdefghijk", "a-b", "a b", "ä"})
    EXPECT_FALSE(crawl::validLaneName(bad)) << bad;

  const std::string lane = "ads";
  EXPECT_EQ(crawl::stepBody({{"https://x/api", "{}"}}, "r", "https://x/", std::string("compass"), &lane),
            (Json{{"caps", {{{"url", "https://x/api"}, {"body", "{}"}}}},
                  {"result", "r"},
                  {"v", 4},
                  {"url", "https://x/"},
                  {"tab", "compass"},
                  {"lane", "ads"}}));
  EXPECT_EQ(crawl::stepBody({}, "", "", std::nullopt, nullptr),
            (Json{{"caps", Json::array()}, {"result", ""}, {"v", 4}, {"url", ""}, {"tab", ""}}));

  struct Case {
    Json reply;
    double delay;
  };
  const Case cases[] = {{Json::object(), 3.0}, {Json{{"delay", 0.5}}, 0.5}, {Json{{"delay", "1"}}, 3.0},
                        {Json{{"delay", -4}}, 0}, {Json{{"delay", nullptr}}, 3.0}};
  for (const auto& c : cases) EXPECT_EQ(crawl::delayOf(c.reply), c.delay) << c.reply.dump();

  EXPECT_EQ(crawl::resultText({true, "text", ""}), "text");
  for (const ScriptResult& other : {ScriptResult{true, 5, ""}, ScriptResult{true, Json::object(), ""},
                                    ScriptResult{true, nullptr, ""}, ScriptResult{false, nullptr, "thrown"}})
    EXPECT_EQ(crawl::resultText(other), "");
}

class EngineCrawl : public ::testing::Test, public ShopFixture {
protected:
  int count(const std::shared_ptr<FakeWebView>& view, const std::string& script) {
    int n = 0;
    for (const auto& e : view->evaluations) n += e.script == script;
    return n;
  }
  bool armed(const std::shared_ptr<FakeWebView>& view) {
    for (const auto& s : view->content().scripts())
      if (s.source == switchOn) return true;
    return false;
  }
  void capture(const std::shared_ptr<WebView>& from, const std::string& url, const std::string& body) {
    ScriptMessage message;
    message.name = "orvcap";
    message.body = Json{{"url", url}, {"body", body}};
    message.view = from;
    monitor().captured(message);
  }
  Json lastStep() { return bodiesTo(stepPath).back(); }
  // Answers every open step request of the lanes (or of the main crawl) with `body`.
  void answerSteps(bool lanes, const std::string& body) {
    for (std::size_t i = 0; i < http.sent.size(); ++i) {
      const auto& s = http.sent[i];
      if (s.answered || s.request.url.find(stepPath) == std::string::npos) continue;
      if (Json::parse(s.request.body.value_or("{}")).contains("lane") == lanes) http.answer(i, 200, body);
    }
    scheduler.runDue();
  }
  std::size_t steps() { return to(stepPath).size(); }
  // A click in the backend window while `key` is shown, with the input watch on.
  void clickIn(const std::string& key) {
    auto& m = monitor();
    m.watchUserInput();
    m.webState.currentKey = key;
    win.events.userInput();
  }
};

TEST_F(EngineCrawl, AThreeStepCrawl) {
  auto& m = monitor();
  m.startCrawl();
  EXPECT_TRUE(m.engine.crawls.main->running);
  EXPECT_EQ(awakeHolds, std::vector<std::string>{"后台读取店铺数据"}) << "idle sleep held while crawling";
  EXPECT_EQ(lastStep(), (Json{{"caps", Json::array()}, {"result", ""}, {"v", 4}, {"url", ""}, {"tab", ""}}));

  // Step 1: open a page in the Compass tab, run a script after a second.
  ASSERT_TRUE(reply(stepPath, R"j({"tab":"compass","open":"https://compass.jinritemai.com/shop","js":"readIt()","delay":1})j"));
  auto tab = fake("compass");
  ASSERT_TRUE(tab);
  EXPECT_EQ(m.engine.crawls.main->tab, std::optional<std::string>("compass"));
  EXPECT_EQ(tab->loads, std::vector<std::string>{"https://compass.jinritemai.com/shop"});
  EXPECT_TRUE(armed(tab));
  EXPECT_EQ(count(tab, switchOn), 1);
  tab->currentUrl = "https://compass.jinritemai.com/shop";
  capture(tab, "https://compass.jinritemai.com/api/a", R"j({"n":1})j");
  tab->answers["readIt()"] = ScriptResult{true, "R1", ""};
  scheduler.advance(1);
  EXPECT_EQ(count(tab, "readIt()"), 1);
  scheduler.advance(1.4);
  EXPECT_EQ(steps(), 1u) << "the next step waits 1.5 s after the script";
  scheduler.advance(0.1);
  ASSERT_EQ(steps(), 2u);
  EXPECT_EQ(lastStep(), (Json{{"caps", {{{"url", "https://compass.jinritemai.com/api/a"}, {"body", R"j({"n":1})j"}}}},
                              {"result", "R1"},
                              {"v", 4},
                              {"url", "https://compass.jinritemai.com/shop"},
                              {"tab", "compass"}}));
  EXPECT_TRUE(m.engine.crawls.main->caps.empty()) << "sent captures leave the buffer";

  // Step 2: the same address is not loaded again; a script that gives no text reports "".
  ASSERT_TRUE(reply(stepPath, R"j({"open":"https://compass.jinritemai.com/shop","js":"count()","delay":0})j"));
  EXPECT_EQ(tab->loads.size(), 1u);
  tab->answers["count()"] = ScriptResult{true, 12, ""};
  scheduler.advance(1.5);
  ASSERT_EQ(steps(), 3u);
  EXPECT_EQ(lastStep()["result"], "");

  // Step 3: done. Capture goes off, the hold ends, the status is asked for at once.
  const auto statusBefore = to("/api/native/status").size();
  ASSERT_TRUE(reply(stepPath, R"j({"done":true})j"));
  EXPECT_FALSE(m.engine.crawls.main->running);
  EXPECT_FALSE(m.engine.crawls.main->tab);
  EXPECT_FALSE(m.engine.crawls.main->activity);
  EXPECT_EQ(awakeReleased, std::vector<std::uint64_t>{1});
  EXPECT_FALSE(armed(tab));
  EXPECT_EQ(count(tab, switchOff), 1);
  EXPECT_EQ(to("/api/native/status").size(), statusBefore + 1);
  capture(tab, "https://compass.jinritemai.com/api/b", "{}");
  EXPECT_TRUE(m.engine.crawls.main->caps.empty()) << "an idle tab's captures are dropped";
}

TEST_F(EngineCrawl, ATabShowingTheFailurePageIsNoPageToRead) {
  auto& m = monitor();
  m.startCrawl();
  const std::string page = "https://compass.jinritemai.com/shop";
  ASSERT_TRUE(reply(stepPath, R"j({"tab":"compass","open":"https://compass.jinritemai.com/shop","delay":0})j"));
  auto tab = fake("compass");
  ASSERT_TRUE(tab);
  WebError refused;
  refused.problem = LoadProblem::Refused;
  refused.url = page;
  tab->failLoad(refused);
  ASSERT_TRUE(tab->failure);
  // Whatever the failure page would post is nobody's capture.
  capture(tab, "https://compass.jinritemai.com/api/a", R"j({"n":1})j");
  scheduler.advance(1.5);
  ASSERT_EQ(steps(), 2u);
  EXPECT_EQ(lastStep()["url"], "") << "no page, no address";
  EXPECT_TRUE(lastStep()["caps"].empty());

  // A script step is not run in it; the same address asked again is loaded again.
  ASSERT_TRUE(reply(stepPath, R"j({"open":"https://compass.jinritemai.com/shop","js":"readIt()","delay":1})j"));
  EXPECT_EQ(tab->loads, (std::vector<std::string>{page, page}));
  tab->answers["readIt()"] = ScriptResult{true, "from the failure page", ""};
  scheduler.advance(1);
  EXPECT_EQ(count(tab, "readIt()"), 0);
  ASSERT_EQ(steps(), 3u);
  EXPECT_EQ(lastStep()["result"], "");

  // Once the page opens, it is read as usual.
  tab->finishLoad(page);
  ASSERT_TRUE(reply(stepPath, R"j({"js":"readIt()","delay":0})j"));
  scheduler.advance(1.5);
  EXPECT_EQ(count(tab, "readIt()"), 1);
  EXPECT_EQ(lastStep()["url"], page);
}

TEST_F(EngineCrawl, KicksRestartOnlyAStalledCrawl) {
  auto& m = monitor();
  m.kickCrawl();
  ASSERT_EQ(steps(), 1u);
  const auto gen = m.engine.crawls.main->gen;
  scheduler.advance(179);
  m.kickCrawl();
  EXPECT_EQ(steps(), 1u) << "alive: asked for a step less than 180 s ago";
  EXPECT_EQ(m.engine.crawls.main->gen, gen);
  scheduler.advance(21);
  m.kickCrawl();
  EXPECT_EQ(m.engine.crawls.main->gen, gen + 1);
  EXPECT_EQ(logLinesBesidesCookieWatch(), std::vector<std::string>{"窗口读取循环 3 分钟没动，作废重来（E37）"});
  EXPECT_EQ(awakeReleased, std::vector<std::uint64_t>{1}) << "the abandoned crawl's hold ends";
  EXPECT_EQ(m.engine.crawls.main->activity, std::optional<std::uint64_t>(2));
  ASSERT_EQ(steps(), 2u);
  // The abandoned crawl's reply, answered last, is ignored; the new one's is carried out.
  http.answer(http.sent.size() - 1, 200, R"j({"open":"https://fxg.jinritemai.com/new","delay":0})j");
  for (std::size_t i = 0; i < http.sent.size(); ++i)
    if (!http.sent[i].answered && http.sent[i].request.url.find(stepPath) != std::string::npos)
      http.answer(i, 200, R"j({"open":"https://fxg.jinritemai.com/old","delay":0})j");
  scheduler.runDue();
  EXPECT_EQ(fake("fxg")->loads, std::vector<std::string>{"https://fxg.jinritemai.com/new"});
}

TEST_F(EngineCrawl, FailedRequestsAreRetriedUnderTheirGeneration) {
  auto& m = monitor();
  m.startCrawl();
  ASSERT_TRUE(reply(stepPath, std::nullopt));
  scheduler.advance(4.9);
  EXPECT_EQ(steps(), 1u);
  scheduler.advance(0.1);
  ASSERT_EQ(steps(), 2u);
  ASSERT_TRUE(reply(stepPath, "[1,2]")) << "a reply that is no object counts as none";
  m.engine.crawls.main->running = false;  // abandoned meanwhile
  m.startCrawl();
  const auto now = steps();
  scheduler.advance(5);
  EXPECT_EQ(steps(), now) << "the old generation's retry does nothing";
}

TEST_F(EngineCrawl, UnknownTabClearsTheWorkingTabAndOpensQuietly) {
  auto& m = monitor();
  m.startCrawl();
  ASSERT_TRUE(reply(stepPath, R"j({"tab":"compass","delay":0})j"));
  EXPECT_EQ(m.engine.crawls.main->tab, std::optional<std::string>("compass"));
  scheduler.advance(0);
  for (const char* tab : {R"("nosuchtab")", R"("")", "7"}) {
    SCOPED_TRACE(tab);
    m.engine.crawls.main->tab = "compass";
    ASSERT_TRUE(reply(stepPath, std::string(R"({"tab":)") + tab + R"j(,"open":"https://pdd.example.invalid/a","delay":0})j"));
    EXPECT_FALSE(m.engine.crawls.main->tab);
    scheduler.advance(0);
  }
  // The quiet load took the address to the tab of the site it belongs to, which now works.
  ASSERT_TRUE(fake("fxg"));
  EXPECT_EQ(fake("fxg")->loads.back(), "https://pdd.example.invalid/a");
  EXPECT_EQ(m.webState.workKey, "fxg");
  EXPECT_TRUE(armed(fake("fxg")));
  EXPECT_EQ(win.presented, 0) << "the window is not brought forward";
}

TEST_F(EngineCrawl, AServiceTabIsKnownBeforeTheWindowIsBuilt) {
  defaults->set(prefs::extraTabs, Json::parse(R"([{"key":"shop-5","name":"五店","url":"https://fxg.jinritemai.com/",
      "own":true,"store":"11111111-2222-4333-8444-555555555555"}])"));
  auto& m = monitor();
  ASSERT_EQ(windowsMade, 0);
  m.startCrawl();
  ASSERT_TRUE(reply(stepPath, R"j({"tab":"shop-5","open":"https://fxg.jinritemai.com/five","delay":0})j"));
  EXPECT_EQ(m.engine.crawls.main->tab, std::optional<std::string>("shop-5"));
  ASSERT_TRUE(fake("shop-5"));
  EXPECT_EQ(fake("shop-5")->loads.back(), "https://fxg.jinritemai.com/five");
  EXPECT_EQ(fake("shop-5")->store()->identifier(), "11111111-2222-4333-8444-555555555555")
      << "read with the shop's own login, not the Doudian tab's";
  EXPECT_FALSE(fake("fxg"));
  // Building the window later keeps the tab records (and their stores) as they are.
  m.ensureBackendWindow();
  ASSERT_EQ(m.tabs.extras.size(), 1u);
  EXPECT_EQ(m.tabs.extras[0].store, "11111111-2222-4333-8444-555555555555");
}

TEST_F(EngineCrawl, OnlyWebPagesAreOpenedAndOddAddressesNeverStallTheCrawl) {
  auto& m = monitor();
  m.startCrawl();
  m.kickLane("qc");
  answerSteps(false, R"j({"tab":"compass","open":"javascript:alert(document.cookie)","delay":0})j");
  answerSteps(true, R"j({"tab":"qianchuan","open":"file:///etc/passwd","delay":0})j");
  scheduler.advance(0);
  ASSERT_TRUE(fake("qianchuan"));
  EXPECT_TRUE(fake("qianchuan")->loads.empty());
  EXPECT_EQ(logLinesBesidesCookieWatch().size(), 2u) << "each refusal is logged";
  ASSERT_EQ(steps(), 4u) << "both jobs go on";

  // Addresses that once made the URL type throw: the crawl asks for its next step.
  for (const char* odd : {"http:/.//?dcba;#e", "foo:/.//?a#b", "javascript://fxg.jinritemai.com/%0Aalert(1)"}) {
    SCOPED_TRACE(odd);
    const auto before = steps();
    answerSteps(false, Json{{"open", odd}, {"delay", 0}}.dump());
    scheduler.advance(0);
    EXPECT_EQ(steps(), before + 1);
  }
  for (const auto& [key, view] : m.webState.webs)
    for (const auto& load : fake(key)->loads) EXPECT_TRUE(load.starts_with("http")) << load;
}

TEST_F(EngineCrawl, MisshapenRepliesTakeTheDefaults) {
  auto& m = monitor();
  m.openTab("fxg");
  auto tab = fake("fxg");
  const auto loads = tab->loads.size();
  m.startCrawl();
  m.kickLane("ads");
  // Not a URL, no script, not done, no number: nothing is loaded and the next step comes after 3 s.
  const char* odd = R"j({"tab":"fxg","open":"not a url","js":7,"done":"true","delay":"1"})j";
  answerSteps(false, odd);
  answerSteps(true, odd);
  EXPECT_TRUE(m.engine.crawls.main->running);
  EXPECT_TRUE(m.engine.crawls.lanes.at("ads")->running);
  EXPECT_EQ(tab->loads.size(), loads);
  scheduler.advance(2.9);
  EXPECT_EQ(steps(), 2u);
  scheduler.advance(0.1);
  EXPECT_EQ(steps(), 4u);
}

TEST_F(EngineCrawl, DoneCarriesOutAReloadTheUserAskedFor) {
  auto& m = monitor();
  m.openTab("fxg");
  auto tab = fake("fxg");
  tab->currentUrl = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
  m.startCrawl();
  m.reloadCurrent();
  EXPECT_TRUE(m.memory.pendingReload);
  const int reloads = tab->originReloads + tab->reloads;
  ASSERT_TRUE(reply(stepPath, R"j({"done":true,"switch_shop":"12345"})j"));
  EXPECT_FALSE(m.memory.pendingReload);
  EXPECT_EQ(tab->originReloads + tab->reloads, reloads + 1);
}

TEST_F(EngineCrawl, StepsWaitForTheUserButDoneDoesNot) {
  auto& m = monitor();
  m.openTab("fxg");
  auto tab = fake("fxg");
  const auto loads = tab->loads.size();
  clickIn("compass");  // Compass and the default working tab are one platform
  const auto presenceBefore = to("/api/native/presence").size();
  m.startCrawl();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reply(stepPath, R"j({"open":"https://fxg.jinritemai.com/x","js":"go()","delay":0})j"));
    EXPECT_EQ(tab->loads.size(), loads);
    scheduler.advance(2);
  }
  EXPECT_EQ(steps(), 4u) << "asked again every 2 s";
  EXPECT_EQ(to("/api/native/presence").size(), presenceBefore + 3) << "forced past the 1 s throttle";
  EXPECT_EQ(count(tab, "go()"), 0);
  ASSERT_TRUE(reply(stepPath, R"j({"done":true,"open":"https://fxg.jinritemai.com/x"})j"));
  EXPECT_FALSE(m.engine.crawls.main->running) << "done is carried out at once";
  EXPECT_EQ(tab->loads.back(), "https://fxg.jinritemai.com/x");

  // 180 s after the click the steps go ahead.
  scheduler.advance(180);
  m.startCrawl();
  ASSERT_TRUE(reply(stepPath, R"j({"open":"https://fxg.jinritemai.com/y","js":"go()","delay":0})j"));
  EXPECT_EQ(tab->loads.back(), "https://fxg.jinritemai.com/y");
  EXPECT_EQ(count(tab, "go()"), 1);
}

TEST_F(EngineCrawl, AScriptResultAfterARestartIsNotStored) {
  auto& m = monitor();
  m.openTab("fxg");
  auto tab = fake("fxg");
  m.startCrawl();
  ASSERT_TRUE(reply(stepPath, R"j({"js":"slow()","delay":1})j"));
  m.engine.crawls.main->running = false;
  m.startCrawl();  // restarted before the delay ends
  scheduler.advance(1);
  EXPECT_EQ(count(tab, "slow()"), 0) << "the old generation's script never runs";

  ASSERT_TRUE(reply(stepPath, R"j({"js":"slow()","delay":1})j"));
  tab->answer = [&m](const std::string& script, const std::string&) {
    if (script == "slow()") {
      m.engine.crawls.main->running = false;
      m.startCrawl();  // restarted while the script runs
    }
    return ScriptResult{true, "old", ""};
  };
  scheduler.advance(1);
  ASSERT_EQ(count(tab, "slow()"), 1);
  EXPECT_EQ(m.engine.crawls.main->result, "");
  const auto now = steps();
  EXPECT_EQ(lastStep()["result"], "");
  scheduler.advance(2);
  EXPECT_EQ(steps(), now) << "no step follows the old script";
}

TEST_F(EngineCrawl, LaneNamesOutsideTheRuleAreIgnored) {
  auto& m = monitor();
  for (const char* name : {"Ads", "ads1", "abcdefghijk", ""}) m.kickLane(name);
  EXPECT_EQ(steps(), 0u);
  EXPECT_TRUE(m.engine.crawls.lanes.empty());
  EXPECT_TRUE(logLinesBesidesCookieWatch().empty());
}

TEST_F(EngineCrawl, ALaneWithoutATabStops) {
  auto& m = monitor();
  m.kickLane("ads");
  EXPECT_EQ(lastStep(), (Json{{"caps", Json::array()}, {"result", ""}, {"v", 4}, {"url", ""}, {"tab", ""},
                              {"lane", "ads"}}));
  ASSERT_TRUE(reply(stepPath, R"j({"tab":"nosuchtab","open":"https://fxg.jinritemai.com/x","js":"go()"})j"));
  EXPECT_FALSE(m.engine.crawls.lanes.at("ads")->running);
  EXPECT_TRUE(m.webState.webs.empty()) << "no tab was touched";
  EXPECT_EQ(logLinesBesidesCookieWatch(), std::vector<std::string>{
                            "同时读：ads 那条线后台没说在哪个界面读，停下（不在默认界面里读，防串店）"});
}

TEST_F(EngineCrawl, ALaneWorksInItsOwnTabBesideTheMainCrawl) {
  auto& m = monitor();
  m.startCrawl();
  m.kickLane("qc");
  ASSERT_EQ(steps(), 2u);
  ASSERT_TRUE(reply(stepPath, R"j({"tab":"qianchuan","open":"https://qianchuan.jinritemai.com/p","js":"q()","delay":1})j"));
  auto qc = fake("qianchuan");
  ASSERT_TRUE(qc);
  EXPECT_EQ(qc->loads, std::vector<std::string>{"https://qianchuan.jinritemai.com/p"});
  EXPECT_TRUE(armed(qc));
  EXPECT_TRUE(m.isLaneWeb(qc.get()));
  capture(qc, "https://qianchuan.jinritemai.com/api/q", R"j({"q":1})j");
  EXPECT_EQ(m.engine.crawls.lanes.at("qc")->caps.size(), 1u);
  EXPECT_TRUE(m.engine.crawls.main->caps.empty());
  qc->answers["q()"] = ScriptResult{true, "QR", ""};
  scheduler.advance(2.5);
  ASSERT_EQ(steps(), 3u);
  EXPECT_EQ(lastStep()["lane"], "qc");
  EXPECT_EQ(lastStep()["result"], "QR");
  EXPECT_EQ(lastStep()["tab"], "qianchuan");
  EXPECT_EQ(lastStep()["caps"].size(), 1u);

  // The main crawl moves into the same tab; the lane finishing there leaves capture on.
  answerSteps(true, R"j({"tab":"qianchuan","delay":60})j");
  answerSteps(false, R"j({"tab":"qianchuan","delay":60})j");
  ASSERT_EQ(m.jobWeb(), qc.get());
  scheduler.advance(60);
  answerSteps(true, R"j({"done":true})j");
  EXPECT_FALSE(m.engine.crawls.lanes.at("qc")->running);
  EXPECT_TRUE(m.engine.crawls.main->running);
  EXPECT_TRUE(armed(qc)) << "the main crawl still reads there";
  answerSteps(false, R"j({"done":true})j");
  EXPECT_FALSE(armed(qc));
}

TEST_F(EngineCrawl, AStalledLaneIsRestartedByItsNextKick) {
  auto& m = monitor();
  m.kickLane("ads");
  m.kickLane("ads");
  EXPECT_EQ(steps(), 1u);
  scheduler.advance(180);
  m.kickLane("ads");
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(m.engine.crawls.lanes.at("ads")->gen, 2);
  EXPECT_EQ(logLinesBesidesCookieWatch(), std::vector<std::string>{"同时读：ads 那条线 3 分钟没动，作废重来"});
}

class EnginePresence : public EngineCrawl {};

TEST_F(EnginePresence, GroupsAndTheWindowOfPresence) {
  auto& m = monitor();
  m.tabs.tabLabels["ads-1"]["plat"] = "dy";
  m.tabs.tabLabels["ads-2"]["plat"] = "tb";
  EXPECT_EQ(m.ubGroup("compass"), "dy");
  EXPECT_EQ(m.ubGroup("tbsycm"), "tb");
  EXPECT_EQ(m.ubGroup("ads-1"), "dy");
  EXPECT_EQ(m.ubGroup("ads-2"), "ads-2");
  EXPECT_EQ(m.ubGroup("u-123"), "u-123");

  m.ensureBackendWindow();
  win.events.userInput();
  EXPECT_FALSE(m.userHere(std::string("fxg"))) << "nothing counts before the input watch";
  clickIn("compass");
  win.key = false;  // then the user went to another application
  scheduler.advance(100);
  EXPECT_FALSE(m.userHere(std::string("tb")));
  EXPECT_TRUE(m.userHere(std::string("qianchuan")));
  EXPECT_TRUE(m.userHere(std::nullopt)) << "none means the default working tab";
  scheduler.advance(80);
  EXPECT_FALSE(m.userHere(std::string("qianchuan")));

  clickIn("ads-1");
  EXPECT_TRUE(m.userHere(std::string("fxg")));
  // In front, the shown tab's group counts even when the input came from elsewhere.
  m.engine.presence.lastInputKey = "";
  win.visible = win.key = true;
  m.webState.currentKey = "pdd";
  EXPECT_TRUE(m.userHere(std::string("pdd")));
  EXPECT_FALSE(m.userHere(std::string("fxg")));
}

TEST_F(EnginePresence, ReportsAreThrottledAndExact) {
  auto& m = monitor();
  m.ensureBackendWindow();
  scheduler.advance(20 * 86400);
  m.webState.currentKey = "ads-店";
  m.reportPresence();
  ASSERT_EQ(to("/api/native/presence").size(), 1u);
  EXPECT_EQ(Url::parse(to("/api/native/presence")[0]->request.url)->query(),
            "key=ads%2D%E5%BA%97&ikey=&front=0&idle=999999.00");
  m.watchUserInput();
  m.webState.currentKey = "fxg";
  win.visible = win.key = true;
  scheduler.advance(1);
  for (int i = 0; i < 10; ++i) {
    win.events.userInput();
    scheduler.advance(0.09);
  }
  ASSERT_EQ(to("/api/native/presence").size(), 2u) << "ten key presses within a second: one report";
  EXPECT_EQ(Url::parse(to("/api/native/presence")[1]->request.url)->query(), "key=fxg&ikey=fxg&front=1&idle=0.00");
}

TEST_F(EnginePresence, TheIdleTimeKeepsItsPointInEveryLocale) {
  test::ScopedNumericLocale comma(test::kCommaLocale);
  if (!comma.active()) GTEST_SKIP() << test::kCommaLocale << " is not installed; scripts/setup.sh makes it";
  auto& m = monitor();
  m.ensureBackendWindow();
  m.watchUserInput();
  win.events.userInput();
  scheduler.advance(2.25);
  m.reportPresence(true);
  const auto reports = to("/api/native/presence");
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(Url::parse(reports.back()->request.url)->query().ends_with("&idle=2.25"))
      << reports.back()->request.url;
}

TEST_F(EnginePresence, FocusReports) {
  auto& m = monitor();
  m.ensureBackendWindow();
  m.reportFocus();
  EXPECT_TRUE(to("/api/native/focus").empty()) << "nobody here";
  win.visible = win.key = true;
  struct Case {
    std::string key;
    std::string url;
    std::string focus;  // "" when none
  };
  const Case cases[] = {
      {"qianchuan", "", "qianchuan"},
      {"compass", "", "compass"},
      {"u-1", "https://qianchuan.jinritemai.com/board", "qianchuan"},
      {"u-2", "https://ad.oceanengine.com/x", "qianchuan"},
      {"u-3", "https://compass.jinritemai.com/shop", "compass"},
      {"fxg", "https://fxg.jinritemai.com/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    clickIn(c.key);
    if (!c.url.empty()) {
      m.web(c.key);
      fake(c.key)->currentUrl = c.url;
    }
    const auto before = to("/api/native/focus").size();
    m.reportFocus();
    auto sent = to("/api/native/focus");
    if (c.focus.empty()) {
      EXPECT_EQ(sent.size(), before);
    } else {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(Url::parse(sent.back()->request.url)->query(), "key=" + c.focus);
    }
  }
  scheduler.advance(90);
  const auto before = to("/api/native/focus").size();
  m.reportFocus();
  EXPECT_EQ(to("/api/native/focus").size(), before) << "90 s without input";
}

}  // namespace
}  // namespace orv::test
