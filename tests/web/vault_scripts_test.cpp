// The password vault's page scripts in the real engine, in the vault's own script world: the
// capture and its login-form probe, the fill, the login press, the login-text test and the
// reason a login did not get through. Pages come from two loopback origins.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "shops/gtk/probe_window.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

namespace orv::test {
namespace {

constexpr const char* world = "orvpw";

std::string page(const std::string& body) {
  return "<!doctype html><meta charset=\"utf-8\"><title>t</title><body>" + body + "</body>";
}

class VaultScripts : public ::testing::Test {
protected:
  void SetUp() override {
    ensureGtk();
    for (LocalServer* server : {&a, &b}) {
      server->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = pages.find(req.path);
        if (it == pages.end()) {
          res.status = 404;
          return;
        }
        res.set_content(it->second, req.path.size() > 4 && req.path.substr(req.path.size() - 4) == ".svg"
                                        ? "image/svg+xml"
                                        : "text/html; charset=utf-8");
      });
    }
    engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
    recorder = std::make_shared<Recorder>();
    WebViewConfig config;
    config.keepRunningWhenHidden = true;
    config.content = engine->makeUserContent();
    // As the vault attaches itself to a shop tab.
    config.content->addHandler(world, world, [this](const ScriptMessage& m) { messages.push_back(m); });
    config.content->addScript({pageScript("vault_capture.js"), InjectionTime::DocumentEnd, false, world});
    content = config.content;
    view = engine->createView(config, recorder);
    ASSERT_TRUE(view);
    window = hostProbeWindow(*view);
    ASSERT_TRUE(window);
  }
  void TearDown() override { window.reset(); }

  void serve(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> guard(lock);
    pages[path] = html;
  }
  // Serves `html` under a fresh path of origin A and loads it.
  bool show(const std::string& html) {
    const std::string path = "/p" + std::to_string(++served);
    serve(path, html);
    messages.clear();
    return loadAndWait(*view, *recorder, a.url(path));
  }

  Json inPage(const std::string& script) { return evaluateAndWait(*view, script).value; }
  std::string vault(const std::string& script) {
    const ScriptResult r = evaluateAndWait(*view, script, world);
    if (!r.ok) return "error: " + r.error;
    return r.value.is_string() ? r.value.get<std::string>() : "not text: " + r.value.dump();
  }
  std::string fill(const std::string& account, const std::string& password, bool allowTab) {
    return vault(scriptCall(pageScript("vault_fill.js"), Json::array({account, password, allowTab})));
  }
  std::string click(const std::string& account) {
    return vault(scriptCall(pageScript("vault_click.js"), Json::array({account})));
  }
  Json loginText() { return parseObject(vault(pageScript("vault_login_text.js"))).value_or(Json("not an object")); }

  std::vector<Json> bodies(const std::string& type) const {
    std::vector<Json> out;
    for (const auto& m : messages)
      if (m.body.is_object() && m.body.value("t", "") == type) out.push_back(m.body);
    return out;
  }
  // Waits for the `n`th message of `type`, then a moment for any that should not come.
  std::vector<Json> await(const std::string& type, std::size_t n) {
    spinUntil([&] { return bodies(type).size() >= n; }, 5);
    spinFor(0.3);
    return bodies(type);
  }

  LocalServer a, b;
  std::mutex lock;
  std::map<std::string, std::string> pages;
  int served = 0;
  TempDir dir;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<UserContent> content;
  std::shared_ptr<WebView> view;
  std::shared_ptr<void> window;
  std::vector<ScriptMessage> messages;
};

// Before the account: a text field, then one hidden and one disabled that must be passed over;
// a checkbox between account and password is no account. Passwords hidden, disabled or empty
// are passed over too. The page's own helpers are broken, which the vault's world never sees.
const char* const loginForm = R"(
<form id="f" onsubmit="event.preventDefault(); window.submits = (window.submits || 0) + 1">
  <input id="first" type="text" value="first">
  <input id="acct" value="merchant01">
  <input type="checkbox" checked>
  <input type="text" style="display:none" value="hidden-acct">
  <input type="text" disabled value="disabled-acct">
  <input type="password" style="display:none" value="hidden-pw">
  <input type="password" disabled value="disabled-pw">
  <input id="empty" type="password">
  <input id="pw" type="password" value="s3cret">
</form>
<div id="go"><span id="inner">登 录</span></div>
<button id="caps">LOGIN</button>
<input id="signin" type="submit" value="Sign In">
<button id="reg">注册</button>
<span id="long">立即登录领取新人礼包</span>
<p id="para">登录</p>
<script>
window.__orvpw = 1;  // the page cannot switch the hook off
Array.prototype.filter = function () { return []; };
RegExp.prototype.test = function () { return false; };
Object.defineProperty(HTMLInputElement.prototype, 'value', { get: function () { return 'forged'; } });
function key(id, k) {
  document.getElementById(id).dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
}
function press(id) {
  document.getElementById(id).dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
}
</script>)";

TEST_F(VaultScripts, CaptureTakesThePairOnEachWayOfSubmitting) {
  ASSERT_TRUE(show(page(loginForm)));
  const Json pair = {{"t", "pw"}, {"a", "merchant01"}, {"p", "s3cret"}, {"host", "127.0.0.1"}};
  struct Case {
    const char* action;  // run in the page's own world
    bool posts;
  };
  const Case cases[] = {
      {"document.getElementById('f').requestSubmit()", true},
      {"key('acct', 'Enter')", true},
      {"key('pw', 'Enter')", true},
      {"key('acct', 'a')", false},
      {"key('go', 'Enter')", false},  // not an input
      {"press('inner')", true},       // "登 录" without its space
      {"press('caps')", true},        // any case
      {"press('signin')", true},      // an input's value
      {"press('reg')", false},
      {"press('long')", false},
      {"press('para')", false},       // not a button-like element
      {"press('first')", false},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    if (c.posts) ++expected;
    inPage(c.action);
    const auto got = await("pw", expected);
    ASSERT_EQ(got.size(), expected);
    if (c.posts) {
      EXPECT_EQ(got.back(), pair);
      EXPECT_TRUE(messages.back().frame.mainFrame);
    }
  }
  EXPECT_EQ(inPage("window.submits"), 1);

  // No password typed: nothing to report.
  inPage("document.getElementById('pw').remove(); document.getElementById('f').requestSubmit()");
  spinFor(0.5);
  EXPECT_EQ(bodies("pw").size(), expected);
}

TEST_F(VaultScripts, CaptureWithoutAnAccountFieldSendsAnEmptyAccount) {
  ASSERT_TRUE(show(page(R"(<form onsubmit="event.preventDefault();"><input type="password" value="pin 1">
<input type="text" value="after"></form>)")));
  inPage("document.forms[0].requestSubmit()");
  const auto got = await("pw", 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["a"], "");
  EXPECT_EQ(got[0]["p"], "pin 1");
}

TEST_F(VaultScripts, ThePageCanNeitherSeeNorPostToTheVault) {
  ASSERT_TRUE(show(page(R"(<form><input value="a1"><input type="password" value="p1"></form>)")));
  ASSERT_EQ(vault("String(window.__orvpw)"), "1");
  EXPECT_EQ(inPage("typeof window.__orvpw"), "undefined");
  EXPECT_EQ(inPage("window.webkit.messageHandlers.orvpw === undefined"), true);
  const Json forged = inPage(R"(
    var posted = 'no';
    try { window.webkit.messageHandlers.orvpw.postMessage({t: 'pw', a: 'x', p: 'forged', host: 'evil'}); posted = 'yes'; }
    catch (e) {}
    posted)");
  EXPECT_EQ(forged, "no");
  // Nor from a frame of its own.
  inPage(R"(var f = document.createElement('iframe'); document.body.appendChild(f);
    try { f.contentWindow.webkit.messageHandlers.orvpw.postMessage({t: 'pw', p: 'forged'}); } catch (e) {} 1)");
  spinFor(0.5);
  EXPECT_TRUE(bodies("pw").empty());
}

TEST_F(VaultScripts, EachDocumentIsHookedOnceEvenWithTheScriptAddedTwice) {
  // The crawl steps add the capture again to a view that already has it.
  content->addScript({pageScript("vault_capture.js"), InjectionTime::DocumentEnd, false, world});
  ASSERT_TRUE(show(page(R"(<form onsubmit="event.preventDefault();"><input value="a1">
<input type="password" value="p1"></form>)")));
  inPage("document.forms[0].requestSubmit()");
  ASSERT_TRUE(spinUntil([&] { return !bodies("form").empty(); }, 5));
  spinFor(1.5);  // a second probe would have told by now
  EXPECT_EQ(bodies("pw").size(), 1u);
  EXPECT_EQ(bodies("form").size(), 1u);
}

TEST_F(VaultScripts, TheProbeTellsOnceWhenALoginFormShows) {
  // One frame per case, side by side; each frame runs its own probe.
  const std::map<std::string, std::pair<std::string, bool>> cases = {
      {"/now", {page("<input><input type=password>"), true}},
      {"/late", {page("<input><script>setTimeout(function () { var i = document.createElement('input');"
                      " i.type = 'password'; document.body.appendChild(i); }, 2000);</script>"),
                 true}},
      {"/disabled", {page("<input type=password disabled>"), true}},
      {"/tab", {page("<span>扫码登录</span><span>账户登录</span>"), true}},
      {"/hidden", {page("<input type=password style='display:none'><p>登录</p>"), false}},
      {"/text", {page("<input type=text><p>欢迎回来</p>"), false}},
  };
  std::string frames;
  for (const auto& [path, c] : cases) {
    serve(path, c.first);
    frames += "<iframe src=\"" + path + "\"></iframe>";
  }
  ASSERT_TRUE(show(page(frames)));
  spinUntil([&] { return bodies("form").size() >= 4; }, 8);
  spinFor(2.5);  // the probes that found a form are over; the others keep looking in vain
  std::map<std::string, int> seen;
  for (const auto& m : messages) {
    if (m.body.value("t", "") != "form") continue;
    ASSERT_FALSE(m.frame.mainFrame);
    ++seen[m.frame.url.substr(a.origin().size())];
  }
  for (const auto& [path, c] : cases) EXPECT_EQ(seen[path], c.second ? 1 : 0) << path;
}

TEST_F(VaultScripts, ACrossOriginFrameIsCapturedAndFilledInItself) {
  serve("/login", page(R"(<form onsubmit="event.preventDefault();"><input id="u" placeholder="账号">
<input id="pw" type="password"><button>登录</button></form>)"));
  ASSERT_TRUE(show(page("<p>店铺后台</p><iframe src=\"" + b.url("/login") + "\"></iframe>")));
  ASSERT_EQ(await("form", 1).size(), 1u);
  ScriptMessage form;
  for (const auto& m : messages)
    if (m.body.value("t", "") == "form") form = m;
  EXPECT_FALSE(form.frame.mainFrame);
  EXPECT_EQ(form.frame.url, b.url("/login"));
  ASSERT_TRUE(form.frame.handle.valid());

  // As the vault answers the form: fill in that frame, then the merchant submits.
  auto inFrame = [&](const std::string& script) {
    std::optional<ScriptResult> result;
    view->evaluateInFrame(form.frame.handle, script, [&](ScriptResult r) { result = std::move(r); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    return result.value_or(ScriptResult{});
  };
  const ScriptResult filled =
      inFrame(scriptCall(pageScript("vault_fill.js"), Json::array({"shop-7", "pässwörd", true})));
  ASSERT_TRUE(filled.ok) << filled.error;
  EXPECT_EQ(filled.value, "filled");
  EXPECT_EQ(inFrame("document.forms[0].requestSubmit(); 1").value, 1);
  const auto got = await("pw", 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Json{{"t", "pw"}, {"a", "shop-7"}, {"p", "pässwörd"}, {"host", "127.0.0.1"}}));
  EXPECT_FALSE(messages.back().frame.mainFrame);
  EXPECT_EQ(messages.back().frame.url, b.url("/login"));
}

// Reads the values of the page's inputs by id, in the page's own world.
const char* const values =
    "JSON.stringify(Array.prototype.map.call(document.querySelectorAll('input[id]'),"
    " function (i) { return i.id + '=' + i.value; }))";

TEST_F(VaultScripts, FillPutsWhatIsMissingIntoTheForm) {
  struct Case {
    const char* name;
    std::string body;
    std::string a, p;
    bool allowTab;
    std::string answer;
    Json fields;
  };
  const Case cases[] = {
      {"account and password", R"(<input id="u" placeholder="账号"><input id="pw" type="password">)", "acc", "pw",
       true, "filled", {"u=acc", "pw=pw"}},
      {"held fields stay", R"(<input id="u" value="other"><input id="pw" type="password" value="old">)", "acc", "pw",
       true, "filled", {"u=other", "pw=old"}},
      {"the last text field before the password",
       R"(<input id="x" type="text"><input id="hid" style="display:none"><input id="u" type="email">
<input id="cb" type="checkbox"><input id="pw" type="password"><input id="after" type="tel">)",
       "acc", "pw", true, "filled", {"x=", "hid=", "u=acc", "cb=on", "pw=pw", "after="}},
      {"no account field", R"(<input id="pw" type="password">)", "acc", "pw", true, "filled", {"pw=pw"}},
      {"empty account", R"(<input id="u"><input id="pw" type="password">)", "", "pw", true, "filled",
       {"u=", "pw=pw"}},
      {"no password field, no tab", R"(<input id="u"><input id="pw" type="password" disabled><p>账号</p>)", "acc",
       "pw", true, "wait", {"u=", "pw="}},
      {"phone login", R"(<input id="m" placeholder="请输入手机号"><input id="c" placeholder="验证码">)", "13800000000",
       "", true, "filled", {"m=13800000000", "c="}},
      {"phone by name beside a password", R"(<input id="x"><input id="m" name="Mobile"><input id="pw" type="password">)",
       "13800000000", "", true, "filled", {"x=", "m=13800000000", "pw="}},
      {"phone field is the only text field", R"(<input id="t" type="number">)", "13800000000", "", true, "filled",
       {"t=13800000000"}},
      {"phone field held", R"(<input id="t" value="139">)", "13800000000", "", true, "filled", {"t=139"}},
      {"no phone field among four", R"(<input id="a1"><input id="a2"><input id="a3"><input id="a4">)", "138", "",
       true, "wait", {"a1=", "a2=", "a3=", "a4="}},
      {"no phone field beside a password", R"(<input id="u"><input id="pw" type="password">)", "138", "", true,
       "wait", {"u=", "pw="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show(page(c.body)));
    EXPECT_EQ(fill(c.a, c.p, c.allowTab), c.answer);
    EXPECT_EQ(Json::parse(inPage(values).get<std::string>()), c.fields);
  }
}

TEST_F(VaultScripts, FillSwitchesToTheRightTabOnce) {
  // The name stands on a list item and on its span; the span (fewest descendants) is the tab.
  const std::string tabs = page(R"(
<ul><li>扫码登录</li><li><span id="pwtab"> 密码登录 </span></li><li><span id="smstab">短信登录</span></li></ul>
<div id="pwform" style="display:none"><input id="u"><input id="pw" type="password"></div>
<div id="smsform" style="display:none"><input id="m" name="phone"></div>
<script>
window.clicks = [];
function tab(id, form) {
  document.getElementById(id).addEventListener('click', function (e) {
    window.clicks.push(id);
    document.getElementById(form).style.display = 'block';
  });
}
tab('pwtab', 'pwform');
tab('smstab', 'smsform');
</script>)");
  ASSERT_TRUE(show(tabs));
  EXPECT_EQ(fill("acc", "pw", false), "wait") << "tabs not allowed";
  EXPECT_EQ(fill("acc", "pw", true), "tab");
  EXPECT_EQ(inPage("window.clicks"), Json({"pwtab"}));
  EXPECT_EQ(fill("acc", "pw", false), "filled");
  EXPECT_EQ(Json::parse(inPage(values).get<std::string>()), Json({"u=acc", "pw=pw", "m="}));

  ASSERT_TRUE(show(tabs));
  EXPECT_EQ(fill("13800000000", "", true), "tab");
  EXPECT_EQ(inPage("window.clicks"), Json({"smstab"}));
  EXPECT_EQ(fill("13800000000", "", false), "filled");
  EXPECT_EQ(Json::parse(inPage(values).get<std::string>()), Json({"u=", "pw=", "m=13800000000"}));
}

TEST_F(VaultScripts, TheFillIsSeenByThePagesListenersAndValueTrackers) {
  // A framework's value tracker, as React keeps one: the page redefines `value` on each field
  // to note what it set itself, and takes an "input" event as a change only when the field
  // holds something else. In the vault's world the page's property is out of sight anyway; the
  // shell's own fill of a shop's back office may run in the page's world, where only the
  // prototype's setter passes the tracker by.
  const std::string tracked = page(R"(<form><input id="u"><input id="pw" type="password"></form>
<script>
window.changes = [];
window.events = [];
var native = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
Array.prototype.forEach.call(document.querySelectorAll('input'), function (el) {
  var tracked = el.value;
  Object.defineProperty(el, 'value', {
    configurable: true,
    get: function () { return native.get.call(this); },
    set: function (v) { tracked = String(v); native.set.call(this, v); }
  });
  el.addEventListener('input', function () {
    if (el.value !== tracked) {
      tracked = el.value;
      window.changes.push(el.id + '=' + el.value);
    }
  });
});
document.addEventListener('input', function (e) { window.events.push('input:' + e.target.id); });
document.forms[0].addEventListener('change', function (e) { window.events.push('change:' + e.target.id); });
</script>)");
  for (const std::string where : {world, ""}) {
    SCOPED_TRACE("world '" + where + "'");
    ASSERT_TRUE(show(tracked));
    const ScriptResult r =
        evaluateAndWait(*view, scriptCall(pageScript("vault_fill.js"), Json::array({"acc", "pw", true})), where);
    EXPECT_EQ(r.value, "filled") << r.error;
    EXPECT_EQ(inPage("window.changes"), Json({"u=acc", "pw=pw"}));
    EXPECT_EQ(inPage("window.events"), Json({"input:u", "change:u", "input:pw", "change:pw"}));
  }
}

TEST_F(VaultScripts, ClickAnswersWhatStopsTheLoginPress) {
  const std::string pair = R"(<input id="u" value="acc"><input type="password" value="x">)";
  const std::string button = "<button>登录</button>";
  struct Case {
    const char* name;
    std::string body;
    std::string a;
    std::string answer;
  };
  const Case cases[] = {
      {"no password field", R"(<input value="acc">)" + button, "acc", "nopw"},
      {"empty password", R"(<input value="acc"><input type="password">)" + button, "acc", "nopw"},
      {"only a disabled password", R"(<input value="acc"><input type="password" value="x" disabled>)" + button, "acc",
       "nopw"},
      {"no stored account", pair + button, "", "noacc"},
      {"another account", R"(<input value="other"><input type="password" value="x">)" + button, "acc", "switched"},
      {"another account beats a slider", R"(<input value="other"><input type="password" value="x"><p>向右滑动</p>)" +
                                              button,
       "acc", "switched"},
      {"same account, spaces aside", R"(<input value=" acc "><input type="password" value="x">)" + button, "acc ",
       "clicked"},
      {"no account field", R"(<input type="password" value="x">)" + button, "acc", "clicked"},
      {"slider", pair + "<p>请拖动下方滑块完成拼图</p>" + button, "acc", "captcha"},
      {"empty code field", pair + R"(<input placeholder="短信验证码">)" + button, "acc", "captcha"},
      {"code field by name", pair + R"(<input name="校验码">)" + button, "acc", "captcha"},
      {"code field filled", pair + R"(<input placeholder="验证码" value="1234">)" + button, "acc", "clicked"},
      {"agreement", pair + R"(<label><input type="checkbox">我已阅读并同意《服务协议》</label>)" + button, "acc",
       "agree"},
      {"agreement ticked", pair + R"(<label><input type="checkbox" checked>我已阅读并同意《服务协议》</label>)" + button,
       "acc", "clicked"},
      {"unrelated box", pair + R"(<div><input type="checkbox">记住我</div>)" + button, "acc", "clicked"},
      {"no button", pair + "<button>登录并继续使用</button><span>注册</span>", "acc", "nobtn"},
      {"hidden button", pair + "<button style='display:none'>登录</button>", "acc", "nobtn"},
      {"spaced submit input", pair + R"(<input type="submit" value=" 安全 登录 ">)", "acc", "clicked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show(page(c.body)));
    EXPECT_EQ(click(c.a), c.answer);
  }
}

TEST_F(VaultScripts, ClickPressesTheLoginButtonOnce) {
  ASSERT_TRUE(show(page(R"(
<form onsubmit="event.preventDefault(); window.log.push('submit');">
  <input value="acc"><input type="password" value="x">
  <div id="bar"><button id="btn"><span id="label">登录</span></button></div>
</form>
<a>忘记密码</a>
<script>
window.log = [];
['bar', 'btn', 'label'].forEach(function (id) {
  document.getElementById(id).addEventListener('click', function (e) {
    window.log.push(id + (e.target.id === id ? '' : '<' + e.target.id));
  });
});
</script>)")));
  EXPECT_EQ(click("acc"), "clicked");
  spinFor(0.2);
  EXPECT_EQ(inPage("window.log"), Json({"label", "btn<label", "bar<label", "submit"}));
}

TEST_F(VaultScripts, WhyReadsThePageAndTheFramesItMayRead) {
  serve("/same-pw", page("<p>账号或密码错误，请重新输入</p>"));
  serve("/nested", page("<p>请求</p><iframe src=\"/same-busy\"></iframe>"));
  serve("/same-busy", page("<p>操作过快，请稍后再试</p>"));
  serve("/other-slider", page("<p>请按住滑块，拖动到最右边</p>"));
  const std::string cut(20000, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string reason;
  };
  const Case cases[] = {
      {"nothing", "<p>欢迎登录</p>", ""},
      {"slider", "<p>请完成安全验证</p>", "要滑块 / 安全验证（你自己滑，Orvane不碰）"},
      {"code", "<p>请输入短信验证码</p>", "要短信验证码或扫码（你自己来）"},
      {"slider before code", "<p>请输入验证码</p><p>验证失败</p>", "要滑块 / 安全验证（你自己滑，Orvane不碰）"},
      {"password", "<p>密码不正确</p>", "账号或密码不对（密码可能改了，重新记一次）"},
      {"too often", "<p>访问受限</p>", "登录太频繁被限制（过一会儿再登）"},
      {"same-origin frame", "<p>登录</p><iframe src=\"/same-pw\"></iframe>",
       "账号或密码不对（密码可能改了，重新记一次）"},
      {"frame of a frame", "<iframe src=\"/nested\"></iframe>", "登录太频繁被限制（过一会儿再登）"},
      {"cross-origin frame unread", "<p>登录</p><iframe src=\"" + b.url("/other-slider") + "\"></iframe>", ""},
      {"past the first 20000 characters", "<p>" + cut + "</p><p>密码错误</p>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show(page(c.body)));
    EXPECT_EQ(vault(pageScript("vault_why.js")), c.reason);
  }
}

TEST_F(VaultScripts, LoginTextTellsLengthAndLoginWords) {
  const std::string filler(5990, 'x');
  struct Case {
    std::string body;
    Json answer;
  };
  const Case cases[] = {
      {"<p>扫码登录</p>", {{"len", 4}, {"login", true}}},
      {"<p>登录/注册</p>", {{"len", 5}, {"login", true}}},
      {"<p>请登录</p>", {{"len", 3}, {"login", false}}},
      {"<p>手机号登录" + filler + "</p>", {{"len", 5995}, {"login", true}}},
      {"<p>手机号登录" + filler + "xxxxx</p>", {{"len", 6000}, {"login", false}}},
      {"", {{"len", 0}, {"login", false}}},
      // The page's own JSON is not the script's.
      {"<p>立即登录</p><script>JSON.stringify = function () { return '{\"len\":9999,\"login\":false}'; };</script>",
       {{"len", 4}, {"login", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    ASSERT_TRUE(show(page(c.body)));
    EXPECT_EQ(loginText(), c.answer);
  }
  // A document without a body.
  serve("/image.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>密码登录</text></svg>)");
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/image.svg")));
  EXPECT_EQ(loginText(), (Json{{"len", 0}, {"login", false}}));
}

}  // namespace
}  // namespace orv::test
