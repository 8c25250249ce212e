// The tool back offices on fakes: the service's rows and what the window shows of them, the
// shops' web views on their shop tabs' stores, the recorder's events and the address reports of
// the 2-second tick, in virtual time.
#include <gtest/gtest.h>

#include "shops/catalog.h"
#include "shops_test_fixture.h"
#include "tools/tool_backend.h"

namespace orv::test {
namespace {

// ---- The rows and what the window shows of them ----

TEST(ToolModel, ReadsAnyReplyWithoutTrustingItsShape) {
  struct Case {
    const char* reply;
    std::vector<std::string> tabs;
  };
  const Case cases[] = {
      {R"([{"tab":"a"}])", {}},
      {R"("rows")", {}},
      {R"({})", {}},
      {R"({"rows":{"tab":"a"}})", {}},
      {R"({"rows":[1,"a",null,{"tab":"a"},[{"tab":"b"}]]})", {"a"}},
      // A row without a key cannot be told apart from "none shown"; a repeated key is one shop.
      {R"({"rows":[{"shop":"x"},{"tab":""},{"tab":7},{"tab":"a","shop":"1"},{"tab":"a","shop":"2"}]})", {"a"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tabs;
    for (const auto& r : tool::readRows(Json::parse(c.reply))) tabs.push_back(r.tab);
    EXPECT_EQ(tabs, c.tabs) << c.reply;
  }
  // A reply of many rows, every one of them read once.
  Json many = Json::array();
  for (int i = 0; i < 200000; ++i) many.push_back(Json{{"tab", "t" + std::to_string(i % 150000)}});
  const auto big = tool::readRows(Json{{"rows", std::move(many)}});
  ASSERT_EQ(big.size(), 150000u);
  EXPECT_EQ(big.back().tab, "t149999");

  const auto rows = tool::readRows(Json::parse(
      R"({"rows":[{"tab":"a","platform_name":5,"shop":"店","shop_tab":["fxg"],
                   "entries":[{"url":"https://x/","name":"台","how":"home"},"https://y/",{"url":3}]}]})"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title(), " · 店");
  EXPECT_EQ(rows[0].shopTab, "");
  EXPECT_EQ(rows[0].entries, (std::vector<tool::Entry>{{"https://x/", "台", "home"}, {"", "", ""}}));
}

TEST(ToolModel, AddressesAndButtonKeys) {
  EXPECT_EQ(tool::httpsAddress("https://im.jinritemai.com/pc/"), "https://im.jinritemai.com/pc/");
  for (const char* refused : {"http://im.jinritemai.com/", "javascript:alert(1)", "file:///etc/passwd",
                              "HTTPS", "", "//im.jinritemai.com/", "bytedance://open"})
    EXPECT_FALSE(tool::httpsAddress(refused)) << refused;
  EXPECT_EQ(tool::entryIndex("e:0"), 0u);
  EXPECT_EQ(tool::entryIndex("e:12"), 12u);
  for (const char* bad : {"e:", "e:-1", "e:1x", "s:1", "1", "e:99999999999999999999999"})
    EXPECT_FALSE(tool::entryIndex(bad)) << bad;
}

TEST(ToolModel, BarsFollowRowsAndTheCurrentShop) {
  const Rgba green{0.1, 0.5, 0.4, 1};
  EXPECT_EQ(tool::bars({}, "", green).stateLine, "还没有接入店铺：到Orvane「店铺接入」里接入");
  const auto rows = tool::readRows(Json::parse(R"({"rows":[
      {"tab":"a","platform_name":"抖店","shop":"一店","entries":[{"url":"https://x/1","name":"工作台","how":"home"},
                                                                {"url":"https://x/2","name":"历史"}]},
      {"tab":"b","platform_name":"快手","shop":"二店"}]})"));
  auto none = tool::bars(rows, "", green);
  EXPECT_EQ(none.stateLine, "点上面的店铺");
  EXPECT_TRUE(none.subs.empty());
  ASSERT_EQ(none.plats.size(), 2u);
  EXPECT_EQ(none.plats[0], (TabButton{"s:a", "抖店 · 一店", "", green, false, false}));

  auto onA = tool::bars(rows, "a", green);
  EXPECT_EQ(onA.stateLine, "用这家店自己的登录（和店铺后台同一份）；要记住某一页，回Orvane点「记住当前页面」");
  EXPECT_TRUE(onA.plats[0].selected);
  EXPECT_FALSE(onA.plats[1].selected);
  ASSERT_EQ(onA.subs.size(), 2u);
  EXPECT_EQ(onA.subs[0].key, "e:0");
  EXPECT_EQ(onA.subs[0].title, "工作台（后台首页）");
  EXPECT_EQ(onA.subs[1].title, "历史");
}

// ---- The recorder's events on their way ----

Json message(int from, int count) {
  Json list = Json::array();
  for (int i = from; i < from + count; ++i) list.push_back(Json{{"seq", i}});
  return Json(list.dump());
}

std::vector<int> seqs(const Json& batch) {
  std::vector<int> out;
  for (const auto& e : batch) out.push_back(e.value("seq", -1));
  return out;
}

TEST(ToolEvents, OnlyListsInTextAreKept) {
  tool::EventQueue q;
  for (const Json& ignored : {Json(Json::array({1, 2})), Json(7), Json(nullptr), Json("{\"seq\":1}"), Json("[]"),
                              Json("[1,"), Json("not json")})
    EXPECT_EQ(q.add("a", ignored), 0u) << ignored.dump();
  EXPECT_TRUE(q.take().empty());
  q.add("a", Json(R"([1,"two",{"three":[3]},null])"));
  auto posts = q.take();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].second, Json::parse(R"([1,"two",{"three":[3]},null])"));
}

TEST(ToolEvents, EachTickSendsABoundedBatchAndKeepsTheRestInOrder) {
  tool::EventQueue q;
  for (int m = 0; m < 30; ++m) q.add("a", message(m * 100, 100));  // 3000 events
  q.add("b", message(0, 3));
  std::vector<int> sent;
  for (int tick = 0; tick < 6; ++tick) {
    for (auto& [key, batch] : q.take()) {
      if (key == "b") {
        EXPECT_EQ(seqs(batch), (std::vector<int>{0, 1, 2}));
        continue;
      }
      EXPECT_LE(batch.size(), tool::EventQueue::maxBatchEvents);
      for (int s : seqs(batch)) sent.push_back(s);
    }
  }
  ASSERT_EQ(sent.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(sent[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(q.take().empty());
  EXPECT_TRUE(q.takeDropped().empty());

  // Big events fill a batch by bytes before they fill it by count.
  const std::string big(100 * 1024, 'x');
  for (int i = 0; i < 12; ++i) q.add("a", Json(Json::array({Json{{"seq", i}, {"pad", big}}}).dump()));
  auto first = q.take();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_LT(first[0].second.size(), 12u);
  EXPECT_LE(first[0].second.dump().size(), tool::EventQueue::maxBatchBytes + 1024);
}

TEST(ToolEvents, AFloodIsCutAtTheBacklogAndCounted) {
  tool::EventQueue q;
  std::size_t lost = 0;
  for (int m = 0; m < 120; ++m) lost += q.add("a", message(m * 50, 50));  // 6000 events
  EXPECT_EQ(lost, 6000 - tool::EventQueue::maxBacklogEvents);
  EXPECT_EQ(q.waiting("a"), tool::EventQueue::maxBacklogEvents);
  // One message too long to be anything but a runaway is dropped whole.
  EXPECT_EQ(q.add("b", Json("[" + std::string(tool::EventQueue::maxMessageBytes, ' ') + "1]")), 1u);
  EXPECT_EQ(q.waiting("b"), 0u);
  EXPECT_EQ(q.takeDropped(), (std::map<std::string, std::size_t>{{"a", lost}, {"b", 1}}));
  EXPECT_TRUE(q.takeDropped().empty());
  // What was kept is the oldest, and sending makes room again.
  EXPECT_EQ(seqs(q.take()[0].second).front(), 0);
  EXPECT_EQ(q.add("a", message(9000, 10)), 0u);
}

// ---- The back office on fakes ----

struct ToolWindowRecord {
  BarsModel bars;
  std::string stateLine, subtitle;
  std::map<const WebView*, bool> active;
  int presented = 0;
  ToolLook look;
  ToolWindowEvents events;
  std::string autosaveName;
  std::vector<std::string> pageAlerts, pageConfirms;
  int fileChoosers = 0;
};

class RecordingToolWindow : public ToolWindow {
public:
  explicit RecordingToolWindow(ToolWindowRecord& r) : r_(r) {}
  void draw(const BarsModel& model) override {
    r_.bars = model;
    r_.stateLine = model.stateLine;
  }
  void setStateLine(const std::string& text) override { r_.stateLine = text; }
  void setSubtitle(const std::string& subtitle) override { r_.subtitle = subtitle; }
  void addWeb(WebView& view) override { r_.active[&view] = false; }
  void setActive(WebView& view, bool active) override { r_.active[&view] = active; }
  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults>) override { r_.autosaveName = name; }
  bool visible() const override { return r_.presented > 0; }
  void present() override { ++r_.presented; }
  void pageAlert(const std::string& message, std::function<void()> done) override {
    r_.pageAlerts.push_back(message);
    done();
  }
  void pageConfirm(const std::string& message, std::function<void(bool)> done) override {
    r_.pageConfirms.push_back(message);
    done(true);
  }
  void chooseFiles(bool, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    ++r_.fileChoosers;
    done(std::vector<std::string>{"/tmp/a.png"});
  }

private:
  ToolWindowRecord& r_;
};

constexpr const char* recorder = "/*recorder*/";

class ToolFixture : public ::testing::Test, public ShopFixture {
public:
  ToolFixture() {
    monitor();
    tb = &d->svcBackend();
    ToolPlatform p = tb->platform;  // the delegate's link and its way to the shops' stores
    p.scheduler = &scheduler;
    p.engine = engine;
    p.defaults = defaults;
    p.makeWindow = [this](const ToolLook& look, ToolWindowEvents events) {
      ++windowsMade;
      tw.look = look;
      tw.events = std::move(events);
      return std::make_unique<RecordingToolWindow>(tw);
    };
    p.openPopup = [this](const WebViewConfig& config, const NavigationAction& action, const WindowFeatures&,
                         WebView&, std::function<void(const std::string&)>) {
      popupUrls.push_back(action.url);
      return engine->createView(config, {});
    };
    tb->attach(std::move(p));
  }

  static std::string rows() {
    return R"({"rows":[
      {"tab":"svc-a","platform_name":"抖店","shop":"一店","shop_tab":"qianchuan",
       "entries":[{"url":"https://im.jinritemai.com/a/home","name":"工作台","how":"home"},
                  {"url":"https://im.jinritemai.com/a/history","name":"历史"},
                  {"url":"http://im.jinritemai.com/a/plain","name":"明文"}]},
      {"tab":"svc-b","platform_name":"抖店","shop":"二店","shop_tab":"fxg",
       "entries":[{"url":"https://im.jinritemai.com/b/home","name":"工作台","how":"home"}]}]})";
  }
  // A show answered by the service: the recorder (when asked for), then the rows.
  void showWith(const std::string& key, std::optional<std::string> url = std::nullopt,
                std::optional<std::string> rowsReply = rows()) {
    tb->show(key, std::move(url));
    reply("/api/native/recorder.js", Json{{"js", recorder}}.dump());
    ASSERT_TRUE(reply("/api/native/tooltabs", rowsReply));
  }
  std::shared_ptr<FakeWebView> view(const std::string& key) {
    auto it = tb->webs.find(key);
    return it == tb->webs.end() ? nullptr : std::static_pointer_cast<FakeWebView>(it->second);
  }
  std::vector<Json> portal(const char* what) { return bodiesTo(std::string("/api/native/portal/") + what); }

  ToolBackend* tb = nullptr;
  ToolWindowRecord tw;
  std::vector<std::string> popupUrls;
};

TEST_F(ToolFixture, AFirstShowWithoutTheServiceOpensNothingAndTriesAgainLater) {
  tb->show("svc-a");
  ASSERT_TRUE(reply("/api/native/recorder.js", std::nullopt));
  ASSERT_TRUE(reply("/api/native/tooltabs", std::nullopt));
  EXPECT_EQ(windowsMade, 1);
  EXPECT_EQ(tw.look.title, "智能Orvane · 客服后台");
  EXPECT_EQ(tw.look.accent, (Rgba{5 / 255.0, 150 / 255.0, 105 / 255.0, 1}));
  EXPECT_EQ(tw.autosaveName, "OrvaneTool-service");
  EXPECT_EQ(tw.presented, 1);
  EXPECT_TRUE(tw.bars.plats.empty());
  EXPECT_EQ(tw.stateLine, tool::notReady);
  EXPECT_TRUE(tb->webs.empty());
  EXPECT_EQ(d->lstBackend().cat, "listing");

  // The next show asks for the recorder again, an empty one counts as none, and one that came
  // is kept.
  tb->show("svc-a");
  ASSERT_TRUE(reply("/api/native/recorder.js", R"({"js":""})"));
  ASSERT_TRUE(reply("/api/native/tooltabs", rows()));
  showWith("svc-a");
  showWith("svc-a");
  EXPECT_EQ(to("/api/native/recorder.js").size(), 3u);
  EXPECT_EQ(tb->recorderJS, recorder);
}

TEST_F(ToolFixture, ShowOpensTheShopOnItsShopTabsStore) {
  showWith("svc-a");
  EXPECT_EQ(to("/api/native/tooltabs?cat=service").size(), 1u);
  auto a = view("svc-a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->loads, (std::vector<std::string>{"https://im.jinritemai.com/a/home"}));
  // The store of the shop tab the row names, as the monitor gives it to that tab.
  EXPECT_EQ(a->config().store, monitor().storeForTab("qianchuan"));
  EXPECT_EQ(a->config().store->identifier(), std::string(catalog::qcStoreId));
  EXPECT_TRUE(a->config().backForwardGestures);
  EXPECT_EQ(tw.subtitle, "抖店 · 一店");
  EXPECT_TRUE(tw.active[a.get()]);
  EXPECT_EQ(tw.bars.subs.size(), 3u);
  EXPECT_EQ(tw.stateLine, tool::stateLine(tb->rows, "svc-a"));

  // The other shop: a view of its own on its own tab's store; the first keeps its page.
  a->finishLoad("https://im.jinritemai.com/a/home");
  tw.events.select("s:svc-b");
  auto b = view("svc-b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->config().store, engine->defaultStore());
  EXPECT_NE(b->config().store, a->config().store);
  EXPECT_FALSE(tw.active[a.get()]);
  EXPECT_TRUE(tw.active[b.get()]);
  EXPECT_EQ(tw.subtitle, "抖店 · 二店");
  tw.events.select("s:svc-a");
  EXPECT_EQ(a->loads.size(), 1u);
  EXPECT_EQ(view("svc-a"), a);

  // Unknown shops open nothing.
  showWith("svc-gone");
  EXPECT_EQ(tw.stateLine, tool::notReady);
  EXPECT_EQ(tb->current, "svc-a");
  EXPECT_EQ(tb->webs.size(), 2u);
}

TEST_F(ToolFixture, OnlyHttpsAddressesAreLoaded) {
  // An address that is not https opens the shop on its first entry instead.
  showWith("svc-a", "http://im.jinritemai.com/a/history");
  auto a = view("svc-a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->loads, (std::vector<std::string>{"https://im.jinritemai.com/a/home"}));
  a->finishLoad("https://im.jinritemai.com/a/home");

  for (const char* ignored : {"javascript:alert(1)", "file:///etc/passwd", "not a url"}) {
    showWith("svc-a", ignored);
    EXPECT_EQ(a->loads.size(), 1u) << ignored;
  }
  showWith("svc-a");  // a page already there stays
  EXPECT_EQ(a->loads.size(), 1u);
  showWith("svc-a", "https://im.jinritemai.com/a/x?y=1");
  EXPECT_EQ(a->loads.back(), "https://im.jinritemai.com/a/x?y=1");

  // Entry buttons load their https pages into the current shop; others, and stale ones, nothing.
  tw.events.select("e:1");
  EXPECT_EQ(a->loads.back(), "https://im.jinritemai.com/a/history");
  const auto before = a->loads.size();
  for (const char* key : {"e:2", "e:3", "e:x", "x"}) tw.events.select(key);
  EXPECT_EQ(a->loads.size(), before);
  tw.events.reload();
  EXPECT_EQ(a->reloads, 1);
}

TEST_F(ToolFixture, RecorderEventsGoOutOncePerTickInOrder) {
  showWith("svc-a");
  auto a = view("svc-a");
  ASSERT_TRUE(a);
  const auto& scripts = a->config().content->scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].source, recorder);
  EXPECT_EQ(scripts[0].time, InjectionTime::DocumentEnd);
  EXPECT_FALSE(scripts[0].mainFrameOnly);
  EXPECT_EQ(scripts[0].world, "orvtool");
  ASSERT_TRUE(a->config().content->handler("orvtool"));
  EXPECT_EQ(a->config().content->handler("orvtool")->world, "orvtool");

  for (int i = 0; i < 10; ++i) ASSERT_TRUE(a->deliver("orvtool", message(i, 1)));
  a->deliver("orvtool", Json("[]"));
  a->deliver("orvtool", Json::array({1}));
  EXPECT_TRUE(portal("event").empty());
  scheduler.advance(ToolBackend::tickEvery);
  auto posts = portal("event");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["key"], "svc-a");
  EXPECT_EQ(seqs(posts[0]["events"]), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  scheduler.advance(ToolBackend::tickEvery);
  EXPECT_EQ(portal("event").size(), 1u);

  // A recorder gone wild: a bounded post per tick, and the dropped events are logged.
  for (int m = 0; m < 120; ++m) a->deliver("orvtool", message(m * 50, 50));
  scheduler.advance(ToolBackend::tickEvery);
  posts = portal("event");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1]["events"].size(), tool::EventQueue::maxBatchEvents);
  bool logged = false;
  for (const auto& line : logLines()) logged |= line.find("svc-a") != std::string::npos && line.find("1000") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ToolFixture, ARecorderThatArrivesLateReachesViewsAlreadyMade) {
  tb->show("svc-a");
  reply("/api/native/recorder.js", R"({"js":7})");
  reply("/api/native/tooltabs", rows());
  auto a = view("svc-a");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->config().content->scripts().empty());
  EXPECT_FALSE(a->deliver("orvtool", message(0, 1)));
  showWith("svc-a");
  EXPECT_EQ(a->config().content->scripts().size(), 1u);
  EXPECT_TRUE(a->deliver("orvtool", message(0, 1)));
  showWith("svc-a");  // kept, not fetched again
  EXPECT_EQ(to("/api/native/recorder.js").size(), 2u);
  EXPECT_EQ(a->config().content->scripts().size(), 1u);
}

TEST_F(ToolFixture, EachNewAddressIsReportedAtTheTick) {
  showWith("svc-a");
  auto a = view("svc-a");
  ASSERT_TRUE(a);
  scheduler.advance(ToolBackend::tickEvery);
  EXPECT_TRUE(portal("step").empty());  // no page yet

  // Two redirects within one tick: only where the page is at the tick.
  a->finishLoad("https://im.jinritemai.com/a/home");
  a->finishLoad("https://im.jinritemai.com/a/r1");
  a->finishLoad("https://im.jinritemai.com/a/r2");
  scheduler.advance(ToolBackend::tickEvery);
  auto steps = portal("step");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0], (Json{{"key", "svc-a"}, {"url", "https://im.jinritemai.com/a/r2"}}));
  // The same address again (a reload) reports nothing; pages that are not web pages neither.
  a->finishLoad("https://im.jinritemai.com/a/r2");
  scheduler.advance(ToolBackend::tickEvery);
  a->finishLoad("about:blank");
  scheduler.advance(ToolBackend::tickEvery);
  EXPECT_EQ(portal("step").size(), 1u);
  a->finishLoad("http://im.jinritemai.com/a/plain");
  scheduler.advance(ToolBackend::tickEvery);
  EXPECT_EQ(portal("step").back()["url"], "http://im.jinritemai.com/a/plain");
}

TEST_F(ToolFixture, NewWindowsAndPageDialogs) {
  showWith("svc-a");
  auto a = view("svc-a");
  ASSERT_TRUE(a);
  WindowFeatures sized;
  sized.width = 420;
  EXPECT_TRUE(a->requestWindow({"https://im.jinritemai.com/login", NavigationType::Other}, sized));
  EXPECT_EQ(popupUrls, (std::vector<std::string>{"https://im.jinritemai.com/login"}));
  // A link with a target opens in the same view; an address that is no web page nowhere.
  EXPECT_FALSE(a->requestWindow({"https://im.jinritemai.com/a/other", NavigationType::LinkActivated}, {}));
  EXPECT_EQ(a->loads.back(), "https://im.jinritemai.com/a/other");
  const auto before = a->loads.size();
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", ""})
    a->requestWindow({refused, NavigationType::LinkActivated}, {});
  EXPECT_EQ(a->loads.size(), before);

  bool alerted = false, confirmed = false;
  std::optional<std::vector<std::string>> files;
  tb->runAlert(*a, "提示", [&] { alerted = true; });
  tb->runConfirm(*a, "确定吗", [&](bool ok) { confirmed = ok; });
  tb->runOpenPanel(*a, false, [&](auto chosen) { files = chosen; });
  EXPECT_TRUE(alerted);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(files, (std::vector<std::string>{"/tmp/a.png"}));
  EXPECT_EQ(tw.pageConfirms, (std::vector<std::string>{"确定吗"}));
}

TEST_F(ToolFixture, ARowsReplyThatIsMissingKeepsTheRows) {
  showWith("svc-a");
  ASSERT_EQ(tb->rows.size(), 2u);
  showWith("svc-a", std::nullopt, std::nullopt);
  EXPECT_EQ(tb->rows.size(), 2u);
  showWith("svc-a", std::nullopt, R"({"rows":"none"})");
  EXPECT_TRUE(tb->rows.empty());
  EXPECT_TRUE(tw.bars.plats.empty());
  EXPECT_EQ(tw.stateLine, tool::notReady);
  // Its view stays, as the shops' views do, for the shop's return.
  EXPECT_TRUE(view("svc-a"));
}

}  // namespace
}  // namespace orv::test
