#include <glib.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "fakes/fake_keyring.h"
#include "fakes/fake_web.h"
#include "fakes/virtual_scheduler.h"
#include "vault/pw_vault.h"

namespace orv::test {
namespace {

constexpr const char* service = "orv-platform-login";
constexpr const char* loginUrl = "https://fxg.jinritemai.com/login/common";
constexpr const char* homeUrl = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
constexpr const char* password = "S3cret-pw!";

std::string b64(const std::string& text) {
  gchar* out = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string s(out);
  g_free(out);
  return s;
}

TEST(VaultRules, SitesAndSafeKeys) {
  const std::pair<const char*, const char*> sites[] = {
      {"FXG.JinRiTeMai.com", "jinritemai.com"}, {"a.b.c.taobao.com", "taobao.com"}, {"localhost", "localhost"},
      {"", ""}, {"..x..y..", "x.y"}, {"shop.", "shop."}, {"127.0.0.1", "0.1"},
  };
  for (const auto& [host, site] : sites) EXPECT_EQ(PwVault::site(host), site) << host;

  const std::pair<std::string, bool> keys[] = {
      {"fxg", true}, {"shop-12", true}, {"pub-a_b.c", true}, {std::string(80, 'k'), true},
      {"", false}, {std::string(81, 'k'), false}, {"has space", false}, {"x/../y", false},
      {"店铺", false}, {"a\nb", false}, {"-U", true},
  };
  for (const auto& [key, safe] : keys) EXPECT_EQ(PwVault::safeKey(key), safe) << key;
}

TEST(VaultRules, ItemsRoundTripAndAnythingElseIsAbsent) {
  const VaultItem item{"账号", password, "fxg.jinritemai.com", "2024-01-02 03:04:05"};
  auto secret = encodeItem(item);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->find(password), std::string::npos);
  auto back = decodeItem("  " + *secret + "\n");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->a, item.a);
  EXPECT_EQ(back->p, item.p);
  EXPECT_EQ(back->host, item.host);
  EXPECT_EQ(back->at, item.at);
  EXPECT_FALSE(encodeItem({"a", std::string("\xff\xfe"), "", ""})) << "text that is not UTF-8";

  const std::string bad[] = {
      "",
      "not base64!",
      b64("[1,2]"),
      b64("{\"a\":\"x\"}"),
      b64("{\"a\":\"x\",\"p\":\"\"}"),
      b64("{\"a\":\"x\",\"p\":7}"),
      b64("{\"a\":1,\"p\":\"pw\"}"),
      b64("{\"p\":\"pw\""),
      b64("{\"p\":\"pw\"}").substr(1),
      "=" + b64("{\"p\":\"pw\"}"),
      b64("{\"p\":\"pw\",\"x\":\"" + std::string(70000, 'x') + "\"}"),
  };
  for (const auto& s : bad) EXPECT_FALSE(decodeItem(s)) << s.substr(0, 40);
  EXPECT_TRUE(decodeItem(b64("{\"p\":\"pw\",\"extra\":\"kept out\"}"))) << "unknown text members do no harm";
}

// The state a page answers the vault's scripts with.
struct Page {
  bool login = true;
  int len = 2000;
  std::deque<ScriptResult> fills;  // then "wait"
  ScriptResult click{true, "clicked", ""};
  ScriptResult why{true, "", ""};
};

class Vault : public ::testing::Test {
protected:
  Vault() {
    vault = PwVault::make({keyring, &scheduler, [this] { return unixNow; }, &script});
    vault->log = [this](const std::string& line) { lines.push_back(line); };
  }

  static std::string script(const std::string& name) {
    if (name == "vault_capture.js") return "/*cap*/";
    if (name == "vault_login_text.js") return "/*login*/";
    if (name == "vault_why.js") return "/*why*/";
    if (name == "vault_fill.js") return "(function fill(){})";
    if (name == "vault_click.js") return "(function click(){})";
    return "";
  }

  std::shared_ptr<FakeWebView> tab(const std::string& key, const std::string& url = loginUrl,
                                   const std::string& name = "抖店") {
    auto content = engine.makeUserContent();
    vault->attach(*content);
    WebViewConfig config;
    config.content = content;
    auto view = std::static_pointer_cast<FakeWebView>(engine.createView(config, {}));
    view->currentUrl = url;
    vault->registerView(*view, key, name);
    view->answer = [this, key](const std::string& s, const std::string&) -> ScriptResult {
      Page& page = pages[key];
      if (s == "/*login*/") return {true, Json{{"len", page.len}, {"login", page.login}}.dump(), ""};
      if (s == "/*why*/") return page.why;
      if (s.starts_with("(function click")) return page.click;
      if (s.starts_with("(function fill")) {
        if (page.fills.empty()) return {true, "wait", ""};
        ScriptResult r = page.fills.front();
        page.fills.pop_front();
        return r;
      }
      return {false, nullptr, "unknown script"};
    };
    views.push_back(view);
    return view;
  }

  static FrameInfo frame(const std::string& url = loginUrl) { return {false, url, {"frame-1", "orvpw"}}; }

  void pw(const std::shared_ptr<FakeWebView>& view, const std::string& a, const std::string& p,
          const std::string& host = "fxg.jinritemai.com") {
    ASSERT_TRUE(view->deliver("orvpw", Json{{"t", "pw"}, {"a", a}, {"p", p}, {"host", host}}, frame()));
    scheduler.runDue();
  }
  void form(const std::shared_ptr<FakeWebView>& view, FrameInfo from = frame()) {
    ASSERT_TRUE(view->deliver("orvpw", Json{{"t", "form"}}, std::move(from)));
    scheduler.runDue();
  }
  void check(const std::shared_ptr<FakeWebView>& view) {
    vault->check(*view);
    scheduler.runDue();
  }
  // A pair typed into the login page, then the page left for the back office.
  void logIn(const std::shared_ptr<FakeWebView>& view, const std::string& key, const std::string& a,
             const std::string& p) {
    pages[key].login = true;
    view->currentUrl = loginUrl;
    pw(view, a, p);
    pages[key].login = false;
    view->currentUrl = homeUrl;
    check(view);
  }
  void storeItem(const std::string& key, const VaultItem& item) {
    keyring->items[{service, key}] = {"x", *encodeItem(item)};
  }
  std::optional<VaultItem> kept(const std::string& key) {
    auto it = keyring->items.find({service, key});
    if (it == keyring->items.end()) return std::nullopt;
    return decodeItem(it->second.secret);
  }
  std::vector<FakeWebView::Evaluation> evaluated(const std::shared_ptr<FakeWebView>& view, const std::string& prefix) {
    std::vector<FakeWebView::Evaluation> out;
    for (const auto& e : view->evaluations)
      if (e.script.starts_with(prefix)) out.push_back(e);
    return out;
  }
  std::optional<VaultItem> loaded(const std::string& key) {
    std::optional<VaultItem> out;
    bool answered = false;
    vault->load(key, [&](std::optional<VaultItem> item) {
      out = std::move(item);
      answered = true;
    });
    EXPECT_FALSE(answered) << "answers come on the main loop, never inside the call";
    scheduler.runDue();
    EXPECT_TRUE(answered);
    return out;
  }

  VirtualScheduler scheduler;
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>(scheduler);
  FakeWebEngine engine{scheduler};
  double unixNow = 1700000000;  // 2023-11-15 06:13:20 in Beijing
  std::shared_ptr<PwVault> vault;
  std::vector<std::string> lines;
  std::map<std::string, Page> pages;
  std::vector<std::shared_ptr<FakeWebView>> views;
};

TEST_F(Vault, AttachAddsTheHandlerAndCaptureScriptInItsOwnWorld) {
  auto view = tab("fxg");
  const UserContent& content = view->content();
  const auto* handler = content.handler("orvpw");
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->world, "orvpw");
  ASSERT_EQ(content.scripts().size(), 1u);
  const UserScript& cap = content.scripts()[0];
  EXPECT_EQ(cap.source, "/*cap*/");
  EXPECT_EQ(cap.time, InjectionTime::DocumentEnd);
  EXPECT_FALSE(cap.mainFrameOnly);
  EXPECT_EQ(cap.world, "orvpw");

  EXPECT_EQ(vault->key(*view), "fxg");
  EXPECT_EQ(vault->label("fxg"), "抖店");
  EXPECT_EQ(vault->label("tb"), "tb");
  views.clear();
  view.reset();
  EXPECT_FALSE(vault->key(*engine.createView({}, {}))) << "a new view, wherever it lives, has no key";
}

TEST_F(Vault, SubmittedPairsWaitForTheLoginPageToBeLeft) {
  auto view = tab("fxg");
  // Button, Enter and submit of one form: one pending pair, the last one, and one report.
  pw(view, "", "first");
  pw(view, "13800000000", "second");
  pw(view, "13800000000", password);
  ASSERT_EQ(vault->pending.count("fxg"), 1u);
  EXPECT_EQ(vault->pending["fxg"].p, password);
  EXPECT_EQ(lines, std::vector<std::string>{"记住密码（诊断）：「抖店」在 fxg.jinritemai.com "
                                            "提交了账号密码（账号框没读到），等登录成功再存"});

  // Still on the login page (by address or by text) or too little text: not yet.
  struct Case {
    const char* url;
    bool login;
    int len;
  };
  const Case notYet[] = {{loginUrl, false, 5000}, {homeUrl, true, 5000}, {homeUrl, false, 300}, {homeUrl, false, 0}};
  for (const auto& c : notYet) {
    view->currentUrl = c.url;
    pages["fxg"] = Page{c.login, c.len};
    check(view);
    EXPECT_EQ(keyring->count("store"), 0) << c.url << " " << c.login << " " << c.len;
    EXPECT_EQ(vault->pending.count("fxg"), 1u);
  }
  EXPECT_TRUE(evaluated(view, "/*login*/").size() == 3u) << "a login address is judged without the page";

  pages["fxg"] = Page{false, 301};
  check(view);
  EXPECT_TRUE(vault->pending.empty());
  ASSERT_EQ(keyring->items.size(), 1u);
  const auto& [where, item] = *keyring->items.begin();
  EXPECT_EQ(where, std::make_pair(std::string(service), std::string("fxg")));
  EXPECT_EQ(item.label, "智能Orvane：抖店");
  auto stored = kept("fxg");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->a, "13800000000");
  EXPECT_EQ(stored->p, password);
  EXPECT_EQ(stored->host, "fxg.jinritemai.com");
  EXPECT_EQ(stored->at, "2023-11-15 06:13:20");
  EXPECT_EQ(lines.back(), "记住密码：「抖店」用账号密码登录成功，账号密码已存进这台电脑的钥匙串（不进Orvane数据库和备份）");
}

TEST_F(Vault, APasswordOffTheLoginPageIsNeverKept) {
  auto view = tab("fxg", homeUrl);
  pages["fxg"].login = false;
  pw(view, "me", "new-password", "fxg.jinritemai.com");
  EXPECT_TRUE(vault->pending.empty());
  EXPECT_EQ(lines, std::vector<std::string>{"记住密码（诊断）：「抖店」在 fxg.jinritemai.com "
                                            "提交了密码，但这一页不像登录页，没记（改密码之类的表单不收）"});
  // A login-text script that fails counts as no login page.
  pages["fxg"].login = true;
  view->answers["/*login*/"] = {false, nullptr, "thrown"};
  pw(view, "me", "new-password");
  EXPECT_TRUE(vault->pending.empty());
  check(view);
  EXPECT_EQ(keyring->count("store"), 0);
}

TEST_F(Vault, HostileMessagesAreIgnored) {
  auto view = tab("fxg");
  auto stranger = std::static_pointer_cast<FakeWebView>(engine.createView({}, {}));
  stranger->currentUrl = loginUrl;
  vault->attach(stranger->content());  // attached but never registered
  const Json bodies[] = {nullptr, "pw", Json::array({"pw"}), Json{{"t", 1}}, Json{{"t", "pw"}},
                         Json{{"t", "pw"}, {"p", 12345}}, Json{{"t", "pw"}, {"p", ""}}, Json{{"t", "other"}, {"p", "x"}}};
  for (const auto& body : bodies) ASSERT_TRUE(view->deliver("orvpw", body, frame()));
  ASSERT_TRUE(stranger->deliver("orvpw", Json{{"t", "pw"}, {"p", "x"}}, frame()));
  ASSERT_TRUE(stranger->deliver("orvpw", Json{{"t", "form"}}, frame()));
  ScriptMessage renamed{"orvcap", Json{{"t", "pw"}, {"p", "x"}}, view, frame()};
  vault->received(renamed);
  scheduler.runDue();
  EXPECT_TRUE(vault->pending.empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(keyring->count("load"), 0);

  // Overlong texts are cut: 200, 200 and 100 characters.
  const std::string longText(300, 'x');
  ASSERT_TRUE(view->deliver("orvpw", Json{{"t", "pw"}, {"a", "账" + longText}, {"p", longText}, {"host", longText}},
                            frame()));
  scheduler.runDue();
  ASSERT_EQ(vault->pending.count("fxg"), 1u);
  EXPECT_EQ(vault->pending["fxg"].a, "账" + std::string(199, 'x'));
  EXPECT_EQ(vault->pending["fxg"].p.size(), 200u);
  EXPECT_EQ(vault->pending["fxg"].host.size(), 100u);
}

TEST_F(Vault, ACaptureExpiresAfterFifteenMinutes) {
  auto view = tab("fxg");
  pw(view, "me", password);
  scheduler.advance(900);
  check(view);
  EXPECT_EQ(vault->pending.count("fxg"), 1u) << "900 s is not yet more than 900 s";
  scheduler.advance(1);
  lines.clear();
  check(view);
  EXPECT_TRUE(vault->pending.empty());
  EXPECT_EQ(lines, std::vector<std::string>{"记住密码（诊断）：「抖店」提交账号密码后 15 分钟没看到登录成功"
                                            "（界面一直没离开登录页），这次没存"});
  view->currentUrl = homeUrl;
  pages["fxg"].login = false;
  check(view);
  EXPECT_EQ(keyring->count("store"), 0);
}

TEST_F(Vault, LoggingInAgainStoresOnlyWhatChanged) {
  auto view = tab("fxg");
  logIn(view, "fxg", "me", password);
  ASSERT_EQ(keyring->count("store"), 1);

  lines.clear();
  logIn(view, "fxg", "me", password);
  EXPECT_EQ(keyring->count("store"), 1) << "the same pair";
  EXPECT_EQ(lines.size(), 1u) << "only the capture's own report";

  logIn(view, "fxg", "", "changed-pw");
  EXPECT_EQ(keyring->count("store"), 2);
  EXPECT_EQ(kept("fxg")->a, "me") << "an empty account keeps the one before";
  EXPECT_EQ(kept("fxg")->p, "changed-pw");
  EXPECT_EQ(lines.back(), "记住密码：「抖店」用账号密码登录成功，账号密码已更新到这台电脑的钥匙串（不进Orvane数据库和备份）");
}

TEST_F(Vault, AKeyringThatFailsOrAnUnsafeKeyStoresNothing) {
  struct Case {
    const char* name;
    std::string key;
    bool locked, failing;
  };
  const Case cases[] = {{"locked", "fxg", true, false},
                        {"failing", "fxg", false, true},
                        {"space", "my shop", false, false},
                        {"81 characters", std::string(81, 'k'), false, false}};
  for (const auto& c : cases) {
    keyring->locked = c.locked;
    keyring->failing = c.failing;
    keyring->calls.clear();
    lines.clear();
    auto view = tab(c.key);
    logIn(view, c.key, "me", password);
    EXPECT_TRUE(vault->pending.empty()) << c.name;
    EXPECT_FALSE(vault->cache.count(c.key)) << c.name;
    EXPECT_TRUE(keyring->items.empty()) << c.name;
    EXPECT_EQ(lines.back(), "记住密码：「抖店」登录成功，但存进钥匙串没成功（下次还要手动输）") << c.name;
    if (!c.locked && !c.failing) {
      EXPECT_TRUE(keyring->calls.empty()) << c.name << ": never reaches the keyring";
    }
    EXPECT_FALSE(loaded(c.key)) << c.name;
  }
}

TEST_F(Vault, LoadReadsTheKeyringOnceAndCountsUnreadableItemsAsAbsent) {
  storeItem("fxg", {"me", password, "fxg.jinritemai.com", ""});
  keyring->items[{service, "bad"}] = {"x", "bm90IGpzb24="};  // "not json"
  keyring->items[{service, "nopw"}] = {"x", b64("{\"a\":\"me\"}")};

  auto item = loaded("fxg");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->p, password);
  EXPECT_TRUE(loaded("fxg"));
  EXPECT_EQ(keyring->count("load"), 1) << "the second answer comes from the cache";

  for (const char* key : {"bad", "nopw", "missing"}) {
    EXPECT_FALSE(loaded(key)) << key;
    EXPECT_FALSE(vault->cache.count(key)) << key;
  }
  keyring->calls.clear();
  EXPECT_FALSE(loaded("a b"));
  EXPECT_TRUE(keyring->calls.empty());
}

TEST_F(Vault, ForgetCountsMissingItemsAsGoneAndSkipsUnsafeKeys) {
  storeItem("fxg", {"me", password, "", ""});
  ASSERT_TRUE(loaded("fxg"));
  auto view = tab("shop-1");
  pw(view, "me", password);
  lines.clear();

  std::optional<std::vector<std::string>> forgotten;
  vault->forget({"fxg", "bad key", "shop-1"}, [&](std::vector<std::string> keys) { forgotten = keys; });
  scheduler.runDue();
  ASSERT_TRUE(forgotten);
  EXPECT_EQ(*forgotten, (std::vector<std::string>{"fxg", "shop-1"}));
  EXPECT_TRUE(keyring->items.empty());
  EXPECT_TRUE(vault->cache.empty());
  EXPECT_TRUE(vault->pending.empty());
  EXPECT_EQ(lines, std::vector<std::string>{"记住密码：已按删除账号忘掉 2 个界面的账号密码（fxg、shop-1）"});
  EXPECT_EQ(keyring->count("remove"), 2);

  // Only unsafe keys: nothing at all, not even the completion.
  bool called = false;
  vault->forget({"", "../x"}, [&](std::vector<std::string>) { called = true; });
  scheduler.runDue();
  EXPECT_FALSE(called);

  // A failing keyring removes nothing and reports nothing, but still answers.
  keyring->failing = true;
  lines.clear();
  forgotten.reset();
  vault->forget({"fxg"}, [&](std::vector<std::string> keys) { forgotten = keys; });
  scheduler.runDue();
  ASSERT_TRUE(forgotten);
  EXPECT_TRUE(forgotten->empty());
  EXPECT_TRUE(lines.empty());
}

// ---- Fill and auto-login ----

class VaultFill : public Vault {
protected:
  VaultFill() {
    storeItem("fxg", {"me", password, "fxg.jinritemai.com", ""});
    view = tab("fxg");
  }
  std::shared_ptr<FakeWebView> view;
};

TEST_F(VaultFill, AFormIsFilledInItsFramePressedOnceAndFollowedUp) {
  pages["fxg"].fills = {{true, "filled", ""}};
  form(view);
  auto fills = evaluated(view, "(function fill");
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_TRUE(fills[0].frame);
  EXPECT_EQ(fills[0].frame->token, "frame-1");
  EXPECT_EQ(fills[0].frame->world, "orvpw");
  EXPECT_NE(fills[0].script.find(R"(("me","S3cret-pw!",true))"), std::string::npos) << fills[0].script;
  for (const auto& e : evaluated(view, "/*login*/")) EXPECT_EQ(e.world, "orvpw");

  EXPECT_TRUE(evaluated(view, "(function click").empty());
  scheduler.advance(1.5);
  auto clicks = evaluated(view, "(function click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].frame->token, "frame-1");
  EXPECT_NE(clicks[0].script.find(R"(("me"))"), std::string::npos);
  EXPECT_EQ(clicks[0].script.find(password), std::string::npos);
  EXPECT_EQ(lines, std::vector<std::string>{"记住密码：「抖店」停在登录页，账号和记住的一致，已自动填好并点了登录"});

  view->currentUrl = homeUrl;
  pages["fxg"].login = false;
  scheduler.advance(25);
  EXPECT_EQ(lines.back(), "记住密码：「抖店」自动登录成功");

  // Another form within a minute is not filled again.
  form(view);
  scheduler.advance(5);
  EXPECT_EQ(evaluated(view, "(function fill").size(), 1u);
}

// The login page holds no fields itself, only login words, and asks first; the fields are in a
// frame from the passport host, which asks a moment later.
TEST_F(VaultFill, TheFieldsFrameIsFilledWhenThePageAroundItAskedFirst) {
  const FrameInfo outer{true, loginUrl, {"frame-0", "orvpw"}};
  const FrameInfo fields{false, "https://passport.jinritemai.com/frame", {"frame-2", "orvpw"}};
  form(view, outer);
  ASSERT_EQ(evaluated(view, "(function fill").size(), 1u);  // "wait": nothing to fill out here
  pages["fxg"].fills = {{true, "filled", ""}};
  form(view, fields);
  auto fills = evaluated(view, "(function fill");
  ASSERT_EQ(fills.size(), 2u) << "the frame with the fields was never filled";
  EXPECT_EQ(fills[1].frame->token, "frame-2");
  scheduler.advance(1.5);
  auto clicks = evaluated(view, "(function click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].frame->token, "frame-2");

  // Once filled, the minute holds for every frame: a reload asks again and is left alone.
  const std::size_t before = evaluated(view, "(function fill").size();
  form(view, outer);
  form(view, fields);
  EXPECT_EQ(evaluated(view, "(function fill").size(), before);
}

TEST_F(VaultFill, AFormThatNeverBecomesFillableIsTriedTwentyTimes) {
  pages["fxg"].fills = {{true, "tab", ""}, {false, nullptr, "thrown"}, {true, 7, ""}};
  form(view);
  scheduler.advance(60);
  auto fills = evaluated(view, "(function fill");
  ASSERT_EQ(fills.size(), 20u);
  EXPECT_TRUE(fills[0].script.ends_with("true);\n"));
  for (std::size_t i = 1; i < fills.size(); ++i)
    EXPECT_TRUE(fills[i].script.ends_with("false);\n")) << "tabs are switched at most once, try " << i + 1;
  EXPECT_TRUE(evaluated(view, "(function click").empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(VaultFill, NothingIsFilledWithoutAnItemOffTheLoginPageOrAfterTheViewIsGone) {
  keyring->items.clear();
  form(view);
  pages["fxg"].login = false;
  view->currentUrl = homeUrl;
  storeItem("fxg", {"me", password, "fxg.jinritemai.com", ""});
  form(view);
  EXPECT_TRUE(evaluated(view, "(function fill").empty());

  pages["fxg"].login = true;
  view->currentUrl = loginUrl;
  pages["fxg"].fills = {{true, "wait", ""}};
  form(view);
  ASSERT_EQ(evaluated(view, "(function fill").size(), 1u);
  views.clear();
  view.reset();
  scheduler.advance(30);  // the retries end quietly
  EXPECT_TRUE(lines.empty());
}

TEST_F(VaultFill, AnItemOfAnotherSiteIsNeverFilled) {
  // The page's site is its frame's, else the page's when the frame has no address of its own.
  struct Case {
    const char* frameUrl;
    const char* viewUrl;
    const char* shownHost;
  };
  const Case cases[] = {{"https://login.taobao.com/x", loginUrl, "login.taobao.com"},
                        {"about:blank", "https://evil.example/login", "evil.example"},
                        {"", "https://evil.example/login", "evil.example"}};
  for (const auto& c : cases) {
    vault->lastSiteWarn.clear();
    lines.clear();
    view->currentUrl = c.viewUrl;
    form(view, frame(c.frameUrl));
    EXPECT_TRUE(evaluated(view, "(function fill").empty()) << c.frameUrl;
    EXPECT_EQ(lines, std::vector<std::string>{std::string("记住密码：「抖店」停在 ") + c.shownHost +
                                              " 的登录页，但记住的账号是在 fxg.jinritemai.com 登录时存的，"
                                              "不是这个网站的——没自动填、没点登录，请你自己登录一次"
                                              "（登录成功后会记下这个网站的账号）"})
        << c.frameUrl;
  }
  // The warning comes at most every 30 minutes.
  const FrameInfo taobao = frame("https://login.taobao.com/x");
  form(view, taobao);
  scheduler.advance(1800);
  form(view, taobao);
  EXPECT_EQ(lines.size(), 1u);
  scheduler.advance(1);
  form(view, taobao);
  EXPECT_EQ(lines.size(), 2u);

  // A page with no site at all gets no password either.
  view->currentUrl = "about:blank";
  form(view, frame("about:blank"));
  EXPECT_TRUE(evaluated(view, "(function fill").empty());
  // Another page of the same site is fine.
  view->currentUrl = "https://doudian-sso.jinritemai.com/login";
  form(view, frame("https://doudian-sso.jinritemai.com/login"));
  EXPECT_EQ(evaluated(view, "(function fill").size(), 1u);
}

TEST_F(VaultFill, ThePressIsRefusedWhereItCouldDoHarm) {
  struct Case {
    ScriptResult answer;
    const char* rest;
  };
  const Case cases[] = {
      {{true, "switched", ""}, "」登录页上的账号和记住的不是同一个（可能换了账号），没自动点登录，请你确认"},
      {{true, "noacc", ""},
       "」已填好密码，但记住的账号名是空的、没法确认没换账号，没自动点登录，请你点一次（登录成功后会记下账号）"},
      {{true, "captcha", ""}, "」已填好账号密码，页面要滑块 / 验证码，没点登录，请你来"},
      {{true, "agree", ""}, "」已填好账号密码，页面要先勾选协议，Orvane不替你勾，请你勾上后点登录"},
      {{true, "nobtn", ""}, "」已填好账号密码，但没找到「登录」按钮（nobtn），请你自己点"},
      {{false, nullptr, "thrown"}, "」已填好账号密码，但没找到「登录」按钮（），请你自己点"},
  };
  for (const auto& c : cases) {
    lines.clear();
    vault->lastFill.clear();
    pages["fxg"].fills = {{true, "filled", ""}};
    pages["fxg"].click = c.answer;
    form(view);
    scheduler.advance(1.5);
    EXPECT_EQ(lines, std::vector<std::string>{std::string("记住密码：「抖店") + c.rest});
    EXPECT_TRUE(vault->lastClick.empty()) << c.rest;
  }
}

TEST_F(VaultFill, AFailedPressIsNotRepeatedForHalfAnHour) {
  pages["fxg"].fills = {{true, "filled", ""}};
  pages["fxg"].why = {true, "账号或密码不对（密码可能改了，重新记一次）", ""};
  form(view);
  scheduler.advance(1.5 + 25);
  EXPECT_EQ(lines.back(), "记住密码：「抖店」自动点登录 25 秒后还在登录页，原因：账号或密码不对（密码可能改了，重新记一次）"
                          "，请你来处理；30 分钟内不再自动点");
  auto whys = evaluated(view, "/*why*/");
  ASSERT_EQ(whys.size(), 1u);
  EXPECT_FALSE(whys[0].frame) << "the reason is read from the main frame";

  scheduler.advance(60);
  pages["fxg"].fills = {{true, "filled", ""}};
  form(view);
  scheduler.advance(1.5);
  EXPECT_EQ(evaluated(view, "(function fill").size(), 2u) << "filled again";
  EXPECT_EQ(evaluated(view, "(function click").size(), 1u) << "but not pressed";
  EXPECT_EQ(lines.back(), "记住密码：「抖店」停在登录页，已填好账号密码；30 分钟内已经自动点过一次登录没登上，这次不再点，请你来处理");

  // After half an hour it may press again; an unreadable reason has its own words.
  scheduler.advance(1800);
  pages["fxg"].fills = {{true, "filled", ""}};
  pages["fxg"].why = {true, Json::object(), ""};
  form(view);
  scheduler.advance(1.5 + 25);
  EXPECT_EQ(evaluated(view, "(function click").size(), 2u);
  EXPECT_EQ(lines.back(), "记住密码：「抖店」自动点登录 25 秒后还在登录页，原因：看不出原因（页面可能改了），请你来处理；"
                          "30 分钟内不再自动点");
}

TEST_F(VaultFill, AnItemForgottenBeforeThePressIsNotPressed) {
  pages["fxg"].fills = {{true, "filled", ""}};
  form(view);
  vault->forget({"fxg"}, nullptr);
  scheduler.advance(2);
  EXPECT_TRUE(evaluated(view, "(function click").empty());
  // And an autoLogin without an item says the phone number was filled (code logins).
  lines.clear();
  vault->autoLogin(*view, "fxg", frame());
  EXPECT_EQ(lines, std::vector<std::string>{"记住密码：「抖店」停在登录页，已自动填好手机号（短信验证码登录要你自己来）"});
}

}  // namespace
}  // namespace orv::test
