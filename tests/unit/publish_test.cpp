// The content-publishing back office on fakes: the account list and window model, the account
// web views and their login reports, and the publish step runner in virtual time.
#include <gtest/gtest.h>

#include <fstream>

#include "publish/publish_backend.h"
#include "shops_test_fixture.h"

namespace orv::test {
namespace {

struct PubWindowRecord {
  BarsModel bars;
  std::string stateLine, subtitle;
  std::map<const WebView*, bool> active;
  bool visible = false;
  int presented = 0, orderedBack = 0, draws = 0;
  std::vector<std::string> alerts;
  std::vector<std::pair<std::vector<std::string>, std::function<void(std::optional<AddAccountAnswer>)>>> addDialogs;
  std::vector<std::pair<bool, std::function<void(std::optional<std::vector<std::string>>)>>> fileChoosers;
  std::vector<std::string> pageAlerts, pageConfirms;
  PublishWindowEvents events;
  std::string autosaveName;
};

class RecordingPubWindow : public PublishWindow {
public:
  explicit RecordingPubWindow(PubWindowRecord& r) : r_(r) {}
  void draw(const BarsModel& model) override {
    r_.bars = model;
    r_.stateLine = model.stateLine;
    ++r_.draws;
  }
  void setStateLine(const std::string& text) override { r_.stateLine = text; }
  void setSubtitle(const std::string& subtitle) override { r_.subtitle = subtitle; }
  void addWeb(WebView& view) override { r_.active[&view] = false; }
  void removeWeb(WebView& view) override { r_.active.erase(&view); }
  void setActive(WebView& view, bool active) override { r_.active[&view] = active; }
  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults>) override { r_.autosaveName = name; }
  bool visible() const override { return r_.visible; }
  void present() override {
    ++r_.presented;
    r_.visible = true;
  }
  void orderBack() override {
    ++r_.orderedBack;
    r_.visible = true;
  }
  void alert(const std::string& text) override { r_.alerts.push_back(text); }
  void askAddAccount(const std::vector<std::string>& platforms,
                     std::function<void(std::optional<AddAccountAnswer>)> done) override {
    r_.addDialogs.emplace_back(platforms, std::move(done));
  }
  void pageAlert(const std::string& message, std::function<void()> done) override {
    r_.pageAlerts.push_back(message);
    done();
  }
  void pageConfirm(const std::string& message, std::function<void(bool)> done) override {
    r_.pageConfirms.push_back(message);
    done(true);
  }
  void chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    r_.fileChoosers.emplace_back(multiple, std::move(done));
  }

private:
  PubWindowRecord& r_;
};

constexpr const char* storeA = "6a1f6e1e-3b1c-4c55-9d1e-0d6c1f0e2a01";
constexpr const char* storeB = "6a1f6e1e-3b1c-4c55-9d1e-0d6c1f0e2a02";

class PublishFixture : public ::testing::Test, public ShopFixture {
public:
  PublishFixture() {
    pb = &d->pubBackend();
    PublishPlatform p;
    p.link = pb->platform.link;
    p.scheduler = &scheduler;
    p.engine = engine;
    p.defaults = defaults;
    p.makeWindow = [this](PublishWindowEvents events) {
      ++windowsMade;
      pw.events = std::move(events);
      return std::make_unique<RecordingPubWindow>(pw);
    };
    p.alert = [this](const std::string& text) { loneAlerts.push_back(text); };
    p.pageScript = [](const std::string& name) { return fixtureScript(name); };
    keyring = std::make_shared<FakeKeyring>(scheduler);
    vault = PwVault::make({keyring, &scheduler, [this] { return unixNow; },
                           [](const std::string& name) { return fixtureScript(name); }});
    p.vault = vault;
    p.openPopup = [this](const WebViewConfig& config, const NavigationAction& action, const WindowFeatures&,
                         WebView&, std::function<void(const std::string&)>) {
      popupUrls.push_back(action.url);
      return engine->createView(config, {});
    };
    pb->attach(std::move(p));
  }

  static Json account(const std::string& key, const std::string& plat, const std::string& state,
                      const std::string& store = storeA) {
    return Json{{"key", key},     {"platform", plat}, {"platform_name", plat == "dy" ? "抖音" : "小红书"},
                {"name", key + "号"}, {"state", state}, {"url", "https://creator.example.com/" + key},
                {"store", store}};
  }
  static std::string status(Json accounts, bool canLogin = true, Json platforms = Json::array()) {
    return Json{{"accounts", std::move(accounts)}, {"platforms", std::move(platforms)}, {"can_login", canLogin},
                {"why", ""}}
        .dump();
  }
  // The two accounts most tests use: a Douyin one logged in and a Douyin one not.
  std::string twoAccounts() {
    return status(Json::array({account("pub-1", "dy", "ok"), account("pub-2", "dy", "need", storeB)}));
  }
  void showWith(const std::string& reply, std::optional<std::string> key = std::nullopt) {
    pb->show(key);
    ASSERT_TRUE(this->reply("/api/native/pubtabs", reply));
  }
  std::shared_ptr<FakeWebView> view(const std::string& key) {
    auto it = pb->webs.find(key);
    return it == pb->webs.end() ? nullptr : std::static_pointer_cast<FakeWebView>(it->second);
  }
  std::vector<std::string> titles(const std::vector<TabButton>& bar) {
    std::vector<std::string> out;
    for (const auto& b : bar) out.push_back(b.title);
    return out;
  }

  PublishBackend* pb = nullptr;
  PubWindowRecord pw;
  std::vector<std::string> popupUrls;
};

// ---- The service's list and what the window shows of it ----

TEST(PublishModel, ReadsAnyReplyWithoutTrustingItsShape) {
  EXPECT_FALSE(pub::readStatus(Json::array()));
  EXPECT_FALSE(pub::readStatus(Json("accounts")));

  auto s = pub::readStatus(Json::parse(R"({"pw_forget": ["a", 3, "b"], "accounts": [7, {"key": 5}, {}],
      "platforms": [{"name": "抖音", "code": "dy"}, {"code": 1}, "x"], "why": ["no"]})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->forget, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(s->accounts.size(), 2u);
  EXPECT_EQ(s->accounts[0], pub::Account{});  // a key that is no text counts as absent
  EXPECT_EQ(s->platforms, (std::vector<pub::Platform>{{"抖音", "dy"}, {"", std::nullopt}}));
  EXPECT_FALSE(s->canLogin);  // absent: may not add
  EXPECT_EQ(s->why, "");

  const auto a = pub::readAccount(Json{{"key", "pub-9"}, {"platform", "wb"}});
  EXPECT_EQ(a.platformName, "wb");
  EXPECT_EQ(a.name, "pub-9");
}

TEST(PublishModel, BarsCountLoginsPerPlatformAndMarkTheAccounts) {
  std::vector<pub::Account> accounts{pub::readAccount(PublishFixture::account("pub-1", "dy", "ok")),
                                     pub::readAccount(PublishFixture::account("pub-2", "xhs", "need")),
                                     pub::readAccount(PublishFixture::account("pub-3", "dy", "expired")),
                                     pub::readAccount(Json{{"key", "pub-4"}, {"platform", "tt"}})};
  const BarsModel m = pub::bars(accounts, "dy", "pub-3", true, "");
  ASSERT_EQ(m.plats.size(), 3u);
  EXPECT_EQ(m.plats[0], (TabButton{"p:dy", "抖音 · 1/2 已登录", "", pub::accent, false, true}));
  EXPECT_EQ(m.plats[1].title, "小红书 · 0/1 已登录");
  EXPECT_EQ(m.plats[2].title, "tt · 0/1 已登录");  // no shown name: the code
  ASSERT_EQ(m.subs.size(), 2u);
  EXPECT_EQ(m.subs[0], (TabButton{"pub-1", "pub-1号  ✓", "已登录", pub::accent, false, false}));
  EXPECT_EQ(m.subs[1], (TabButton{"pub-3", "pub-3号  ⚠", "未登录：点开后在页面里扫码 / 登录", pub::accent, false, true}));
  EXPECT_EQ(m.stateLine, "这个账号单独登录，登录后一直保持 · 未登录 ⚠（在页面里扫码 / 登录）");

  EXPECT_EQ(pub::shownPlatform(accounts, "gone", "pub-2"), "xhs");
  EXPECT_EQ(pub::shownPlatform(accounts, "gone", ""), "dy");
  EXPECT_EQ(pub::shownPlatform({}, "dy", ""), "");
}

TEST(PublishModel, StateLine) {
  const std::vector<pub::Account> one{pub::readAccount(PublishFixture::account("pub-1", "dy", "ok"))};
  struct Case {
    std::vector<pub::Account> accounts;
    std::string current;
    bool canLogin;
    std::string why, line;
  };
  for (const auto& c : std::vector<Case>{
           {one, "pub-1", false, "", ""},
           {one, "pub-1", false, "这台电脑没有授权", "这台电脑没有授权"},
           {{}, "", true, "", "还没有内容账号：点「＋ 接入内容账号」，选平台、填备注名"},
           {one, "pub-1", true, "", "这个账号单独登录，登录后一直保持 · 已登录 ✓"},
           {one, "pub-7", true, "", "点上面的账号，打开它的后台"},
       })
    EXPECT_EQ(pub::stateLine(c.accounts, c.current, c.canLogin, c.why), c.line) << c.current << c.why;
}

TEST(PublishModel, ResultTextAsTheServiceGetsIt) {
  const std::vector<std::pair<Json, std::string>> cases{
      {Json("标题"), "标题"}, {Json(nullptr), ""}, {Json(3), "3"}, {Json(2.5), "2.5"},
      {Json(true), "true"}, {Json{{"a", 1}}, R"({"a":1})"}, {Json::array(), "[]"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(pub::resultText(value), text) << value.dump();
}

// ---- The window and its accounts ----

TEST_F(PublishFixture, ShowOpensTheFirstAccountOnItsOwnStoreAndLoadsOnlyHttpsHomes) {
  auto reply = Json::parse(twoAccounts());
  reply["accounts"][1]["url"] = "http://creator.example.com/plain";
  reply["accounts"][1]["store"] = "not-a-uuid";
  showWith(reply.dump());
  EXPECT_EQ(windowsMade, 1);
  EXPECT_EQ(pw.presented, 1);
  EXPECT_EQ(pw.autosaveName, "OrvanePublishBackend");
  EXPECT_EQ(pb->current, "pub-1");
  auto one = view("pub-1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->loads, (std::vector<std::string>{"https://creator.example.com/pub-1"}));
  EXPECT_EQ(one->loadTimeouts.front(), 60);
  EXPECT_EQ(one->store()->identifier(), storeA);
  EXPECT_TRUE(one->store()->persistent());
  EXPECT_EQ(one->config().applicationName, ShopMonitor::uaSuffix());
  EXPECT_EQ(vault->label("pub-1"), "发布 · 抖音 · pub-1号");
  EXPECT_EQ(pw.subtitle, "抖音 · pub-1号");
  EXPECT_TRUE(pw.active[one.get()]);

  pw.events.select("pub-2");
  auto two = view("pub-2");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->loads.empty());  // not https: left to the refresh button
  EXPECT_FALSE(two->store()->persistent());
  EXPECT_FALSE(pw.active[one.get()]);
  EXPECT_TRUE(pw.active[two.get()]);
  pw.events.reload();
  EXPECT_EQ(two->loads, (std::vector<std::string>{"http://creator.example.com/plain"}));

  // A view that shows a page stays on it when shown again; the refresh reloads it from the origin.
  one->finishLoad("https://creator.example.com/pub-1/inbox");
  pw.events.select("pub-1");
  EXPECT_EQ(one->loads.size(), 1u);
  pw.events.reload();
  EXPECT_EQ(one->originReloads, 1);
}

TEST_F(PublishFixture, ShowWithAnUnknownKeyKeepsTheAccountOnScreen) {
  showWith(twoAccounts(), "pub-2");
  EXPECT_EQ(pb->current, "pub-2");
  showWith(twoAccounts(), "pub-9");
  EXPECT_EQ(pw.stateLine, "这个账号还没准备好或已经移除，请到Orvane「内容发布 → 账号」看一下");
  EXPECT_EQ(pb->current, "pub-2");
  EXPECT_TRUE(pw.active[view("pub-2").get()]);
  // Shown again without a key: the account that was shown.
  showWith(twoAccounts());
  EXPECT_EQ(pb->current, "pub-2");
  EXPECT_EQ(windowsMade, 1);
}

TEST_F(PublishFixture, PlatformTabsPickTheirFirstAccount) {
  showWith(status(Json::array({account("pub-1", "dy", "ok"), account("pub-2", "xhs", "need"),
                               account("pub-3", "xhs", "ok")})));
  EXPECT_EQ(titles(pw.bars.plats), (std::vector<std::string>{"抖音 · 1/1 已登录", "小红书 · 1/2 已登录"}));
  pw.events.select("p:xhs");
  EXPECT_EQ(pb->current, "pub-2");
  EXPECT_EQ(titles(pw.bars.subs), (std::vector<std::string>{"pub-2号  ⚠", "pub-3号  ✓"}));
  pw.events.select("p:xhs");  // the current account's own platform: nothing moves
  EXPECT_EQ(pb->current, "pub-2");
  pb->pickPlat("none");  // a platform without accounts keeps the account open
  EXPECT_EQ(pb->current, "pub-2");
}

TEST_F(PublishFixture, ASyncFollowsTheServiceAndForgetsPasswords) {
  showWith(twoAccounts(), "pub-2");
  auto two = view("pub-2");
  ASSERT_TRUE(two && pw.active.contains(two.get()));

  // The service dropped the account on screen, and asks to forget two passwords.
  pb->tick();
  auto next = Json::parse(status(Json::array({account("pub-1", "dy", "ok")})));
  next["pw_forget"] = Json::array({"pub-2", "../x"});
  ASSERT_TRUE(reply("/api/native/pubtabs", next.dump()));
  EXPECT_FALSE(view("pub-2"));
  EXPECT_FALSE(pw.active.contains(two.get()));
  EXPECT_EQ(pb->current, "");
  EXPECT_EQ(two->store()->identifier(), storeB);  // the store itself is left alone
  scheduler.runDue();
  const auto forgot = bodiesTo("/api/native/pwforgot");
  ASSERT_EQ(forgot.size(), 1u);
  EXPECT_EQ(forgot[0]["keys"], Json::array({"pub-2"}));

  // No reply: the lists stay, the window is redrawn.
  const int draws = pw.draws;
  bool done = false;
  pb->sync([&] { done = true; });
  ASSERT_TRUE(reply("/api/native/pubtabs", std::nullopt));
  EXPECT_TRUE(done);
  EXPECT_EQ(pb->accounts.size(), 1u);
  EXPECT_GT(pw.draws, draws);
}

TEST_F(PublishFixture, AddingAnAccount) {
  // Refusals before any dialog.
  showWith(status(Json::array(), false));
  pw.events.addAccount();
  showWith(status(Json::array(), true));
  pw.events.addAccount();
  EXPECT_EQ(pw.alerts, (std::vector<std::string>{"这台电脑现在不能接入内容账号", "还没有核实过后台地址的平台，暂时不能接入"}));
  EXPECT_TRUE(pw.addDialogs.empty());

  const Json platforms = Json::array({Json{{"name", "抖音"}, {"code", "dy"}}, Json{{"name", "坏的"}, {"code", 5}}});
  showWith(status(Json::array(), true, platforms));
  pw.events.addAccount();
  ASSERT_EQ(pw.addDialogs.size(), 1u);
  EXPECT_EQ(pw.addDialogs[0].first, (std::vector<std::string>{"抖音", "坏的"}));
  pw.addDialogs[0].second(AddAccountAnswer{1, "x"});  // a platform without a code text
  pw.addDialogs[0].second(std::nullopt);              // cancelled
  EXPECT_TRUE(to("/api/native/pubaccount").empty());
  pw.addDialogs[0].second(AddAccountAnswer{0, " \n工厂号\t"});
  const auto sent = bodiesTo("/api/native/pubaccount");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Json{{"platform", "dy"}, {"remark", "工厂号"}}));

  // The new account is fetched and opened.
  ASSERT_TRUE(reply("/api/native/pubaccount", R"({"tab": "pub-7"})"));
  ASSERT_TRUE(reply("/api/native/pubtabs", status(Json::array({account("pub-7", "dy", "need")}), true, platforms)));
  EXPECT_EQ(pb->current, "pub-7");
  ASSERT_TRUE(view("pub-7"));

  // Failures say why.
  pw.addDialogs[0].second(AddAccountAnswer{0, ""});
  ASSERT_TRUE(reply("/api/native/pubaccount", R"({"error": "名额用完了"})"));
  pw.addDialogs[0].second(AddAccountAnswer{0, ""});
  ASSERT_TRUE(reply("/api/native/pubaccount", std::nullopt));
  pw.addDialogs[0].second(AddAccountAnswer{0, ""});
  ASSERT_TRUE(reply("/api/native/pubaccount", R"({"tab": 7})"));
  EXPECT_EQ(std::vector<std::string>(pw.alerts.begin() + 2, pw.alerts.end()),
            (std::vector<std::string>{"名额用完了", "没接入成功，请再试一次", "没接入成功，请再试一次"}));
}

TEST_F(PublishFixture, TheRefreshTimerStartsWithTheWindowAndMeasuresIdleViews) {
  pb->tick();  // no window yet: nothing
  EXPECT_TRUE(to("/api/native/pubtabs").empty());
  showWith(twoAccounts());
  auto one = view("pub-1");
  one->finishLoad("https://creator.example.com/pub-1");
  scheduler.runDue();
  const std::size_t measured = one->evaluations.size();
  scheduler.advance(PublishBackend::refreshEvery);
  EXPECT_EQ(to("/api/native/pubtabs").size(), 2u);
  EXPECT_GT(one->evaluations.size(), measured);
}

// ---- Account web views: login reports and page events ----

TEST_F(PublishFixture, LoginReports) {
  showWith(twoAccounts(), "pub-2");
  auto two = view("pub-2");
  std::string measure;
  two->answer = [&](const std::string& script, const std::string&) {
    return script.find("登录") != std::string::npos ? ScriptResult{true, Json(measure), ""} : ScriptResult{true, nullptr, ""};
  };

  // A short page without login words is unclear: measured again after 3 and 8 s, then nothing.
  measure = R"({"len": 250, "login": false})";
  two->finishLoad("https://creator.example.com/home");
  scheduler.runDue();
  scheduler.advance(3);
  scheduler.advance(8);
  scheduler.advance(30);
  EXPECT_EQ(two->evaluations.size(), 3u);
  EXPECT_TRUE(to("/api/native/sitelogin").empty());

  // Login words on an ordinary address: "need", with the tab unchanged and one report.
  measure = R"({"len": 900, "login": true})";
  pb->report(*two);
  scheduler.runDue();
  ASSERT_EQ(bodiesTo("/api/native/sitelogin").size(), 1u);
  EXPECT_EQ(bodiesTo("/api/native/sitelogin")[0],
            (Json{{"key", "pub-2"}, {"state", "need"}, {"url", "https://creator.example.com/home"}, {"text", ""},
                  {"hdr", Json::array()}}));

  // Logged in: the mark on its tab and on its platform's tab change, and one report.
  measure = R"({"len": 900, "login": false})";
  pb->report(*two);
  scheduler.runDue();
  EXPECT_EQ(titles(pw.bars.subs), (std::vector<std::string>{"pub-1号  ✓", "pub-2号  ✓"}));
  EXPECT_EQ(titles(pw.bars.plats), (std::vector<std::string>{"抖音 · 2/2 已登录"}));
  EXPECT_EQ(bodiesTo("/api/native/sitelogin").back()["state"], "ok");
  EXPECT_EQ(bodiesTo("/api/native/sitelogin").size(), 2u);

  // What a page answers is no object: nothing.
  measure = "[]";
  pb->report(*two);
  scheduler.runDue();
  EXPECT_EQ(bodiesTo("/api/native/sitelogin").size(), 2u);
}

TEST_F(PublishFixture, NavigationNewWindowsAndDialogs) {
  showWith(twoAccounts());
  auto one = view("pub-1");
  struct Case {
    std::string url;
    Policy policy;
  };
  for (const auto& c : std::vector<Case>{{"snssdk1128://open", Policy::Cancel},
                                         {"weixin://dl", Policy::Cancel},
                                         {"file:///etc/passwd", Policy::Cancel},
                                         {"about:blank", Policy::Allow},
                                         {"data:text/html,hi", Policy::Allow},
                                         {"HTTPS://creator.example.com/", Policy::Allow},
                                         {"", Policy::Allow}})
    EXPECT_EQ(one->askNavigation({.url = c.url}), c.policy) << c.url;

  // A link with a target opens here; a sized window.open gets a popup window.
  EXPECT_FALSE(one->requestWindow({.url = "https://creator.example.com/other"}, {}));
  EXPECT_EQ(one->loads.back(), "https://creator.example.com/other");
  EXPECT_TRUE(one->requestWindow({.url = "https://creator.example.com/qr"}, {.width = 420, .height = 640}));
  EXPECT_EQ(popupUrls, (std::vector<std::string>{"https://creator.example.com/qr"}));

  bool alerted = false;
  std::optional<bool> confirmed;
  pb->runAlert(*one, "保存成功", [&] { alerted = true; });
  pb->runConfirm(*one, "确定发布？", [&](bool yes) { confirmed = yes; });
  EXPECT_TRUE(alerted);
  EXPECT_EQ(confirmed, true);
  EXPECT_EQ(pw.pageConfirms, (std::vector<std::string>{"确定发布？"}));
}

TEST_F(PublishFixture, FileChooserTakesTheServicesPreparedFiles) {
  showWith(twoAccounts());
  auto one = view("pub-1");
  const std::string a = (dir.path() / "a.png").string(), b = (dir.path() / "b.png").string();
  std::ofstream(a) << "png";
  std::ofstream(b) << "png";
  const std::string files =
      Json{{"files", Json::array({a, (dir.path() / "missing.png").string(), b})}}.dump();

  std::vector<std::optional<std::vector<std::string>>> answers;
  auto keep = [&](std::optional<std::vector<std::string>> f) { answers.push_back(std::move(f)); };
  pb->runOpenPanel(*one, true, keep);
  ASSERT_EQ(to("/api/native/upload-files").size(), 1u);
  EXPECT_NE(to("/api/native/upload-files")[0]->request.url.find("upload-files?tab=pub-1"), std::string::npos);
  ASSERT_TRUE(reply("/api/native/upload-files", files));
  pb->runOpenPanel(*one, false, keep);
  ASSERT_TRUE(reply("/api/native/upload-files", files));
  EXPECT_EQ(answers, (std::vector<std::optional<std::vector<std::string>>>{std::vector{a, b}, std::vector{a}}));
  EXPECT_TRUE(pw.fileChoosers.empty());

  // Nothing usable prepared, or no reply: the user chooses.
  pb->runOpenPanel(*one, false, keep);
  ASSERT_TRUE(reply("/api/native/upload-files", R"({"files": "/etc/passwd"})"));
  pb->runOpenPanel(*one, true, keep);
  ASSERT_TRUE(reply("/api/native/upload-files", std::nullopt));
  ASSERT_EQ(pw.fileChoosers.size(), 2u);
  EXPECT_FALSE(pw.fileChoosers[0].first);
  EXPECT_TRUE(pw.fileChoosers[1].first);
}

// ---- The publish step runner ----

class RunnerFixture : public PublishFixture {
public:
  RunnerFixture() {
    showWith(twoAccounts());
    pw.visible = false;
    pb->startRunner();
    pb->startRunner();
  }
  // Answers the newest step request and lets the step's delay pass.
  void step(const std::optional<std::string>& answer, double wait = 0) {
    ASSERT_TRUE(reply("/api/native/publish/step", answer));
    scheduler.advance(wait);
  }
  std::vector<Json> steps() { return bodiesTo("/api/native/publish/step"); }
};

TEST_F(RunnerFixture, IdlePollsEveryThreeSecondsAndNeverOverlap) {
  scheduler.advance(3);
  ASSERT_EQ(steps(), (std::vector<Json>{Json{{"idle", true}}}));
  scheduler.advance(9);  // still in flight: no second poll
  EXPECT_EQ(steps().size(), 1u);
  step(R"({"done": true})");
  EXPECT_FALSE(pb->runBusy);
  scheduler.advance(3);
  EXPECT_EQ(steps().size(), 2u);

  // Whatever ends a conversation frees the runner, and no view is touched.
  for (const char* end : {"null", "[1]", R"({"tab": "shop-fxg", "js": "1"})", R"({"open": "https://x/"})",
                          R"({"tab": 5})"}) {
    step(end);
    EXPECT_FALSE(pb->runBusy) << end;
    scheduler.advance(3);
  }
  step(std::nullopt);  // no reply
  EXPECT_FALSE(pb->runBusy);
  EXPECT_EQ(view("pub-1")->evaluations.size() + view("pub-1")->loads.size(), 1u);  // the home load only
  EXPECT_EQ(pw.orderedBack, 0);
}

TEST_F(RunnerFixture, AStepRunsInItsAccountAndReportsBack) {
  scheduler.advance(3);
  auto two = view("pub-2");
  EXPECT_FALSE(two);
  step(R"({"tab": "pub-2"})");
  two = view("pub-2");
  ASSERT_TRUE(two);
  EXPECT_EQ(pw.orderedBack, 1);  // behind, without taking focus
  EXPECT_EQ(pb->current, "pub-2");
  EXPECT_TRUE(pb->runBusy);
  two->currentUrl = "https://creator.example.com/pub-2";
  two->answers["document.title"] = {true, Json("创作者中心"), ""};
  scheduler.advance(1.9);
  EXPECT_TRUE(two->evaluations.empty());
  scheduler.advance(0.1);
  ASSERT_EQ(two->evaluations.size(), 1u);
  EXPECT_EQ(two->evaluations[0].world, "orvpub");
  scheduler.runDue();
  EXPECT_EQ(steps().back(), (Json{{"tab", "pub-2"}, {"url", "https://creator.example.com/pub-2"}, {"result", "创作者中心"}}));

  // The next step continues the conversation: it opens a page, then its script's number comes back.
  scheduler.advance(3);
  EXPECT_EQ(steps().size(), 2u);  // no idle poll in between
  two->answers["1+2"] = {true, Json(3), ""};
  step(R"({"tab": "pub-2", "open": "https://creator.example.com/editor", "js": "1+2", "delay": 0.5})", 0.5);
  EXPECT_EQ(two->loads.back(), "https://creator.example.com/editor");
  EXPECT_EQ(two->loadTimeouts.back(), 60);
  EXPECT_EQ(steps().back()["result"], "3");

  // A script that throws is reported with its error; then done ends it.
  two->answers["boom()"] = {false, nullptr, "ReferenceError: Can't find variable: boom"};
  step(R"j({"tab": "pub-2", "js": "boom()", "delay": -4})j");
  EXPECT_EQ(steps().back(), (Json{{"tab", "pub-2"}, {"url", "https://creator.example.com/pub-2"}, {"result", ""},
                                  {"error", "ReferenceError: Can't find variable: boom"}}));
  step(R"({"done": true})");
  EXPECT_FALSE(pb->runBusy);
}

TEST_F(RunnerFixture, UnknownAccountsAndAddressesThatAreNoPages) {
  scheduler.advance(3);
  const std::size_t syncs = to("/api/native/pubtabs").size();
  step(R"({"tab": "pub-9"})");
  EXPECT_TRUE(pb->runBusy);  // until the list is fetched again
  ASSERT_EQ(to("/api/native/pubtabs").size(), syncs + 1);
  ASSERT_TRUE(reply("/api/native/pubtabs", twoAccounts()));
  EXPECT_FALSE(pb->runBusy);
  EXPECT_FALSE(view("pub-9"));

  scheduler.advance(3);
  auto one = view("pub-1");
  const std::size_t loads = one->loads.size();
  step(R"({"tab": "pub-1", "open": "file:///etc/passwd", "js": "1"})", 2);
  EXPECT_EQ(one->loads.size(), loads);
  EXPECT_EQ(steps().back()["tab"], "pub-1");  // the script still ran and reported
  EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(RunnerFixture, AScriptThatNeverAnswersIsReportedAndTheRunnerGoesOn) {
  scheduler.advance(3);
  auto one = view("pub-1");
  one->holdAnswers = true;
  step(R"j({"tab": "pub-1", "js": "new Promise(() => {})"})j", 2);
  ASSERT_EQ(one->held.size(), 1u);
  scheduler.advance(PublishBackend::stepScriptLimit - 1);
  EXPECT_EQ(steps().size(), 1u);
  scheduler.advance(1);
  ASSERT_EQ(steps().size(), 2u);
  EXPECT_EQ(steps().back()["error"], "the script did not finish within 120 s");
  // Its answer after all is too late to count twice.
  one->held[0](ScriptResult{true, Json("late"), ""});
  scheduler.runDue();
  EXPECT_EQ(steps().size(), 2u);
  step(R"({"done": true})");
  EXPECT_FALSE(pb->runBusy);
}

TEST_F(RunnerFixture, AnAccountDroppedWhileItsStepWaitsStillGetsAReport) {
  scheduler.advance(3);
  step(R"({"tab": "pub-2", "delay": 5})");
  pb->sync();
  ASSERT_TRUE(reply("/api/native/pubtabs", status(Json::array({account("pub-1", "dy", "ok")}))));
  scheduler.advance(5);
  ASSERT_EQ(steps().size(), 2u);
  EXPECT_EQ(steps().back()["url"], "");
  EXPECT_EQ(steps().back()["error"], "the account's web view is gone");
}

}  // namespace
}  // namespace orv::test
