#include <gtest/gtest.h>

#include "shops_test_fixture.h"
#include "util/background_writer.h"
#include "util/files.h"

namespace orv::test {
namespace {

constexpr const char* loginsPath = "/api/native/logins";
constexpr const char* siteLoginPath = "/api/native/sitelogin";
constexpr const char* tbLogin = "https://login.taobao.com/member/login.jhtml";
constexpr const char* tbHome = "https://myseller.taobao.com/home.htm";

std::string loginCheck() { return scriptCall(pageScript("login_check.js"), Json::array()); }

ScriptResult checkAnswer(std::int64_t len, bool login = false, Json hdr = Json::array(), std::string head = "") {
  return {true, Json{{"len", len}, {"head", head}, {"hdr", hdr}, {"login", login}}.dump(), ""};
}

TEST(SiteLoginRules, LoginAddresses) {
  struct Case {
    std::optional<std::string> url;
    bool login;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"https://fxg.jinritemai.com/ffa/mshop/homepage/index", false},
      {"https://fxg.jinritemai.com/Login?from=x", true},
      {"https://fxg.jinritemai.com/ffa/LOGIN/x", true},
      {"https://passport.example.com/", true},
      {"https://Login.taobao.com/member", true},
      {"https://shop.example.com/?next=login", false},  // the query does not count
      {"https://my-login.example.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShopMonitor::isLoginURL(c.url), c.login) << c.url.value_or("(none)");
}

class SiteLogin : public ::testing::Test, public ShopFixture {
protected:
  SiteLogin() {
    monitor();
    scheduler.runDue();  // the cookie watch starts
  }
  void logins(const std::string& body) {
    monitor().guardLogin();
    ASSERT_TRUE(reply(loginsPath, body));
  }
  void states(const std::map<std::string, std::string>& byKey) {
    Json sites = Json::array();
    for (const auto& [k, v] : byKey) sites.push_back({{"key", k}, {"state", v}});
    logins(Json{{"sites", sites}}.dump());
  }
  std::vector<std::string> linesStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& line : logLines())
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }
  std::shared_ptr<FakeWebView> tab(const std::string& key, const std::string& url) {
    monitor().web(key);
    auto view = fake(key);
    view->currentUrl = url;
    view->loading = false;
    return view;
  }
  int checks(const std::shared_ptr<FakeWebView>& view) {
    int n = 0;
    for (const auto& e : view->evaluations) n += e.script == loginCheck();
    return n;
  }
};

TEST_F(SiteLogin, LoginsReplyUpdatesStatesAccountsAndHours) {
  auto& m = monitor();
  logins(R"({"sites":[{"key":"fxg","state":"ok"},{"key":"tb","state":"na"},{"key":"pdd"},
                     {"key":7,"state":"ok"},{"key":"jd","state":null}],
             "shop":"小店A","qc":"1234","daily_hours":[0,9,22,23,-1]})");
  EXPECT_EQ(m.ui.siteStates, (std::map<std::string, std::string>{{"fxg", "ok"}, {"tb", "na"}}));
  EXPECT_EQ(m.accounts.shopName, "小店A");
  EXPECT_EQ(m.webState.qcAccount, "1234");
  EXPECT_EQ(m.daily.dailyHours, (std::vector<int>{0, 9, 22}));
  EXPECT_TRUE(m.fxgOK());

  // Values of the wrong type leave their fields as they were.
  logins(R"({"sites":[],"shop":5,"qc":["x"],"daily_hours":[8,"9"]})");
  EXPECT_EQ(m.accounts.shopName, "小店A");
  EXPECT_EQ(m.webState.qcAccount, "1234");
  EXPECT_EQ(m.daily.dailyHours, (std::vector<int>{0, 9, 22}));
}

TEST_F(SiteLogin, MisshapenLoginsRepliesChangeNothing) {
  auto& m = monitor();
  m.ui.siteStates["fxg"] = "ok";
  m.accounts.shopName = "before";
  const std::optional<std::string> bad[] = {
      std::nullopt,  // no reply at all
      "[]",
      "5",
      R"("sites")",
      R"({"shop":"x","qc":"y","daily_hours":[1]})",                     // no sites
      R"({"sites":{"key":"fxg","state":"need"},"shop":"x"})",           // not a list
      R"({"sites":[{"key":"fxg","state":"need"},"tb"],"shop":"x"})",    // not all objects
      R"({"sites":null,"shop":"x"})",
  };
  const auto requestsBefore = http.sent.size();
  for (const auto& body : bad) {
    m.guardLogin();
    ASSERT_TRUE(reply(loginsPath, body)) << body.value_or("(none)");
  }
  EXPECT_EQ(m.ui.siteStates, (std::map<std::string, std::string>{{"fxg", "ok"}}));
  EXPECT_EQ(m.accounts.shopName, "before");
  EXPECT_EQ(m.daily.dailyHours, std::vector<int>{12});
  EXPECT_EQ(http.sent.size(), requestsBefore + std::size(bad)) << "nothing but the logins requests";
}

TEST_F(SiteLogin, OneDiagnosticLinePerDoudianDrop) {
  scheduler.advance(119);
  states({{"fxg", "need"}});
  states({{"fxg", "need"}});
  auto lines = linesStarting("登录诊断：");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "登录诊断：抖店掉线时页面 没有抖店后台界面，标题「」，窗口程序已启动 119 秒，之前状态 未知");

  monitor().logins.restoreTries = 2;
  states({{"fxg", "ok"}});
  EXPECT_EQ(monitor().logins.restoreTries, 0) << "a logged-in Doudian resets its restore count";
  auto view = tab("fxg", "https://fxg.jinritemai.com/login/common?" + std::string(200, 'q'));
  view->currentTitle = std::string(45, 'T');
  scheduler.advance(6);  // 125 s since start
  states({{"fxg", "need"}});
  lines = linesStarting("登录诊断：");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "登录诊断：抖店掉线时页面 fxg.jinritemai.com/login/common，标题「" + std::string(40, 'T') +
                          "」，窗口程序已启动 2 分钟，之前状态 ok");
}

// The backend window's own refresh of the states may learn of a Doudian drop before the guard.
TEST_F(SiteLogin, ADoudianDropLearntByTheWindowsRefreshIsDiagnosedOnce) {
  auto& m = monitor();
  states({{"fxg", "ok"}});
  m.refreshStates();
  ASSERT_TRUE(reply(loginsPath, R"({"sites":[{"key":"fxg","state":"need"}]})"));
  states({{"fxg", "need"}});
  m.refreshStates();
  ASSERT_TRUE(reply(loginsPath, R"({"sites":[{"key":"fxg","state":"need"}]})"));
  auto lines = linesStarting("登录诊断：");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("，之前状态 ok")) << lines[0];

  // A refresh without Doudian in it, and one that finds it logged in, write nothing.
  m.refreshStates();
  ASSERT_TRUE(reply(loginsPath, R"({"sites":[{"key":"tb","state":"need"}]})"));
  m.refreshStates();
  ASSERT_TRUE(reply(loginsPath, R"({"sites":[{"key":"fxg","state":"ok"}]})"));
  EXPECT_EQ(linesStarting("登录诊断：").size(), 1u);
}

TEST_F(SiteLogin, PlatformDropPageAndNameInTheDiagnosticLine) {
  auto& m = monitor();
  m.logins.platAccounts["tb"] = (dir.path() / "tb.json").string();
  const std::string longPath = "/" + std::string(100, 'p');
  tab("tb", std::string("https://myseller.taobao.com") + longPath);
  states({{"tb", "ok"}});
  states({{"tb", "need"}});
  auto lines = linesStarting("登录诊断：");
  ASSERT_EQ(lines.size(), 1u);
  const std::string page = ("myseller.taobao.com" + longPath).substr(0, 80);
  EXPECT_EQ(lines[0].substr(0, lines[0].find("，窗口程序")), "登录诊断：淘宝/天猫掉线时页面 " + page + "，标题「」");
  EXPECT_TRUE(lines[0].ends_with("，之前状态 ok")) << lines[0];
}

// The restore limits of a platform tab that drops to a login page.
TEST_F(SiteLogin, PlatformRestoresAreSpacedAndLimited) {
  auto& m = monitor();
  m.logins.platAccounts["tb"] = (dir.path() / "tb.json").string();
  auto view = tab("tb", tbLogin);
  m.webState.workKey = "tb";  // where the engine reads: the memory saver leaves it open
  auto restores = [&] { return linesStarting("登录保护：").size(); };

  states({{"tb", "need"}});
  EXPECT_EQ(restores(), 0u) << "never seen logged in since start: no restore";
  EXPECT_EQ(checks(view), 0) << "and no page check";

  states({{"tb", "ok"}});
  states({{"tb", "need"}});
  ASSERT_EQ(restores(), 1u) << "seen logged in earlier: a restore at once";
  EXPECT_EQ(linesStarting("登录保护：")[0], "登录保护：淘宝/天猫掉线，已用最近一次登录着时的凭证恢复（第1次）");
  EXPECT_EQ(view->reloads, 1) << "the restored login is loaded";

  struct Step {
    double after;
    std::size_t restores;
  };
  const Step steps[] = {{60, 1}, {1740, 1}, {1, 2}, {1800, 2}, {1, 3}, {1801, 3}, {1801, 3}};
  for (const auto& s : steps) {
    scheduler.advance(s.after);
    states({{"tb", "need"}});
    EXPECT_EQ(restores(), s.restores) << "at " << scheduler.now();
  }
  EXPECT_EQ(linesStarting("登录保护：").back(), "登录保护：淘宝/天猫掉线，已用最近一次登录着时的凭证恢复（第3次）");
  EXPECT_EQ(linesStarting("登录诊断：淘宝").size(), 1u) << "one drop, one diagnostic line";

  // Logged in again: the count starts over.
  states({{"tb", "ok"}});
  states({{"tb", "need"}});
  EXPECT_EQ(restores(), 4u);
  EXPECT_EQ(linesStarting("登录诊断：淘宝").size(), 2u);
  EXPECT_EQ(checks(view), 0) << "a tab on a login page is restored, not checked";
}

TEST_F(SiteLogin, TheTabOnScreenIsNeitherRestoredNorChecked) {
  auto& m = monitor();
  m.logins.platAccounts["tb"] = (dir.path() / "tb.json").string();
  auto view = tab("tb", tbLogin);
  m.webState.currentKey = "tb";
  states({{"tb", "ok"}});
  states({{"tb", "need"}});
  scheduler.advance(10);
  EXPECT_TRUE(linesStarting("登录保护：").empty());
  EXPECT_EQ(view->reloads, 0);
  EXPECT_EQ(checks(view), 0);
  EXPECT_EQ(linesStarting("登录诊断：淘宝").size(), 1u) << "the drop is still written down";

  // Off screen and on an ordinary page: the page is looked at again instead.
  m.webState.currentKey = "fxg";
  view->currentUrl = tbHome;
  states({{"tb", "need"}});
  scheduler.runDue();
  EXPECT_EQ(checks(view), 1);
  EXPECT_TRUE(linesStarting("登录保护：").empty());
}

TEST_F(SiteLogin, PageChecksDecideByTextLengthLoginWordsAndAddress) {
  struct Case {
    const char* name;
    std::string url;
    ScriptResult answer;
    std::optional<std::string> state;  // none: undecided, no report
  };
  const Case cases[] = {
      {"301 characters, no login words", tbHome, checkAnswer(301), "ok"},
      {"300 characters stay undecided", tbHome, checkAnswer(300), std::nullopt},
      {"a big page mentioning a login (the script says no)", tbHome, checkAnswer(7000, false), "ok"},
      {"login words on a small page", tbHome, checkAnswer(2000, true), "need"},
      {"a login address whatever the text", tbLogin, checkAnswer(9000, false), "need"},
      {"a passport host", "https://passport.jd.com/new/x", checkAnswer(9000), "need"},
      {"length of the wrong type counts as 0", tbHome, {true, R"({"len":"9000"})", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& m = monitor();
    m.ui.siteStates.erase("tb");
    auto view = tab("tb", c.url);
    view->answers[loginCheck()] = c.answer;
    const auto reports = to(siteLoginPath).size();
    m.reportSiteLogin(*view);
    scheduler.advance(20);
    if (!c.state) {
      EXPECT_EQ(checks(view), 3) << "checked again after 3 s and 8 s, then left alone";
      EXPECT_FALSE(m.ui.siteStates.contains("tb"));
      EXPECT_EQ(to(siteLoginPath).size(), reports);
    } else {
      EXPECT_EQ(checks(view), 1);
      EXPECT_EQ(m.ui.siteStates["tb"], *c.state);
      ASSERT_EQ(to(siteLoginPath).size(), reports + 1);
      const Json body = bodiesTo(siteLoginPath).back();
      EXPECT_EQ(text(body, "state"), c.state);
      EXPECT_EQ(text(body, "key"), std::optional<std::string>("tb"));
      EXPECT_EQ(text(body, "url"), std::optional<std::string>(c.url));
    }
    m.webState.webs.erase("tb");
  }
}

TEST_F(SiteLogin, ReportsCarryTheCheckedPageOnlyWhenLoggedIn) {
  auto& m = monitor();
  auto view = tab("tb", tbHome);
  const std::string head = std::string(3999, 'a') + "一二";
  const Json hdr = Json::array({Json::array({1200.4, 12.6, "店铺名"}), "junk", Json::array({1, 2}),
                                Json::array({"1", 2, "x"}), Json::array({900, 30, std::string(60, 'n')})});
  view->answers[loginCheck()] = checkAnswer(5000, false, hdr, head);
  m.reportSiteLogin(*view);
  scheduler.runDue();
  ASSERT_EQ(bodiesTo(siteLoginPath).size(), 1u);
  EXPECT_EQ(bodiesTo(siteLoginPath)[0],
            (Json{{"key", "tb"},
                  {"state", "ok"},
                  {"url", tbHome},
                  {"text", std::string(3999, 'a') + "一"},
                  {"hdr", Json::array({Json::array({1200, 13, "店铺名"}),
                                       Json::array({900, 30, std::string(40, 'n')})})}}));
  ASSERT_EQ(view->evaluations.size(), 1u);
  EXPECT_FALSE(view->evaluations[0].world.empty()) << "the check runs apart from the page's scripts";

  view->currentUrl = tbLogin;
  m.reportSiteLogin(*view);
  scheduler.runDue();
  ASSERT_EQ(bodiesTo(siteLoginPath).size(), 2u);
  EXPECT_EQ(bodiesTo(siteLoginPath)[1],
            (Json{{"key", "tb"}, {"state", "need"}, {"url", tbLogin}, {"text", ""}, {"hdr", Json::array()}}));
}

TEST_F(SiteLogin, ALoggedInPageIsSavedAndALoginPageWithASavedLoginIsPutBackUnreported) {
  auto& m = monitor();
  // Logged in: two seconds later the platform's login is written to its account's file.
  const std::string account = (dir.path() / "tb-account").string();
  m.logins.platAccounts["tb"] = account;
  engine->fakeStore("")->cookies = {{"cookie2", "v", ".taobao.com"}, {"other", "v", ".example.com"}};
  auto view = tab("tb", tbHome);
  view->answers[loginCheck()] = checkAnswer(5000);
  m.reportSiteLogin(*view);
  scheduler.advance(1.9);
  fileWriter().waitIdle();
  EXPECT_FALSE(dir.exists("tb-account"));
  scheduler.advance(0.2);
  fileWriter().waitIdle();
  const auto text = readRegularFile(account, 1 << 20);
  ASSERT_TRUE(text);
  auto saved = parseJson(*text);
  ASSERT_TRUE(saved && saved->is_array() && saved->size() == 1u);
  EXPECT_EQ((*saved)[0]["name"], "cookie2");

  // A tab with its own login stuck on a login page gets its saved login back instead of a report.
  m.tabs.extras.push_back({"x1700000000003", "自己的", "https://shop.example.com/", true,
                           "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5003"});
  dir.write("own-x3", R"([{"name":"s","value":"1","domain":".example.com","path":"/","secure":true,"httpOnly":true}])");
  m.accounts.shopCookie["x1700000000003"] = (dir.path() / "own-x3").string();
  const auto reportsBefore = bodiesTo(siteLoginPath).size();
  auto own = tab("x1700000000003", "https://shop.example.com/login");
  own->answers[loginCheck()] = checkAnswer(100, true);
  m.reportSiteLogin(*own);
  scheduler.runDue();
  fileWriter().waitIdle();
  scheduler.runDue();
  EXPECT_EQ(bodiesTo(siteLoginPath).size(), reportsBefore) << "a restore started: nothing reported";
  EXPECT_EQ(linesStarting("登录保护：「自己的」").size(), 1u);
  const auto& restored = engine->fakeStore("7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5003")->cookies;
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].name, "s");
}

TEST_F(SiteLogin, UnreadableChecksAndServiceJudgedTabsChangeNothing) {
  auto& m = monitor();
  auto view = tab("tb", tbHome);
  const ScriptResult unreadable[] = {{false, nullptr, "thrown"}, {true, "", ""}, {true, "[1]", ""},
                                     {true, Json{{"len", 9000}}, ""}, {true, 9000, ""}, {true, "{not json", ""}};
  for (const auto& answer : unreadable) {
    view->answers[loginCheck()] = answer;
    m.reportSiteLogin(*view);
  }
  scheduler.advance(30);
  EXPECT_EQ(checks(view), static_cast<int>(std::size(unreadable))) << "no retries";
  EXPECT_FALSE(m.ui.siteStates.contains("tb"));
  EXPECT_TRUE(to(siteLoginPath).empty());

  for (const char* key : {"fxg", "im", "qianchuan", "compass", "buyin"}) {
    auto family = tab(key, "https://x.jinritemai.com/page");
    m.reportSiteLogin(*family);
    EXPECT_EQ(checks(family), 0) << key;
  }
  auto blank = tab("pdd", "");
  m.reportSiteLogin(*blank);
  EXPECT_EQ(checks(blank), 0) << "no address yet";
}

TEST_F(SiteLogin, DoudianBackOfficeLoadsReportTheLoginAndStartARun) {
  struct Case {
    const char* url;
    bool reported;
  };
  const Case cases[] = {
      {"https://fxg.jinritemai.com/ffa/mshop/homepage/index", true},
      {"https://fxg.jinritemai.com/ffa/login/common", false},
      {"https://fxg.jinritemai.com/login/common", false},
      {"https://fxg.jinritemai.com/", false},
      {"https://passport.jinritemai.com/ffa/x", false},
      {"https://fxg.jinritemai.com.example.com/ffa/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    monitor().web("fxg");
    const auto reports = bodiesTo("/api/native/monitor/login").size();
    fake("fxg")->finishLoad(c.url);
    ASSERT_EQ(bodiesTo("/api/native/monitor/login").size(), reports + (c.reported ? 1 : 0));
    if (!c.reported) continue;
    EXPECT_EQ(bodiesTo("/api/native/monitor/login").back(), (Json{{"state", "ok"}}));
    const auto plans = to("/api/native/monitor/plan").size();
    ASSERT_TRUE(reply("/api/native/monitor/login", std::nullopt)) << "a failed request counts too";
    scheduler.advance(2.9);
    EXPECT_EQ(to("/api/native/monitor/plan").size(), plans);
    scheduler.advance(0.2);
    EXPECT_EQ(to("/api/native/monitor/plan").size(), plans + 1) << "a run starts 3 s later";
  }
}

TEST_F(SiteLogin, LoadsOfTabsWithTheirOwnLoginAreChecked) {
  auto& m = monitor();
  m.tabs.extras.push_back({"x1700000000001", "自己的", "https://shop.example.com/", true,
                           "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5001"});
  m.tabs.extras.push_back({"x1700000000002", "共用的", "https://shop.example.com/", false, ""});
  m.saveExtras();
  struct Case {
    const char* key;
    int checks;
  };
  const Case cases[] = {{"tb", 1}, {"x1700000000001", 1}, {"x1700000000002", 0}};
  for (const auto& c : cases) {
    m.web(c.key);
    auto view = fake(c.key);
    view->answers[loginCheck()] = checkAnswer(5000);
    view->finishLoad("https://shop.example.com/home");
    scheduler.advance(2.9);
    EXPECT_EQ(checks(view), 0) << c.key;
    scheduler.advance(0.2);
    EXPECT_EQ(checks(view), c.checks) << c.key;
  }
}

TEST_F(SiteLogin, TheLoginGuardStartsTheInputWatch) {
  auto& m = monitor();
  m.ensureBackendWindow();
  win.events.userInput();
  EXPECT_EQ(m.engine.presence.lastUserInput, distantPast) << "not watched before the guard ran";
  states({{"fxg", "ok"}});
  m.webState.currentKey = "tb";
  win.events.userInput();
  EXPECT_EQ(m.engine.presence.lastUserInput, scheduler.now());
  EXPECT_EQ(m.engine.presence.lastInputKey, "tb");
}

}  // namespace
}  // namespace orv::test
