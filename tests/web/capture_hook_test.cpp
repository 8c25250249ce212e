// The capture hook in the real engine: pages served under the platforms' host names through a
// loopback proxy, messages to "orvcap" recorded as the native side would receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
// n answers read one after another, by fetch and XHR in turn; then() after the last.
function serial(n, prefix) {
  var chain = Promise.resolve();
  for (var i = 0; i < n; i++) (function (i) {
    chain = chain.then(function () {
      if (i % 2) return viaFetch(prefix + i, '/echo?' + prefix + i);
      return new Promise(function (done) {
        var x = new XMLHttpRequest();
        x.open("GET", '/echo?' + prefix + i);
        x.onload = function () { window.results[prefix + i] = x.responseText; done(); };
        x.send();
      });
    });
  })(i);
  return chain;
}
// Reads the first piece of a streamed body, then lets the rest go.
function firstThenCancel(url) {
  return fetch(url).then(function (r) {
    var reader = r.body.getReader();
    return reader.read().then(function () { return reader.cancel(); });
  });
}
// One request object for every address, re-opened from the page's own load handler, which the
// page set before the first open (so it runs before any listener added later).
function reuseXhr(names, type, viaListener) {
  var x = new XMLHttpRequest(), i = 0;
  function loaded() {
    window.results[names[i]] = type === "json" ? x.response : x.responseText;
    if (++i < names.length) next();
  }
  function next() {
    x.open("GET", "/echo?" + names[i]);
    if (type) x.responseType = type;
    x.send();
  }
  if (viaListener) x.addEventListener("load", loaded); else x.onload = loaded;
  next();
}
function cancelSeveral(name, url, n) {
  var chain = Promise.resolve();
  for (var i = 0; i < n; i++) (function (i) {
    chain = chain.then(function () { return firstThenCancel(url + "&" + i); });
  })(i);
  chain.then(function () { window.results[name] = "done"; }, function (e) { window.results[name] = "ERR " + e; });
}
window.unhandled = [];
addEventListener("unhandledrejection", function (e) {
  window.unhandled.push({ mine: e.promise === window.lastFetch, reason: e.reason && e.reason.name });
});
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

// A JSON text of `chars` characters, nearly all of three bytes in UTF-8.
std::string wideBody(std::size_t chars) {
  std::string out = "[\"";
  for (std::size_t i = 4; i < chars; ++i) out += "登";
  return out + "\"]";
}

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
      if (path.rfind("/nocors", 0) == 0) return res.set_content("{}", "application/json");
      res.set_header("Access-Control-Allow-Origin", "*");
      if (path == "/page") return res.set_content(page, "text/html; charset=utf-8");
      if (path == "/outer")
        return res.set_content("<!doctype html><iframe src=\"/page\"></iframe>", "text/html; charset=utf-8");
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
      if (path.rfind("/echo?", 0) == 0) return res.set_content(Json{{"q", path.substr(6)}}.dump(), "application/json");
      if (path.rfind("/endless?", 0) == 0) {
        // A JSON body that never ends, a piece every 50 ms until the client goes away.
        const auto type = path.substr(9, path.find('&') - 9);
        res.set_chunked_content_provider(
            // With a charset the server leaves it uncompressed: compressed, it would come in
            // one lump at the end.
            type == "octet" ? "application/octet-stream" : "application/json; charset=utf-8",
            [this](std::size_t offset, httplib::DataSink& sink) {
              if (stopping) return false;
              std::string piece = offset == 0 ? "{\"rows\":[" : "";
              for (int i = 0; i < 2048; ++i) piece += "1,";
              if (!sink.write(piece.data(), piece.size())) return false;
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              return true;
            },
            [this](bool) { ++released; });
        return;
      }
      if (path.rfind("/json", 0) == 0) return res.set_content(R"({"n":42,"s":"登"})", "application/json");
      if (path.rfind("/space", 0) == 0) return res.set_content(" {\"n\":1}", "application/json");
      if (path.rfind("/plain", 0) == 0) return res.set_content("hello", "text/plain");
      if (path.rfind("/big?wide=", 0) == 0)
        return res.set_content(wideBody(std::stoul(path.substr(10))), "application/json");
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
  ~Proxied() { stopping = true; }

  // A web view with the hook and the handler, as a shop tab has them; `on` adds the switch.
  std::shared_ptr<WebView> view(bool on) {
    WebViewConfig config;
    config.store = store;
    config.content = engine->makeUserContent();
    config.content->addHandler("orvcap", "", [this](const ScriptMessage& m) {
      ++posts;
      auto one = [this](const Json& r) {
        messages.push_back(CaptureRecord{text(r, "url").value_or("?"), text(r, "body").value_or("?")});
      };
      if (m.body.is_array())  // captures come in lists
        for (const Json& r : m.body) one(r);
      else
        one(m.body);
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

  // Before the server, which reads them until it has stopped.
  std::atomic<bool> stopping{false};
  std::atomic<int> released{0};  // streamed answers ended, by the client or the server
  LocalServer proxy;
  std::mutex lock;
  std::vector<std::string> seen;
  TempDir dir;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<WebStore> store;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::vector<CaptureRecord> messages;  // the records, in the order they came
  int posts = 0;                        // the messages that brought them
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
  // The limit counts characters: 400 000 of them in three bytes each still go, whole.
  p.run(*v, "viaJsonFetch('j', '/json?j'); viaFetch('max', '/big?n=400000'); viaFetch('over', '/big?n=400001');"
            "viaFetch('wide', '/big?wide=400000'); viaFetch('wideover', '/big?wide=400001')");
  for (const char* name : {"j", "max", "over", "wide", "wideover"}) ASSERT_TRUE(p.read(*v, name)) << name;
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 3; }));
  spinFor(0.3);
  ASSERT_EQ(p.messages.size(), 3u);
  std::sort(p.messages.begin(), p.messages.end(),
            [](const CaptureRecord& x, const CaptureRecord& y) { return x.url < y.url; });
  EXPECT_EQ(p.urls(), (std::vector<std::string>{"http://compass.jinritemai.com/big?n=400000",
                                                 "http://compass.jinritemai.com/big?wide=400000",
                                                 "http://compass.jinritemai.com/json?j"}));
  EXPECT_EQ(p.messages[0].body.size(), 400000u);
  EXPECT_EQ(p.messages[1].body, wideBody(400000)) << "characters cut across the pieces of the body come whole";
  EXPECT_EQ(p.run(*v, "window.results.j.n"), Json(42)) << "the page still reads the body it was handed";
  EXPECT_EQ(p.run(*v, "window.results.over.length"), Json(400001));
}

TEST(CaptureHook, NetworkNotesOnDoudianPagesWithoutTheSwitch) {
  Proxied p;
  auto v = p.view(false);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  // Read as text, through XHR, and parsed by the engine (json()), which the note reads back.
  p.run(*v, "viaFetch('a', '/denied'); viaXhr('b', '/expired'); viaJsonFetch('e', '/expired?parsed');"
            "viaFetch('c', 'http://mon.jinritemai.com/denied'); viaFetch('d', '/json'); viaJsonFetch('f', '/json')");
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) ASSERT_TRUE(p.read(*v, name)) << name;
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 3; }));
  spinFor(0.3);
  ASSERT_EQ(p.messages.size(), 3u) << "telemetry and good answers give no note; nothing is captured";
  EXPECT_EQ(p.run(*v, "window.results.e.errno"), Json(10008)) << "the page gets the parsed value";
  std::sort(p.messages.begin(), p.messages.end(),
            [](const CaptureRecord& x, const CaptureRecord& y) { return x.url < y.url; });
  EXPECT_EQ(p.messages[0].url, "orvnet:fxg.jinritemai.com/denied");
  EXPECT_EQ(Json::parse(p.messages[0].body),
            (Json{{"st", 401}, {"code", "-7"}, {"msg", "请重新登录"}, {"frame", "fxg.jinritemai.com/page"}}));
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(p.messages[i].url, "orvnet:fxg.jinritemai.com/expired");
    EXPECT_EQ(Json::parse(p.messages[i].body),
              (Json{{"st", 200}, {"code", "10008"}, {"msg", ""}, {"frame", "fxg.jinritemai.com/page"}}));
  }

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

// Captures travel in lists: they still come in the order the page read them, each once, and
// fewer messages carry them, whatever the page does to its own timers.
TEST(CaptureHook, CapturesComeInOrderAndTogether) {
  Proxied p;
  auto v = p.view(true);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  p.run(*v, "window.setTimeout = function () { return 0; }; serial(40, 's').then(function () {"
            " window.results.all = 1; }); 0");
  ASSERT_TRUE(p.read(*v, "all"));
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 40; }));
  spinFor(0.3);
  ASSERT_EQ(p.messages.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i);
    EXPECT_EQ(p.messages[i].url, i % 2 ? "http://fxg.jinritemai.com/echo?" + name : "/echo?" + name);
    EXPECT_EQ(p.messages[i].body, (Json{{"q", name}}).dump());
  }
  EXPECT_GE(p.posts, 2) << "a list holds at most 32";

  // Lists leave after a short wait, so how many answers one takes depends on how fast they come
  // (on a loaded machine one after another they may come one or two a message). Answers that
  // come together leave together, however loaded the machine.
  p.messages.clear();
  p.posts = 0;
  p.run(*v, "for (var i = 0; i < 40; i++) viaFetch('b' + i, '/echo?b' + i); 0");
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(p.read(*v, "b" + std::to_string(i)));
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= 40; }));
  spinFor(0.3);
  std::set<std::string> burst;
  for (const auto& m : p.messages) burst.insert(m.url);
  EXPECT_EQ(p.messages.size(), 40u);
  EXPECT_EQ(burst.size(), 40u) << "each answer once";
  EXPECT_LT(p.posts, 20) << "answers that came together left in few messages";
}

// A capture made just before its document goes is not left behind in the waiting list.
TEST(CaptureHook, ACaptureJustBeforeTheDocumentGoesIsDelivered) {
  Proxied p;
  auto v = p.view(true);
  // A frame removed right after its page read the answer: its timers never run again.
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/outer"));
  ASSERT_TRUE(spinUntil([&] { return p.run(*v, "!!(frames[0] && frames[0].viaFetch && frames[0].__orvOn)") == Json(true); }));
  p.run(*v, "frames[0].viaFetch('gone', '/json?gone').then(function () {"
            " window.removed = !!frames[0].results.gone; document.querySelector('iframe').remove(); }); 0");
  ASSERT_TRUE(spinUntil([&] { return p.run(*v, "window.removed") == Json(true); }));
  ASSERT_TRUE(spinUntil([&] { return !p.messages.empty(); }, 3));
  EXPECT_EQ(p.urls(), std::vector<std::string>{"http://fxg.jinritemai.com/json?gone"});

  // The page navigates away as soon as it has read an answer.
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  p.messages.clear();
  p.run(*v, "viaFetch('last', '/json?last').then(function () { location.href = '/page?next'; }); 0");
  ASSERT_TRUE(spinUntil([&] { return v->url().find("next") != std::string::npos; }));
  ASSERT_TRUE(spinUntil([&] { return !p.messages.empty(); }, 3));
  spinFor(0.3);
  EXPECT_EQ(p.urls(), std::vector<std::string>{"http://fxg.jinritemai.com/json?last"});
}

// However the page reads a body, it is captured once, whole, and the page gets what it read.
TEST(CaptureHook, EveryWayOfReadingABodyIsCapturedOnce) {
  Proxied p;
  auto v = p.view(true);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  const std::pair<const char*, const char*> reads[] = {
      {"text", "r.text()"},
      {"json", "r.json().then(function (j) { return JSON.stringify(j); })"},
      {"buffer", "r.arrayBuffer().then(function (b) { return new TextDecoder().decode(b); })"},
      {"blob", "r.blob().then(function (b) { return b.text(); })"},
      {"clone", "r.clone().text()"},
      {"both", "r.clone().text().then(function () { return r.json(); }).then(JSON.stringify)"},
      {"stream", "new Response(r.body).text()"},
      {"reader", "(function (rd, d, t) { return rd.read().then(function step(c) {"
                 " if (c.done) return t; t += d.decode(c.value, {stream: true}); return rd.read().then(step); });"
                 " })(r.body.getReader(), new TextDecoder(), '')"},
  };
  std::string script;
  for (const auto& [name, read] : reads)
    script += std::string("fetch('/echo?") + name + "').then(function (r) { return " + read +
              "; }).then(function (t) { window.results['" + name + "'] = t; });";
  p.run(*v, script + " 0");
  for (const auto& [name, read] : reads) ASSERT_TRUE(p.read(*v, name)) << name;
  ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= std::size(reads); }));
  spinFor(0.3);
  std::map<std::string, int> count;
  for (const auto& m : p.messages) {
    const std::string name = m.url.substr(m.url.find('?') + 1);
    ++count[name];
    const Json answer{{"q", name}};
    EXPECT_EQ(m.body, answer.dump()) << name;
  }
  for (const auto& [name, read] : reads) {
    EXPECT_EQ(count[name], 1) << name;
    const Json answer{{"q", name}};
    EXPECT_EQ(p.run(*v, std::string("window.results['") + name + "']"), Json(answer.dump())) << name;
  }
}

// A page that stops reading a stream lets its connection go, whatever the switch and the type;
// streams held open by someone else would soon take every connection the engine has.
TEST(CaptureHook, AStreamThePageCancelsLetsItsConnectionGo) {
  Proxied p;
  auto v = p.view(true);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  struct Round {
    const char* name;
    const char* on;
    const char* type;
  };
  int streams = 0;
  for (const Round& r : {Round{"json-on", "1", "json"}, Round{"octet-on", "1", "octet"},
                         Round{"json-off", "0", "json"}}) {
    p.run(*v, std::string("window.__orvOn=") + r.on + "; cancelSeveral('" + r.name + "', '/endless?" + r.type +
                  "&" + r.name + "', 4); 0");
    ASSERT_TRUE(p.read(*v, r.name)) << r.name;
    EXPECT_EQ(p.run(*v, std::string("window.results['") + r.name + "']"), Json("done")) << r.name;
    streams += 4;
    EXPECT_TRUE(spinUntil([&] { return p.released >= streams; }, 5))
        << r.name << ": " << p.released << " of " << streams << " streams ended";
  }
  p.run(*v, "window.__orvOn=1; viaFetch('after', '/json?after')");
  ASSERT_TRUE(p.read(*v, "after"));
  ASSERT_TRUE(spinUntil([&] { return !p.messages.empty(); }));
  spinFor(0.3);
  EXPECT_EQ(p.urls(), std::vector<std::string>{"http://fxg.jinritemai.com/json?after"})
      << "nothing of the cancelled streams is captured";
}

// The hook observes the page's promise; a failure the page leaves unhandled stays the page's.
TEST(CaptureHook, AFailedFetchThePageLeavesUnhandledIsReportedToThePage) {
  Proxied p;
  for (const bool on : {false, true}) {
    auto v = p.view(on);
    ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
    p.run(*v, "fetch('http://other.example/nocors').catch(function () {});"
              "fetch('/json', {signal: AbortSignal.abort()}).then(null, function () {}); 0");
    p.run(*v, "window.lastFetch = fetch('http://other.example/nocors'); 0");
    ASSERT_TRUE(spinUntil([&] { return p.run(*v, "window.unhandled.length") == Json(1); })) << on;
    p.run(*v, "window.lastFetch = fetch('/json', {signal: AbortSignal.abort()}); 0");
    ASSERT_TRUE(spinUntil([&] { return p.run(*v, "window.unhandled.length") == Json(2); })) << on;
    spinFor(0.3);
    EXPECT_EQ(p.run(*v, "window.unhandled"),
              Json::parse(R"([{"mine":true,"reason":"TypeError"},{"mine":true,"reason":"AbortError"}])"))
        << "switch " << on;
  }
}

TEST(CaptureHook, OneRequestObjectReusedGivesOneCaptureForEachAnswer) {
  Proxied p;
  auto v = p.view(true);
  ASSERT_TRUE(loadAndWait(*v, *p.recorder, "http://fxg.jinritemai.com/page"));
  struct Case {
    std::vector<std::string> names;
    const char* type;
    bool viaListener;
  };
  for (const Case& c : {Case{{"t1", "t2", "t3"}, "", false}, Case{{"j1", "j2", "j3"}, "json", true}}) {
    p.messages.clear();
    p.run(*v, "reuseXhr(" + Json(c.names).dump() + ", '" + c.type + "', " + (c.viaListener ? "true" : "false") +
                  "); 0");
    ASSERT_TRUE(p.read(*v, c.names.back())) << c.type;
    ASSERT_TRUE(spinUntil([&] { return p.messages.size() >= c.names.size(); })) << c.type;
    spinFor(0.3);
    ASSERT_EQ(p.messages.size(), c.names.size()) << c.type;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(p.messages[i].url, "/echo?" + c.names[i]) << c.type;
      EXPECT_EQ(Json::parse(p.messages[i].body), (Json{{"q", c.names[i]}})) << c.type << " " << c.names[i];
    }
    const Json answer{{"q", c.names.back()}};
    const Json last = p.run(*v, "JSON.stringify(window.results['" + c.names.back() + "'])");
    EXPECT_EQ(Json::parse(last.get<std::string>()), *c.type ? answer : Json(answer.dump()))
        << "the page reads its own answers";
  }
}

// Whatever a page can learn about the functions the hook wraps, it learns the same without it.
TEST(CaptureHook, WrappedFunctionsLookLikeTheEnginesOwn) {
  Proxied p;
  WebViewConfig config;
  config.store = p.store;
  config.content = p.engine->makeUserContent();
  auto plain = p.engine->createView(config, p.recorder);
  auto hooked = p.view(true);
  ASSERT_TRUE(loadAndWait(*plain, *p.recorder, "http://fxg.jinritemai.com/page"));
  ASSERT_TRUE(loadAndWait(*hooked, *p.recorder, "http://fxg.jinritemai.com/page"));
  const char* const looks = R"(JSON.stringify([
    "fetch", "XMLHttpRequest.prototype.open", "XMLHttpRequest.prototype.send", "Function.prototype.toString",
    "ReadableStream.prototype.getReader", "ReadableStream.prototype.cancel",
    "ReadableStreamDefaultReader.prototype.cancel", "Response.prototype.text", "Response.prototype.json",
    "Response.prototype.arrayBuffer", "Response.prototype.blob", "Response.prototype.clone",
    "Object.getOwnPropertyDescriptor(Response.prototype, 'body').get",
    "typeof ReadableStreamBYOBReader === 'function' && ReadableStreamBYOBReader.prototype.cancel"
  ].map(function (path) {
    var f = eval(path);
    if (typeof f !== "function") return [path, typeof f];
    var made;
    try { new f(); made = "made"; } catch (e) { made = e.name; }
    var owner = eval(path.replace(/[.][^.]*$/, "").replace(/^fetch$/, "window").replace(/^.*&& /, ""));
    var d = Object.getOwnPropertyDescriptor(owner, f.name);
    return [path, f.name, f.length, String(f), Function.prototype.toString.call(f), f.toString.name,
            Object.prototype.toString.call(f), Object.getOwnPropertyNames(f).sort().join(), "prototype" in f, made,
            d && d.writable, d && d.enumerable, d && d.configurable];
  })))";
  const Json without = p.run(*plain, looks);
  const Json with = p.run(*hooked, looks);
  // A body that is not JSON fails the same way, and a response keeps its own keys.
  const char* const reads =
      "fetch('/plain').then(function (r) { return r.json(); })"
      ".catch(function (e) { window.results.failed = [e.name, e.message]; });"
      "fetch('/json').then(function (r) { window.results.keys = [Object.keys(r).join(), r.bodyUsed];"
      " return r.text(); }); 0";
  for (auto* view : {plain.get(), hooked.get()}) {
    p.run(*view, std::string("window.results = {};") + reads);
    ASSERT_TRUE(p.read(*view, "failed"));
    ASSERT_TRUE(p.read(*view, "keys"));
  }
  EXPECT_EQ(p.run(*hooked, "window.results"), p.run(*plain, "window.results"));
  ASSERT_TRUE(without.is_string());
  EXPECT_EQ(Json::parse(with.get<std::string>()), Json::parse(without.get<std::string>()));
  const Json fetch = Json::parse(with.get<std::string>())[0];
  EXPECT_EQ(fetch[1], Json("fetch"));
  EXPECT_EQ(fetch[2], Json(1));
  EXPECT_NE(fetch[3].get<std::string>().find("[native code]"), std::string::npos) << fetch[3];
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
