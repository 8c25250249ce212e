// The capture hook in the real engine: pages served under the platforms' host names through a
// loopback proxy, messages to "orvcap" recorded as the native side would receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/capture.h"
#include "fakes/temp_dir.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_engine.h"
#include "web/webkit/widget.h"
#include "web_support.h"

namespace orv::test {
namespace {

// The page scripts call these; every answer allows any origin so cross-host calls work.
const char* const page = R"(<!doctype html><title>shop</title><p>orders</p>
<script>
window.results = {};
function viaFetch(name, url) {
  return fetch(url).then(function (r) { return r.text(); })
    .then(function (t) { window.results[name] = t; }, function (e) { window.results[name] = "ERR " + e; });
}
function viaJsonFetch(name, url) {
  return fetch(url).then(function (r) { return r.json(); })
    .then(function (j) { window.results[name] = j; }, function (e) { window.results[name] = "ERR " + e; });
}
function viaXhr(name, url, type) {
  var x = new XMLHttpRequest();
  x.open("GET", url);
  if (type) x.responseType = type;
  x.onload = function () { window.results[name] = type === "json" ? x.response : x.responseText; };
  x.send();
}
</script>)";

// A marketing popup, a notice that must stay (it speaks of deleting), and room for one the user opens.
const char* const popups = R"(<!doctype html><meta charset="utf-8"><title>popups</title>
<style>.box{position:fixed;left:50%;top:50%;width:400px;height:200px;margin:-100px 0 0 -200px;background:#fff}</style>
<body style="overflow:hidden"><p>orders</p>
<div id="ad" class="box"><div>618大促报名开启</div><div>限时补贴</div><button>去报名</button></div>
<div id="notice" class="box"><div>平台公告</div><div>过期订单将被删除</div><a>了解详情</a></div>
<script>
function openMine() {
  var d = document.createElement("div");
  d.id = "mine"; d.className = "box";
  d.innerHTML = "<div>新客福利</div><button>立即领取</button>";
  document.body.appendChild(d);
}
</script>)";

struct Proxied {
  Proxied() {
    ensureGtk();
    proxy.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The proxy sees absolute addresses; answer by host and path.
      const std::string host = req.get_header_value("Host");
      std::string path = req.target;
      if (const auto scheme = path.find("://"); scheme != std::string::npos) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(host + path);
      }
      res.set_header("Access-Control-Allow-Origin", "*");
      if (path == "/page") return res.set_content(page, "text/html; charset=utf-8");
      if (path == "/popups") return res.set_content(popups, "text/html; charset=utf-8");
      if (path == "/frame")
        return res.set_content("<!doctype html><iframe src=\"http://other.example/child\"></iframe>",
                               "text/html; charset=utf-8");
      if (path == "/child")
        return res.set_content(std::string(page) +
                                   "<script>addEventListener('message', function (e) {"
                                   " if (typeof e.data === 'string' && e.data.indexOf('go:') === 0)"
                                   "  viaFetch('x', 'http://fxg.jinritemai.com/json?' + e.data.slice(3)); });</script>",
                               "text/html; charset=utf-8");
      if (path.rfind("/json", 0) == 0) return res.set_content(R"({"n":42,"s":"登"})", "application/json");
      if (path.rfind("/space", 0) == 0) return res.set_content(" {\"n\":1}", "application/json");
      if (path.rfind("/plain", 0) == 0) return res.set_content("hello", "text/plain");
      if (path.rfind("/big", 0) == 0) {
        const std::size_t n = std::stoul(path.substr(path.find('=') + 1));
        return res.set_content("[" + std::string(n - 2, '1') + "]", "application/json");
      }
      if (path.rfind("/denied", 0) == 0) {
        res.status = 401;
        return res.set_content(R"({"code":-7,"msg":"请重新登录"})", "application/json");
      }
      if (path.rfind("/expired", 0) == 0) return res.set_content(R"({"status":"need_login","errno":10008})", "application/json");
      res.status = 404;
      res.set_content("no", "text/plain");
    });
    setenv("http_proxy", proxy.origin().c_str(), 1);
    setenv("no_proxy", "", 1);
    engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
    store = engine->store("capture");
    unsetenv("http_proxy");
    unsetenv("no_proxy");
  }

  // A web view with the hook and the handler, as a shop tab has them; `on` adds the switch.
  std::shared_ptr<WebView> view(bool on) {
    WebViewConfig config;
    config.store = store;
    config.content = engine->makeUserContent();
    config.content->addHandler("orvcap", "", [this](const ScriptMessage& m) {
      messages.push_back(CaptureRecord{text(m.body, "url").value_or("?"), text(m.body, "body").value_or("?")});
    });
    const std::string hook = captureHookScript(pageScript("capture_hook.js"));
    EXPECT_FALSE(hook.empty());
    config.content->addScript({hook, InjectionTime::DocumentStart, false, ""});
    if (on)
      config.content->addScript(
          {captureSwitchScript(pageScript("capture_switch.js"), true), InjectionTime::DocumentStart, false, ""});
    return engine->createView(config, recorder);
  }
  Json run(WebView& v, const std::string& script) { return evaluateAndWait(v, script).value; }
  // Waits for the page to have read `name`; the hook's message for it comes before or soon after.
  bool read(WebView& v, const std::string& name) {
    return spinUntil([&] { return run(v, "'" + name + "' in window.results") == Json(true); });
  }
  bool saw(const std::string& hostPath) {
    std::lock_guard<std::mutex> guard(lock);
    return std::find(seen.begin(), seen.end(), hostPath) != seen.end();
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.url);
    return out;
  }

  LocalServer proxy;
  std::mutex lock;
  std::vector<std::string> seen;
  TempDir dir;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<WebStore> store;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::vector<CaptureRecord> messages;
};

TEST(CaptureHook, JsonFromListedHostsOnlyWhileTheSwitchIsOn) {
  Proxied p;
  auto v = p.view(false);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  EXPECT_EQ(p.run(*v, "window.__orvHook"), Json(1));

  p.run(*v, "viaFetch('off', '/json?off'); viaXhr('offx', '/json?offx')");
  ASSERT_TRUE(p.read(*v, "off"));
  ASSERT_TRUE(p.read(*v, "offx"));
  spinFor(0.3);
  EXPECT_TRUE(p.messages.empty()) << "the switch starts off";

  // Switched on live, as the engine does for the current document.
  p.run(*v, "window.__orvOn=1");
  p.run(*v, "viaFetch('a', '/json?a')");
  ASSERT_TRUE(p.read(*v, "a"));
  ASSERT_TRUE(spinUntil([&] { return !p.messages.empty(); }));
  p.run(*v, "viaXhr('b', '/json?b'); viaXhr('c', 'http://api.jd.com/json?c', 'json');"
            "viaFetch('d', 'http://other.example/json?d'); viaFetch('e', '/space');"
            "viaFetch('f', '/plain'); viaXhr('g', 'http://shop.notjd.com.example/json?g')");
  for (const char* name : {"b", "c", "d", "e", "f", "g"}) ASSERT_TRUE(p.read(*v, name)) << name;
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 3; }));
  spinFor(0.3);  // anything wrongly posted would have arrived by now

  // The requests ran side by side: their order is the network's.
  std::sort(p.messages.begin(), p.messages.end(),
            [](const CaptureRecord& x, const CaptureRecord& y) { return x.url < y.url; });
  EXPECT_EQ(p.urls(), (std::vector<std::string>{"/json?b", "http://api.jd.com/json?c",
                                                 "http://fxg.jinritemai.com/json?a"}))
      << "fetch gives the response's address, XHR the address the page gave";
  EXPECT_EQ(p.messages[0].body, R"({"n":42,"s":"登"})");
  EXPECT_EQ(Json::parse(p.messages[1].body), Json::parse(R"({"n":42,"s":"登"})")) << "JSON response type";
  EXPECT_EQ(p.messages[2].body, R"({"n":42,"s":"登"})");

  // The page's own reading is undisturbed.
  EXPECT_EQ(p.run(*v, "window.results.a"), Json(R"({"n":42,"s":"登"})"));
  EXPECT_EQ(p.run(*v, "window.results.b"), Json(R"({"n":42,"s":"登"})"));
  EXPECT_EQ(p.run(*v, "window.results.c.s"), Json("登"));
  EXPECT_EQ(p.run(*v, "window.results.e"), Json(" {\"n\":1}"));
  EXPECT_EQ(p.run(*v, "window.results.f"), Json("hello"));
}

TEST(CaptureHook, TheSwitchScriptTurnsItOnAndTheSizeLimitHolds) {
  Proxied p;
  auto v = p.view(true);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://compass.jinritemai.com/page"));
  p.run(*v, "viaJsonFetch('j', '/json?j'); viaFetch('max', '/big?n=400000'); viaFetch('over', '/big?n=400001')");
  for (const char* name : {"j", "max", "over"}) ASSERT_TRUE(p.read(*v, name)) << name;
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 2; }));
  spinFor(0.3);
  ASSERT_EQ(p.messages.size(), 2u);
  std::vector<std::string> urls = p.urls();
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"http://compass.jinritemai.com/big?n=400000",
                                             "http://compass.jinritemai.com/json?j"}));
  for (const auto& m : p.messages) {
    if (m.url.find("big") != std::string::npos) {
      EXPECT_EQ(m.body.size(), 400000u);
    }
  }
  EXPECT_EQ(p.run(*v, "window.results.j.n"), Json(42)) << "the page still reads the body it was handed";
  EXPECT_EQ(p.run(*v, "window.results.over.length"), Json(400001));
}

TEST(CaptureHook, NetworkNotesOnDoudianPagesWithoutTheSwitch) {
  Proxied p;
  auto v = p.view(false);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  p.run(*v, "viaFetch('a', '/denied'); viaXhr('b', '/expired');"
            "viaFetch('c', 'http://mon.jinritemai.com/denied'); viaFetch('d', '/json')");
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(p.read(*v, name)) << name;
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 2; }));
  spinFor(0.3);
  ASSERT_EQ(p.messages.size(), 2u) << "telemetry and good answers give no note; nothing is captured";
  std::sort(p.messages.begin(), p.messages.end(),
            [](const CaptureRecord& x, const CaptureRecord& y) { return x.url < y.url; });
  EXPECT_EQ(p.messages[0].url, "orvnet:fxg.jinritemai.com/denied");
  EXPECT_EQ(Json::parse(p.messages[0].body),
            (Json{{"st", 401}, {"code", "-7"}, {"msg", "请重新登录"}, {"frame", "fxg.jinritemai.com/page"}}));
  EXPECT_EQ(p.messages[1].url, "orvnet:fxg.jinritemai.com/expired");
  EXPECT_EQ(Json::parse(p.messages[1].body),
            (Json{{"st", 200}, {"code", "10008"}, {"msg", ""}, {"frame", "fxg.jinritemai.com/page"}}));

  // Pages of other platforms make no notes.
  p.messages.clear();
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://myseller.taobao.com/page"));
  p.run(*v, "viaFetch('a', '/denied')");
  ASSERT_TRUE(p.read(*v, "a"));
  spinFor(0.3);
  EXPECT_TRUE(p.messages.empty());
}

TEST(CaptureHook, TheFrameMessageCarriesTheSwitchIntoACrossOriginFrame) {
  Proxied p;
  auto v = p.view(false);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/frame"));
  ASSERT_TRUE(spinUntil([&] { return p.saw("other.example/child"); }));
  spinFor(0.5);  // the frame's scripts are running
  p.run(*v, "frames[0].postMessage('go:before','*')");
  ASSERT_TRUE(spinUntil([&] { return p.saw("fxg.jinritemai.com/json?before"); }));
  spinFor(0.5);
  EXPECT_TRUE(p.messages.empty()) << "the frame's switch starts off";

  // What the engine runs in the main frame when it switches capture on.
  p.run(*v, captureSwitchScript(pageScript("capture_switch.js"), true));
  spinFor(0.3);
  p.run(*v, "frames[0].postMessage('go:after','*')");
  ASSERT_TRUE(spinUntil([&] { return !p.messages.empty(); }));
  spinFor(0.3);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].url, "http://fxg.jinritemai.com/json?after");
}

TEST(CaptureHook, MarketingPopupsAreHiddenAndReportedButNotTheUsersOwn) {
  Proxied p;
  auto v = p.view(false);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
  gtk_window_set_child(GTK_WINDOW(window), webViewWidget(*v));
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/popups"));
  ASSERT_TRUE(spinUntil([&] { return !p.messages.empty(); }));
  spinFor(0.6);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].url, "orv:popup");
  EXPECT_EQ(Json::parse(p.messages[0].body),
            (Json{{"host", "fxg.jinritemai.com"}, {"title", "618大促报名开启"}, {"text", "618大促报名开启\n限时补贴\n去报名"},
                  {"btn", "去报名"}, {"kind", "ad"}}));
  EXPECT_EQ(p.run(*v, "getComputedStyle(document.getElementById('ad')).display"), Json("none"));
  EXPECT_EQ(p.run(*v, "document.getElementById('notice').hasAttribute('data-orv-hidden')"), Json(false));
  EXPECT_EQ(p.run(*v, "window.__orvPopups.length"), Json(1));
  EXPECT_EQ(p.run(*v, "document.body.style.getPropertyValue('overflow')"), Json("auto"));

  // Opened right after a click: the user's, and left alone after the 4 s too.
  p.run(*v, "window.dispatchEvent(new Event('pointerdown')); openMine()");
  spinFor(0.6);
  EXPECT_EQ(p.run(*v, "document.getElementById('mine').getAttribute('data-orv-user')"), Json("1"));
  spinFor(4.0);
  p.run(*v, "document.body.appendChild(document.createElement('div'))");  // a later scan
  spinFor(0.6);
  EXPECT_EQ(p.run(*v, "getComputedStyle(document.getElementById('mine')).display"), Json("block"));
  EXPECT_EQ(p.messages.size(), 1u);
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace orv::test
