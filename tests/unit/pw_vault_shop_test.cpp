// The vault inside the shop engine: its tabs, the crawl's scripts, the service's login data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shops_test_fixture.h"

namespace orv::test {
namespace {

constexpr const char* loginUrl = "https://fxg.jinritemai.com/login/common";
constexpr const char* homeUrl = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
constexpr const char* shopLoginPath = "/api/native/shop-login";

class ShopVault : public ::testing::Test, public ShopFixture {
protected:
  ShopVault() {
    withVault = true;
    monitor();
    scheduler.runDue();  // the cookie watch starts
  }
  static std::string fillCall(const std::string& a, const std::string& p, bool allowTab) {
    return scriptCall(fixtureScript("vault_fill.js"), Json::array({a, p, allowTab}));
  }
  std::vector<std::string> vaultLines() {
    std::vector<std::string> out;
    for (auto& line : logLines())
      if (line.starts_with("记住密码")) out.push_back(std::move(line));
    return out;
  }
  bool hasCapture(const std::shared_ptr<FakeWebView>& view) {
    for (const auto& s : view->content().scripts())
      if (s.source == fixtureScript("vault_capture.js") && s.world == "orvpw" && s.time == InjectionTime::DocumentEnd)
        return true;
    return false;
  }
};

TEST_F(ShopVault, ShopTabsAreRegisteredByNameAndKeepTheCaptureScriptThroughTheCrawl) {
  auto& m = monitor();
  m.tabs.tabLabels["tb"]["names"] = "淘宝主店";
  m.tabs.extras.push_back(ExtraTab{"x1", "我的小店", "https://shop.example.com/", false, ""});
  m.web("fxg");
  m.web("tb");
  m.web("x1");
  for (const auto& [key, name] : std::map<std::string, std::string>{{"fxg", "fxg"}, {"tb", "淘宝主店"}, {"x1", "我的小店"}}) {
    auto view = fake(key);
    ASSERT_TRUE(view) << key;
    EXPECT_EQ(vault->key(*view), key);
    EXPECT_EQ(vault->label(key), name);
    ASSERT_TRUE(view->content().handler("orvpw")) << key;
    EXPECT_TRUE(hasCapture(view)) << key;
  }
  // Arming and disarming the crawl replaces every user script; the vault's comes back.
  auto fxg = fake("fxg");
  m.setCapture(*fxg, true);
  EXPECT_TRUE(hasCapture(fxg));
  m.setCapture(*fxg, false);
  EXPECT_TRUE(hasCapture(fxg));
  std::size_t caps = 0;
  for (const auto& s : fxg->content().scripts()) caps += s.source == fixtureScript("vault_capture.js");
  EXPECT_EQ(caps, 1u);
  // The probe is no shop tab: the vault never sees it.
  auto probeContent = engine->makeUserContent();
  m.addPageScripts(*probeContent, true);
  for (const auto& s : probeContent->scripts()) EXPECT_NE(s.world, "orvpw");
}

// A password typed, stored, filled and pressed through every part: it appears in no log line,
// no request to the service, no file and nothing on standard error.
TEST_F(ShopVault, APasswordGoesNowhereButTheKeyringAndTheLoginForm) {
  const std::string secret = "Zq9-secret-Pw";
  auto& m = monitor();
  m.web("fxg");
  auto view = fake("fxg");
  bool loginPage = true;
  view->answer = [&](const std::string& s, const std::string&) -> ScriptResult {
    if (s == fixtureScript("vault_login_text.js")) return {true, Json{{"len", 4000}, {"login", loginPage}}.dump(), ""};
    if (s.find(secret) != std::string::npos)  // only the fill call carries it
      return {true, "filled", ""};
    if (s == fixtureScript("vault_why.js")) return {true, "", ""};
    return {true, "clicked", ""};
  };
  const FrameInfo frame{true, loginUrl, {"main", "orvpw"}};
  testing::internal::CaptureStderr();

  view->currentUrl = loginUrl;
  ASSERT_TRUE(view->deliver("orvpw", Json{{"t", "pw"}, {"a", "13800000000"}, {"p", secret}, {"host", "fxg.jinritemai.com"}}, frame));
  scheduler.runDue();
  view->currentUrl = homeUrl;
  loginPage = false;
  m.vaultCheck(*view);
  scheduler.runDue();
  ASSERT_EQ(keyring->count("store"), 1);

  vault->cache.clear();  // a later run reads it back from the keyring
  view->currentUrl = loginUrl;
  loginPage = true;
  ASSERT_TRUE(view->deliver("orvpw", Json{{"t", "form"}}, frame));
  scheduler.advance(30);
  m.saveCookies();
  scheduler.advance(5);
  const std::string err = testing::internal::GetCapturedStderr();

  std::vector<std::string> lines = vaultLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "记住密码：「fxg」自动点登录 25 秒后还在登录页，原因：看不出原因（页面可能改了），请你来处理；30 分钟内不再自动点");
  bool filled = false;
  for (const auto& e : view->evaluations) filled = filled || e.script.find(secret) != std::string::npos;
  EXPECT_TRUE(filled) << "the password did reach the form";

  for (const auto& line : logLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  for (const auto& sent : http.sent) {
    EXPECT_EQ(sent.request.url.find(secret), std::string::npos) << sent.request.url;
    EXPECT_EQ(sent.request.body.value_or("").find(secret), std::string::npos) << sent.request.url;
  }
  EXPECT_EQ(err.find(secret), std::string::npos) << err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find(secret), std::string::npos) << entry.path();
  }
  for (const auto& [where, item] : keyring->items) EXPECT_EQ(item.secret.find(secret), std::string::npos);
}

TEST_F(ShopVault, TheServicesLoginIsFilledIntoTheBackOfficeTab) {
  auto& m = monitor();
  m.showBackend(std::nullopt, 7);
  auto view = fake("fxg");
  ASSERT_TRUE(view);
  view->currentUrl = loginUrl;
  std::deque<std::string> answers{"tab", "wait", "filled"};
  view->answer = [&](const std::string&, const std::string&) -> ScriptResult {
    std::string a = answers.empty() ? "wait" : answers.front();
    if (!answers.empty()) answers.pop_front();
    return {true, a, ""};
  };
  ASSERT_TRUE(reply(shopLoginPath, R"({"account":"13800000000","password":"pw-1"})"));
  scheduler.advance(1.4);
  EXPECT_TRUE(view->evaluations.empty());
  scheduler.advance(10);
  ASSERT_EQ(view->evaluations.size(), 3u);
  EXPECT_EQ(view->evaluations[0].script, fillCall("13800000000", "pw-1", true));
  EXPECT_EQ(view->evaluations[1].script, fillCall("13800000000", "pw-1", false)) << "tabs are switched once";
  EXPECT_EQ(view->evaluations[2].script, fillCall("13800000000", "pw-1", false));
  for (const auto& e : view->evaluations) {
    EXPECT_EQ(e.world, "orvpw");
    EXPECT_FALSE(e.frame) << "the main frame";
  }
  EXPECT_FALSE(m.loginFill.fill) << "filled: pressing login is the user's";

  // A code login: the account alone goes to the phone field.
  m.showBackend(std::nullopt, 8);
  answers = {"filled"};
  ASSERT_TRUE(reply(shopLoginPath, R"({"account":"13800000000","password":""})"));
  scheduler.advance(2);
  EXPECT_EQ(view->evaluations.back().script, fillCall("13800000000", "", true));
}

TEST_F(ShopVault, TheServicesLoginStopsAtThirtyTriesInsideTheBackOfficeOrWithNothingToFill) {
  auto& m = monitor();
  m.showBackend(std::nullopt, 7);
  auto view = fake("fxg");
  view->currentUrl = loginUrl;
  ASSERT_TRUE(reply(shopLoginPath, R"({"account":"a","password":"p"})"));
  scheduler.advance(100);
  EXPECT_EQ(view->evaluations.size(), 30u) << "null answers: tried once a second, 30 times";
  EXPECT_FALSE(m.loginFill.fill);

  view->evaluations.clear();
  m.showBackend(std::nullopt, 7);
  ASSERT_TRUE(reply(shopLoginPath, R"({"account":"a","password":"p"})"));
  scheduler.advance(3.6);
  EXPECT_EQ(view->evaluations.size(), 3u);
  view->currentUrl = homeUrl;  // the user got in meanwhile
  scheduler.advance(10);
  EXPECT_EQ(view->evaluations.size(), 3u);
  EXPECT_FALSE(m.loginFill.fill);

  // Replies without an account or password, or of another shape, fill nothing.
  for (const char* body : {R"({"account":"","password":""})", R"({"account":5,"password":["x"]})", "[1]", "null"}) {
    m.showBackend(std::nullopt, 9);
    ASSERT_TRUE(reply(shopLoginPath, body));
    scheduler.advance(5);
    EXPECT_EQ(view->evaluations.size(), 3u) << body;
  }
}

}  // namespace
}  // namespace orv::test
