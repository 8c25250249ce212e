// The "orvcap" router and the capture buffers: kinds, throttles, owners and limits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/capture.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

struct Routed {
  std::map<std::string, double> netLogAt;
  std::map<std::string, ReportWindow> perView;
  std::vector<std::string> logs;
  std::vector<Json> ads;
  std::vector<CaptureRecord> caps;

  void send(const Json& body, double now, const std::string& tab = "", bool probe = false,
            const std::string& handler = "orvcap") {
    CaptureRoute r;
    r.now = now;
    r.netLogAt = &netLogAt;
    r.perView = &perView;
    r.tabKey = tab;
    r.fromProbe = probe;
    r.log = [this](const std::string& line) { logs.push_back(line); };
    r.postAdsManual = [this](const Json& body) { ads.push_back(body); };
    r.capture = [this](CaptureRecord rec) { caps.push_back(std::move(rec)); };
    routeCaptureMessage(handler, body, r);
  }
};

Json msg(const std::string& url, const std::string& body) { return Json{{"url", url}, {"body", body}}; }

TEST(CaptureRouter, IgnoresOtherHandlersAndMisshapenBodies) {
  Routed r;
  r.send(msg("https://fxg.jinritemai.com/a", "{}"), 0, "fxg", false, "orvpw");
  r.send(Json::array({"url", "body"}), 0, "fxg");
  r.send(Json{{"url", "https://x.jd.com/"}}, 0, "fxg");
  r.send(Json{{"url", 5}, {"body", "{}"}}, 0, "fxg");
  r.send(Json{{"url", "https://x.jd.com/"}, {"body", Json::object()}}, 0, "fxg");
  EXPECT_TRUE(r.caps.empty());
  EXPECT_TRUE(r.logs.empty());
  r.send(msg("https://x.jd.com/api", "[1]"), 0, "jd");
  ASSERT_EQ(r.caps.size(), 1u);
  EXPECT_EQ(r.caps[0].url, "https://x.jd.com/api");
  EXPECT_EQ(r.caps[0].body, "[1]");
}

TEST(CaptureRouter, NetworkNotesOncePerKeyPer120Seconds) {
  Routed r;
  const Json note = msg("orvnet:fxg.jinritemai.com/api/x", R"({"st":401,"code":"","msg":"","frame":"f"})");
  r.send(note, 1000, "fxg");
  r.send(note, 1100, "fxg");
  r.send(note, 1120, "fxg");  // exactly 120 s: not yet
  r.send(note, 1000, "", true);
  r.send(note, 1000);
  ASSERT_EQ(r.logs.size(), 3u);
  EXPECT_EQ(r.logs[0], std::string("抖店掉线诊断：界面 fxg 请求 fxg.jinritemai.com/api/x 返回 ") +
                           R"({"st":401,"code":"","msg":"","frame":"f"})");
  EXPECT_NE(r.logs[1].find("界面 检查窗口 请求"), std::string::npos);
  EXPECT_NE(r.logs[2].find("界面 ? 请求"), std::string::npos);
  r.send(note, 1121, "fxg");
  EXPECT_EQ(r.logs.size(), 4u);
  EXPECT_TRUE(r.caps.empty()) << "a note is never a capture";

  // The body is cut to 220 characters, never inside one.
  Routed cut;
  cut.send(msg("orvnet:h/p", std::string(300, 'x') ), 0, "fxg");
  cut.send(msg("orvnet:h/p", std::string(300, 'x') ), 0, "compass");
  ASSERT_EQ(cut.logs.size(), 2u);
  EXPECT_EQ(cut.logs[0], "抖店掉线诊断：界面 fxg 请求 h/p 返回 " + std::string(220, 'x'));
  Routed wide;
  std::string han;
  for (int i = 0; i < 230; ++i) han += "登";
  wide.send(msg("orvnet:h/p", han), 0, "fxg");
  ASSERT_EQ(wide.logs.size(), 1u);
  EXPECT_EQ(wide.logs[0].size(), std::string("抖店掉线诊断：界面 fxg 请求 h/p 返回 ").size() + 220 * 3);
}

TEST(CaptureRouter, PopupReportsOncePerTitlePer600SecondsAcrossTabs) {
  Routed r;
  const Json ad = msg("orv:popup", Json{{"host", "fxg.jinritemai.com"}, {"title", "大促报名"}, {"text", "大促报名\n去报名"},
                                        {"btn", "去报名"}, {"kind", "ad"}}.dump());
  r.send(ad, 0, "fxg");
  r.send(ad, 300, "compass");
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_EQ(r.logs[0], "营销弹窗：界面 fxg（fxg.jinritemai.com）出现「大促报名」，按钮「去报名」——已在Orvane窗口里藏掉，没点任何按钮");
  r.send(ad, 601, "", true);
  ASSERT_EQ(r.logs.size(), 2u);
  EXPECT_NE(r.logs[1].find("界面 ?（"), std::string::npos) << "the probe is not a shop tab";

  const Json notice = msg("orv:popup", Json{{"host", "h"}, {"title", "平台公告"}, {"text", "平台公告\n接口下线\n"},
                                            {"btn", "了解详情"}, {"kind", "notice"}}.dump());
  r.send(notice, 700, "fxg");
  ASSERT_EQ(r.logs.size(), 3u);
  EXPECT_EQ(r.logs[2], "平台通知弹窗：界面 fxg（h）出现「平台公告」，按钮「了解详情」——已在Orvane窗口里藏掉，没点任何按钮；原文：平台公告 接口下线 ");

  // A body that is not JSON still logs, with empty fields.
  r.send(msg("orv:popup", "not json"), 800, "tb");
  ASSERT_EQ(r.logs.size(), 4u);
  EXPECT_EQ(r.logs[3], "营销弹窗：界面 tb（）出现「」，按钮「」——已在Orvane窗口里藏掉，没点任何按钮");
  EXPECT_TRUE(r.caps.empty());
}

TEST(CaptureRouter, ManualAdsReportsOnlyFromAdsTabs) {
  Routed r;
  r.send(msg("orv:adsmanual", R"({"id":"1234"})"), 0, "ads-qc");
  r.send(msg("orv:adsmanual", "{}"), 0, "ads-qc");
  r.send(msg("orv:adsmanual", "garbage"), 0, "ads-qc");
  r.send(msg("orv:adsmanual", R"({"id":"1"})"), 0, "fxg");
  r.send(msg("orv:adsmanual", R"({"id":"1"})"), 0, "", true);
  ASSERT_EQ(r.ads.size(), 3u);
  EXPECT_EQ(r.ads[0], (Json{{"key", "ads-qc"}, {"id", "1234"}}));
  EXPECT_EQ(r.ads[1], (Json{{"key", "ads-qc"}, {"id", ""}}));
  EXPECT_EQ(r.ads[2], (Json{{"key", "ads-qc"}, {"id", ""}}));
  EXPECT_TRUE(r.caps.empty());
}

Json popup(const std::string& title) {
  return msg("orv:popup", Json{{"title", title}, {"kind", "ad"}}.dump());
}

TEST(CaptureRouter, APageCannotFloodTheLog) {
  Routed r;
  // 20 000 popups with changing titles in 55 s, from a tab and from the probe.
  for (int i = 0; i < 20000; ++i) {
    r.send(popup("弹窗" + std::to_string(i)), i * 55.0 / 20000, "fxg");
    r.send(popup("探针" + std::to_string(i)), i * 55.0 / 20000, "", true);
  }
  EXPECT_EQ(r.logs.size(), 2u * reportLinesPerMinute) << "lines per view and minute";
  const Json note = msg("orvnet:fxg.jinritemai.com/api/x", R"({"st":401})");
  r.send(note, 56, "fxg");
  r.send(note, 56, "compass");
  EXPECT_EQ(r.logs.size(), 2u * reportLinesPerMinute + 1) << "another view has its own budget";
  r.send(note, 60, "fxg");
  EXPECT_EQ(r.logs.size(), 2u * reportLinesPerMinute + 2) << "a new minute, and the note was not used up";
  EXPECT_NE(r.logs.back().find("界面 fxg 请求"), std::string::npos);

  for (int i = 0; i < 30; ++i) r.send(msg("orv:adsmanual", R"({"id":"1"})"), 100, "ads-qc");
  EXPECT_EQ(r.ads.size(), static_cast<std::size_t>(reportLinesPerMinute));
}

TEST(CaptureRouter, KeyedMapsKeepTheNewestEntries) {
  Routed r;
  r.send(msg("orvnet:h/p", "{}"), 0, "compass");
  for (int i = 0; i < 40; ++i) r.send(msg("orvnet:h/p", "{}"), 0, "shop-" + std::to_string(i));
  // Slow enough for every title to be logged: the map fills with titles.
  const int titles = static_cast<int>(noteKeyLimit) + 50;
  for (int i = 0; i < titles; ++i) r.send(popup("t" + std::to_string(i)), 1 + i * 7.0, "fxg");
  EXPECT_EQ(r.logs.size(), 41u + titles);
  EXPECT_EQ(r.netLogAt.size(), noteKeyLimit);
  EXPECT_FALSE(r.netLogAt.count("compass")) << "the oldest entry went first";
  EXPECT_TRUE(r.netLogAt.count("pop:t" + std::to_string(titles - 1)));
  EXPECT_LE(r.perView.size(), noteKeyLimit);
}

TEST(CaptureRouter, MessagesLargerThanTheHookSendsAreIgnored) {
  Routed r;
  const std::string big(reportByteLimit + 1, 'x');
  r.send(msg("orvnet:h/p", big), 0, "fxg");
  r.send(msg("orv:popup", Json{{"title", "t"}, {"text", big}}.dump()), 0, "fxg");
  r.send(msg("orvnet:" + big, "{}"), 0, "fxg");
  r.send(msg("orv:adsmanual", R"({"id":")" + big + R"("})"), 0, "ads-qc");
  EXPECT_TRUE(r.logs.empty());
  EXPECT_TRUE(r.ads.empty());
  EXPECT_TRUE(r.netLogAt.empty()) << "an ignored message leaves no trace";

  r.send(msg("https://x.jd.com/" + std::string(captureUrlByteLimit, 'u'), "[1]"), 0, "jd");
  r.send(msg("https://x.jd.com/a", "[" + std::string(captureBodyByteLimit, '1') + "]"), 0, "jd");
  EXPECT_TRUE(r.caps.empty());
  r.send(msg("https://x.jd.com/a", "[" + std::string(captureBodyByteLimit - 2, '1') + "]"), 0, "jd");
  EXPECT_EQ(r.caps.size(), 1u) << "the largest body the hook sends still goes through";
}

// The hook sends its captures as lists of records; each record meets every check alone.
TEST(CaptureRouter, ListsOfRecordsAreRoutedOneByOne) {
  auto capture = [](int i) { return msg("https://x.jd.com/a?" + std::to_string(i), "[" + std::to_string(i) + "]"); };
  auto captures = [&](std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(capture(static_cast<int>(i)));
    return list;
  };
  auto urls = [&](std::vector<int> ids) {
    std::vector<std::string> out;
    for (int i : ids) out.push_back("https://x.jd.com/a?" + std::to_string(i));
    return out;
  };
  std::vector<int> all;
  for (int i = 0; i < static_cast<int>(captureBatchLimit); ++i) all.push_back(i);
  const Json note = msg("orvnet:fxg.jinritemai.com/api/x", R"({"st":401})");
  struct Case {
    const char* what;
    Json body;
    std::vector<std::string> kept;  // in order
    std::size_t logs;
  };
  const std::vector<Case> cases{
      {"a batch, in order", Json::array({capture(2), capture(0), capture(1)}), urls({2, 0, 1}), 0},
      {"an empty list", Json::array(), {}, 0},
      {"wrong types and shapes among good records",
       Json::array({capture(0), 5, "text", nullptr, true, Json::object(), Json{{"url", "https://x.jd.com/u"}},
                    Json{{"url", 5}, {"body", "{}"}}, Json{{"url", "https://x.jd.com/o"}, {"body", Json::object()}},
                    Json::array({capture(9)}), capture(1)}),
       urls({0, 1}), 0},
      {"records too large for the hook are dropped alone",
       Json::array({msg("https://x.jd.com/a?big", "[" + std::string(captureBodyByteLimit, '1') + "]"), capture(3),
                    msg("https://x.jd.com/" + std::string(captureUrlByteLimit, 'u'), "[1]"), capture(4)}),
       urls({3, 4}), 0},
      {"notes and popups in a list keep their throttles",
       Json::array({note, capture(5), note, popup("大促"), popup("大促"), note, capture(6)}), urls({5, 6}), 2},
      {"as many as a list may hold", captures(captureBatchLimit), urls(all), 0},
      {"one more: the whole list is ignored", captures(captureBatchLimit + 1), {}, 0},
      {"a huge list", captures(10000), {}, 0},
  };
  for (const Case& c : cases) {
    Routed r;
    r.send(c.body, 0, "jd");
    std::vector<std::string> kept;
    for (const auto& rec : r.caps) kept.push_back(rec.url);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(r.logs.size(), c.logs) << c.what;
    for (const auto& rec : r.caps) EXPECT_EQ(rec.body, "[" + rec.url.substr(rec.url.find('?') + 1) + "]") << c.what;
  }

  // A list cannot get round the lines a view may cause in a minute.
  Routed r;
  Json popups = Json::array();
  for (int i = 0; i < 40; ++i) popups.push_back(popup("弹窗" + std::to_string(i)));
  r.send(popups, 0, "fxg");
  r.send(popups, 1, "fxg");
  EXPECT_EQ(r.logs.size(), static_cast<std::size_t>(reportLinesPerMinute));
  Json ads = Json::array();
  for (int i = 0; i < 40; ++i) ads.push_back(msg("orv:adsmanual", R"({"id":"1"})"));
  r.send(ads, 0, "ads-qc");
  EXPECT_EQ(r.ads.size(), static_cast<std::size_t>(reportLinesPerMinute));
}

TEST(CaptureBuffers, RecordAndByteLimitsDropWholeRecords) {
  struct Case {
    CaptureBuffer kind;
    int records;             // records already there
    std::int64_t bytes;      // bytes already there
    std::size_t len;         // the new body's bytes
    bool kept;
  };
  const std::vector<Case> cases{
      {CaptureBuffer::page, 29, 0, 10, true},
      {CaptureBuffer::page, 30, 0, 1, false},              // a 31st response
      {CaptureBuffer::page, 0, 2'499'990, 10, true},       // exactly 2 500 000 fits
      {CaptureBuffer::page, 0, 2'499'990, 11, false},
      {CaptureBuffer::crawl, 59, 0, 10, true},
      {CaptureBuffer::crawl, 60, 0, 1, false},
      {CaptureBuffer::crawl, 0, 2'999'990, 9, true},
      {CaptureBuffer::crawl, 0, 2'999'990, 10, false},     // 3 000 000 is too many
  };
  for (const Case& c : cases) {
    std::vector<CaptureRecord> recs(c.records, CaptureRecord{"u", ""});
    std::int64_t bytes = c.bytes;
    const bool kept = appendCapture(recs, bytes, CaptureRecord{"u", std::string(c.len, 'x')}, c.kind);
    EXPECT_EQ(kept, c.kept) << c.records << " records, " << c.bytes << " + " << c.len;
    EXPECT_EQ(recs.size(), static_cast<std::size_t>(c.records + (c.kept ? 1 : 0)));
    EXPECT_EQ(bytes, c.bytes + (c.kept ? static_cast<std::int64_t>(c.len) : 0));
  }

  // Bytes are UTF-8 bytes, and a later small record still fits after a big one was dropped.
  std::vector<CaptureRecord> recs;
  std::int64_t bytes = 0;
  EXPECT_TRUE(appendCapture(recs, bytes, {"a", "登"}, CaptureBuffer::page));
  EXPECT_EQ(bytes, 3);
  EXPECT_FALSE(appendCapture(recs, bytes, {"b", std::string(2'500'000, 'x')}, CaptureBuffer::page));
  EXPECT_TRUE(appendCapture(recs, bytes, {"c", "{}"}, CaptureBuffer::page));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].url, "c");
}

TEST(CaptureBuffers, OwnersTakeCapturesInTurn) {
  EngineState e(0);
  CrawlLane& crawl = *e.crawls.main;
  // The probe's page takes nothing while no page is being read.
  EXPECT_FALSE(keepCapture(e, {"u", "{}"}, nullptr, true));
  e.run.current = Json::object();
  EXPECT_TRUE(keepCapture(e, {"u", "{}"}, nullptr, true));
  EXPECT_EQ(e.run.caps.size(), 1u);
  EXPECT_EQ(e.run.capBytes, 2);
  // A shop tab no job uses: dropped.
  EXPECT_FALSE(keepCapture(e, {"u", "{}"}, nullptr, false));
  // The crawl's tab: only while crawling, and never into the probe's buffer.
  EXPECT_FALSE(keepCapture(e, {"u", "[]"}, &crawl, true));
  EXPECT_EQ(e.run.caps.size(), 1u);
  crawl.running = true;
  EXPECT_TRUE(keepCapture(e, {"u", "[1]"}, &crawl, false));
  ASSERT_EQ(crawl.caps.size(), 1u);
  EXPECT_EQ(crawl.bytes, 3);
  // A lane reading through the sender takes it into its own buffer.
  CrawlLane lane("ads", 0);
  lane.running = true;
  EXPECT_TRUE(keepCapture(e, {"u", "[22]"}, &lane, false));
  EXPECT_EQ(lane.caps.size(), 1u);
  EXPECT_EQ(lane.bytes, 4);
  EXPECT_EQ(crawl.caps.size(), 1u);
}

TEST(CaptureHookScript, HostListsGoInAsJsonLiterals) {
  const std::string src = "var CAP = [] /*orv:capture-hosts*/;\nvar FAM = [] /*orv:family-hosts*/;\n"
                          "var POP = [] /*orv:popup-hosts*/;";
  const std::string out = captureHookScript(src);
  EXPECT_EQ(out, "var CAP = " + Json(captureHosts()).dump() + ";\nvar FAM = " + Json(doudianFamilyHosts()).dump() +
                     ";\nvar POP = " + Json(popupHosts()).dump() + ";");
  EXPECT_EQ(captureHosts().size(), 12u);
  EXPECT_EQ(popupHosts().size(), 13u);
  EXPECT_EQ(popupHosts().back(), "alimama.com");
  EXPECT_EQ(captureHookScript(""), "");
}


class CaptureMonitor : public ::testing::Test, public ShopFixture {
protected:
  void post(const std::shared_ptr<WebView>& from, const Json& body) {
    const auto* handler = from->content().handler("orvcap");
    ASSERT_TRUE(handler);
    ScriptMessage m;
    m.name = "orvcap";
    m.body = body;
    m.view = from;
    handler->handler(m);
  }
};

TEST_F(CaptureMonitor, TheShopTabsHandlerRoutesByTheSendingView) {
  auto& m = monitor();
  auto compass = m.web("compass");
  auto buyin = m.web("buyin");
  ASSERT_TRUE(compass && buyin);
  ASSERT_EQ(compass->content().scripts().size(), 1u);

  // The crawl's tab fills the crawl's buffer only while crawling; other tabs' captures are dropped.
  m.engine.crawls.main->tab = "compass";
  post(compass, msg("https://compass.jinritemai.com/a", "{}"));
  EXPECT_TRUE(m.engine.crawls.main->caps.empty());
  m.engine.crawls.main->running = true;
  post(compass, msg("https://compass.jinritemai.com/b", "[2]"));
  post(buyin, msg("https://buyin.jinritemai.com/c", "{}"));
  ASSERT_EQ(m.engine.crawls.main->caps.size(), 1u);
  EXPECT_EQ(m.engine.crawls.main->caps[0].url, "https://compass.jinritemai.com/b");
  EXPECT_EQ(m.engine.crawls.main->bytes, 3);
  EXPECT_TRUE(m.engine.run.caps.empty());

  // A network note becomes a log line naming the tab, throttled on the monitor's clock.
  const Json note = msg("orvnet:buyin.jinritemai.com/x", R"({"st":500})");
  post(buyin, note);
  scheduler.advance(60);
  post(m.web("buyin"), note);  // the idle tab may have been parked meanwhile
  EXPECT_EQ(logLinesBesidesCookieWatch(), (std::vector<std::string>{
                            R"(抖店掉线诊断：界面 buyin 请求 buyin.jinritemai.com/x 返回 {"st":500})"}));
  scheduler.advance(61);
  post(m.web("buyin"), note);
  EXPECT_EQ(logLinesBesidesCookieWatch().size(), 2u);
}

TEST_F(CaptureMonitor, AListFromTheCrawlsTabMeetsTheBufferLimitsRecordByRecord) {
  auto& m = monitor();
  auto compass = m.web("compass");
  ASSERT_TRUE(compass);
  CrawlLane& crawl = *m.engine.crawls.main;
  crawl.tab = "compass";
  crawl.running = true;
  const std::string large = "[" + std::string(1'100'000, '1') + "]";
  post(compass, Json::array({msg("https://compass.jinritemai.com/l1", large), msg("https://compass.jinritemai.com/l2", large),
                             msg("https://compass.jinritemai.com/l3", large), msg("https://compass.jinritemai.com/s", "{}")}));
  ASSERT_EQ(crawl.caps.size(), 3u) << "the third large one would pass 3 000 000 bytes";
  EXPECT_EQ(crawl.caps[1].url, "https://compass.jinritemai.com/l2");
  EXPECT_EQ(crawl.caps[2].url, "https://compass.jinritemai.com/s");
  EXPECT_EQ(crawl.bytes, 2 * static_cast<std::int64_t>(large.size()) + 2);

  Json list = Json::array();
  for (std::size_t i = 0; i < captureBatchLimit; ++i)
    list.push_back(msg("https://compass.jinritemai.com/n?" + std::to_string(i), "{}"));
  post(compass, list);
  ASSERT_EQ(crawl.caps.size(), 60u);
  EXPECT_EQ(crawl.caps.back().url, "https://compass.jinritemai.com/n?56");
  EXPECT_TRUE(m.engine.run.caps.empty());
}

}  // namespace
}  // namespace orv::test
