// What the capture hook costs a back-office page that makes many JSON requests. A loopback
// server, reached through the engine's proxy setting, plays a Doudian back office: its page
// starts N fetch calls and N XHR calls at once for order lists of a few kB and waits for them
// all, then makes N more of each one after another, then fetches a 300 kB order export B times
// one after another; the page times all of it with performance.now() and reports to a "bench"
// handler.
//
// Each round loads the page in a fresh web view three times: with nothing installed, with the
// hook switched off (as in every shop tab that no reading job uses), and with the hook, the
// switch script and an "orvcap" handler that routes every message with the router into a crawl
// buffer (emptied as a crawl step would when it fills), so the hook's cost includes the native
// side. The order of the three turns from round to round; the first round is a warm-up and is
// not counted. Ratios are of medians, against the page with nothing installed.
//
//   all done:   navigation start -> every answer of the burst read by the page
//   per fetch / per XHR:  one request at a time, call -> body parsed, the mean of N
//   300 kB fetch:  one at a time, call -> body parsed, the mean of B
//   filed:      with the hook on, how long after the page had its burst answers the last of the
//               burst's captures was filed natively (wall clocks of both processes, 1 ms steps)
//   posting:    after the exports, the page posts one export's text ten times to a handler that
//               does nothing: the engine's own time, on the page's thread, to hand that text to
//               the shell, as every capture of an export does
//   CPU:        what the web process, the network process and this one used over the whole
//               page (from /proc, 10 ms steps): less disturbed by a loaded machine than the
//               page's clock, and it shows on which side of the message the time goes
//
// Usage: xvfb-run -a dbus-run-session -- orvane_capture_hook_bench [rounds] [requests] [big]
// (default 7 rounds, 200 requests of each kind, 20 exports), with
// WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo GTK_A11Y=none, as the tests run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "process_tree.h"
#include "engine/capture.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

using namespace orv;
using namespace orv::test;
using namespace orv::bench;

namespace {

constexpr const char* kHost = "fxg.jinritemai.com";

const char* const kPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>订单管理</title></head>
<body><h1>订单管理</h1><div id="list"></div>
<script>
(function () {
  var n = Number(new URLSearchParams(location.search).get("n")) || 0;
  var big = Number(new URLSearchParams(location.search).get("big")) || 0;
  function viaFetch(url) {
    var t0 = performance.now();
    return fetch(url).then(function (r) { return r.json(); }).then(function (j) {
      if (!j || !j.data) throw new Error("bad answer " + url);
      return performance.now() - t0;
    });
  }
  function viaXhr(url) {
    return new Promise(function (resolve, reject) {
      var t0 = performance.now();
      var x = new XMLHttpRequest();
      x.open("GET", url);
      x.onload = function () {
        try {
          var j = JSON.parse(x.responseText);
          if (!j || !j.data) throw new Error("bad answer " + url);
          resolve(performance.now() - t0);
        } catch (e) { reject(e); }
      };
      x.onerror = function () { reject(new Error("failed " + url)); };
      x.send();
    });
  }
  function report(value) { window.webkit.messageHandlers.bench.postMessage(JSON.stringify(value)); }

  var burst = [];
  var burstStart = performance.now();
  for (var i = 0; i < n; i++) burst.push(viaFetch("/api/order/list?f=" + i));
  for (var i = 0; i < n; i++) burst.push(viaXhr("/api/order/list?x=" + i));
  Promise.all(burst).then(function () {
    var allDone = performance.now(), allDoneWall = Date.now();
    // One at a time; timed as a whole, as the page clock moves in 1 ms steps.
    function serial(one, prefix) {
      var t0 = performance.now(), chain = Promise.resolve();
      for (var i = 0; i < n; i++) (function (i) {
        chain = chain.then(function () { return one("/api/order/list?" + prefix + "=" + i); });
      })(i);
      return chain.then(function () { return (performance.now() - t0) / n; });
    }
    function exports() {
      var t0 = performance.now(), chain = Promise.resolve();
      for (var i = 0; i < big; i++) (function (i) {
        chain = chain.then(function () { return viaFetch("/api/order/export?b=" + i); });
      })(i);
      return chain.then(function () { return (performance.now() - t0) / big; });
    }
    var perFetch, perXhr, perExport;
    return serial(viaFetch, "sf").then(function (ms) {
      perFetch = ms;
      return serial(viaXhr, "sx");
    }).then(function (ms) {
      perXhr = ms;
      return exports();
    }).then(function (ms) {
      perExport = ms;
      // What the engine alone takes to hand one export's text to the shell: ten posts of it,
      // timed together, to a handler that does nothing with them.
      return fetch("/api/order/export?floor").then(function (r) { return r.text(); });
    }).then(function (text) {
      var sink = window.webkit.messageHandlers.sink, t0 = performance.now();
      for (var i = 0; i < 10; i++) sink.postMessage(text);
      report({allDone: allDone, burst: allDone - burstStart, allDoneWall: allDoneWall,
              perFetch: perFetch, perXhr: perXhr, perExport: perExport,
              postExport: (performance.now() - t0) / 10});
    });
  }).catch(function (e) { report({error: String(e)}); });
})();
</script></body></html>)html";

// A loopback server that answers without Nagle's delay: otherwise every answer after the first
// on a kept-alive connection waits about 40 ms for a delayed ACK, and that would be all one saw.
struct Loopback {
  Loopback() {
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(1);
  }
  ~Loopback() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  httplib::Server server;
  int port = 0;
  std::thread thread;
};

// The native side of the hook: the router filing captures into the main crawl's buffer.
struct Filing {
  EngineState engine{0};
  std::map<std::string, double> netLogAt;
  int filed = 0;
  int messages = 0;  // the hook sends its captures in batches
  int burstFiled = 0;
  double bytes = 0;
  double lastBurstAt = 0;  // wall ms
  double routingSeconds = 0;

  Filing() { engine.crawls.main->running = true; }

  void take(const ScriptMessage& message) {
    const auto started = std::chrono::steady_clock::now();
    ++messages;
    CaptureRoute route;
    route.netLogAt = &netLogAt;
    route.tabKey = "fxg";
    route.capture = [&](CaptureRecord record) {
      const auto len = record.body.size();
      const bool burst = record.url.find("?f=") != std::string::npos || record.url.find("?x=") != std::string::npos;
      // A crawl step reads and empties the buffer when the record would not fit (its limits).
      CrawlLane& crawl = *engine.crawls.main;
      if (crawl.caps.size() >= 60 || crawl.bytes + static_cast<std::int64_t>(len) >= 3'000'000) {
        crawl.caps.clear();
        crawl.bytes = 0;
      }
      if (!keepCapture(engine, std::move(record), &crawl, false)) return;
      ++filed;
      bytes += static_cast<double>(len);
      if (burst) {
        ++burstFiled;
        lastBurstAt = wallMs();
      }
    };
    routeCaptureMessage(message.name, message.body, route);
    routingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
};

// CPU time used so far by this process (the shell's side and the test server), the web
// processes and the network process, in ms; processes that ended since are not counted.
struct Cpu {
  std::map<pid_t, double> seconds;

  static Cpu now() {
    Cpu c;
    for (const pid_t pid : processTree(::getpid())) c.seconds[pid] = cpuSeconds(pid);
    return c;
  }
  // What each kind of process used since `before`.
  void since(const Cpu& before, double& self, double& web, double& network) const {
    self = web = network = 0;
    for (const auto& [pid, s] : seconds) {
      const auto it = before.seconds.find(pid);
      const double used = 1000 * (s - (it == before.seconds.end() ? 0 : it->second));
      const std::string name = comm(pid);
      if (pid == ::getpid()) self += used;
      else if (name.rfind("WebKitWebProces", 0) == 0) web += used;
      else if (name.rfind("WebKitNetworkPr", 0) == 0) network += used;
    }
  }
};

struct Round {
  double allDone = 0, burst = 0, fetchMs = 0, xhrMs = 0, exportMs = 0;
  double postExportMs = 0;  // the engine posting one export's text, nothing else
  double cpuSelf = 0, cpuWeb = 0, cpuNetwork = 0;  // ms over the whole page
  std::optional<double> filedAfter;  // with the hook on
  double routingUsPerCapture = 0;
  double capturesPerMessage = 0;
};

enum Setup { none, off, on };
constexpr const char* setupNames[] = {"nothing installed", "hook switched off", "hook switched on"};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const int exports = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  ensureGtk();

  std::vector<std::string> bodies;
  for (int i = 0; i < 16; ++i) bodies.push_back(orderList(i, 4000));
  double bodyBytes = 0;
  for (const auto& b : bodies) bodyBytes += static_cast<double>(b.size());
  const std::string exportBody = orderList(99, 300000);

  // The engine's proxy: answers every request itself, by path, whatever the host.
  Loopback proxy;
  proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.target;
    if (const auto scheme = path.find("://"); scheme != std::string::npos) {
      const auto slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    res.set_header("Cache-Control", "no-store");
    if (path.rfind("/orders", 0) == 0) return res.set_content(kPage, "text/html; charset=utf-8");
    if (path.rfind("/api/order/export", 0) == 0)
      return res.set_content(exportBody, "application/json; charset=utf-8");
    if (path.rfind("/api/order/list", 0) == 0) {
      const auto eq = path.find('=');
      const std::size_t i = eq == std::string::npos ? 0 : std::strtoul(path.c_str() + eq + 1, nullptr, 10);
      return res.set_content(bodies[i % bodies.size()], "application/json; charset=utf-8");
    }
    res.status = 404;
    res.set_content("no", "text/plain");
  });
  proxy.start();

  char folder[] = "/tmp/orvane-capture-bench.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string dir = folder;
  setenv("http_proxy", proxy.origin().c_str(), 1);
  setenv("no_proxy", "", 1);
  auto engine = makeWebkitEngine(dir + "/data", dir + "/cache");
  auto store = engine->store("capture-bench");
  unsetenv("http_proxy");
  unsetenv("no_proxy");
  const std::string hook = captureHookScript(pageScript("capture_hook.js"));
  if (hook.empty()) {
    std::fprintf(stderr, "the hook's script is missing\n");
    return 1;
  }
  auto recorder = std::make_shared<Recorder>();

  auto once = [&](Setup setup, int round) -> std::optional<Round> {
    Filing filing;
    std::optional<Json> report;
    WebViewConfig config;
    config.store = store;
    config.content = engine->makeUserContent();
    config.keepRunningWhenHidden = true;
    config.content->addHandler("bench", "", [&](const ScriptMessage& m) {
      report = parseJson(m.body.is_string() ? m.body.get<std::string>() : "").value_or(Json());
    });
    config.content->addHandler("sink", "", [](const ScriptMessage&) {});
    if (setup != none) {
      config.content->addHandler("orvcap", "", [&](const ScriptMessage& m) { filing.take(m); });
      config.content->addScript({hook, InjectionTime::DocumentStart, false, ""});
    }
    if (setup == on)
      config.content->addScript(
          {captureSwitchScript(pageScript("capture_switch.js"), true), InjectionTime::DocumentStart, false, ""});
    const Cpu before = Cpu::now();
    auto view = engine->createView(config, recorder);
    view->load("http://" + std::string(kHost) + "/orders?n=" + std::to_string(requests) +
               "&big=" + std::to_string(exports) + "&r=" + std::to_string(round));
    const int expected = setup == on ? 4 * requests + exports + 1 : 0;  // and the text posted alone
    const bool finished = runUntil([&] { return report && filing.filed >= expected; }, 120);
    runUntil([] { return false; }, 0.2);  // anything late or extra has arrived
    Round r;
    Cpu::now().since(before, r.cpuSelf, r.cpuWeb, r.cpuNetwork);
    view.reset();
    runUntil([] { return false; }, 0.3);  // the web process goes before the next one starts
    if (!finished || !report->is_object() || report->contains("error") || !number(*report, "perXhr")) {
      std::fprintf(stderr, "round %d, %s: %s (%d captures filed)\n", round, setupNames[setup],
                   report ? report->dump().c_str() : "no report", filing.filed);
      return std::nullopt;
    }
    if (filing.filed != expected) {
      std::fprintf(stderr, "round %d, %s: %d captures filed, %d expected\n", round, setupNames[setup], filing.filed,
                   expected);
      return std::nullopt;
    }
    r.allDone = number(*report, "allDone").value_or(0);
    r.burst = number(*report, "burst").value_or(0);
    r.fetchMs = number(*report, "perFetch").value_or(0);
    r.xhrMs = number(*report, "perXhr").value_or(0);
    r.exportMs = number(*report, "perExport").value_or(0);
    r.postExportMs = number(*report, "postExport").value_or(0);
    if (setup == on) {
      r.filedAfter = filing.lastBurstAt - number(*report, "allDoneWall").value_or(0);
      r.routingUsPerCapture = filing.routingSeconds * 1e6 / filing.filed;
      r.capturesPerMessage = filing.messages ? static_cast<double>(filing.filed) / filing.messages : 0;
    }
    return r;
  };

  std::vector<Round> results[3];
  for (int round = 0; round <= rounds; ++round) {
    // Turn the order, so that none always meets a warmer engine.
    for (int k = 0; k < 3; ++k) {
      const auto setup = static_cast<Setup>((round + k) % 3);
      std::optional<Round> r = once(setup, round);
      if (!r) return 1;
      if (round > 0) results[setup].push_back(*r);  // round 0 warms up
    }
    if (round > 0) std::fprintf(stderr, "round %d/%d done\n", round, rounds);
  }

  auto column = [](const std::vector<Round>& rs, auto field) {
    std::vector<double> out;
    for (const auto& r : rs) out.push_back(field(r));
    return out;
  };
  auto line = [&](const char* what, auto field, const char* format) {
    const double base = median(column(results[none], field));
    std::printf("%s\n", what);
    for (const Setup setup : {none, off, on}) {
      const auto values = column(results[setup], field);
      const double m = median(values);
      std::printf("    %-18s %8.2f ms  ratio %.2f  [%s]\n", setupNames[setup], m, base > 0 ? m / base : 0,
                  list(values, format).c_str());
    }
  };

  std::printf("%d fetch + %d XHR JSON answers of %.1f kB on average, %d exports of %.0f kB, %d rounds (after a "
              "warm-up), nproc %ld\n",
              requests, requests, bodyBytes / bodies.size() / 1000, exports, exportBody.size() / 1000.0, rounds,
              ::sysconf(_SC_NPROCESSORS_ONLN));
  line("navigation start -> all burst answers read", [](const Round& r) { return r.allDone; }, "%.0f");
  line("burst (2N requests at once)", [](const Round& r) { return r.burst; }, "%.0f");
  line("per fetch, one at a time (mean of N)", [](const Round& r) { return r.fetchMs; }, "%.2f");
  line("per XHR, one at a time (mean of N)", [](const Round& r) { return r.xhrMs; }, "%.2f");
  line("per 300 kB fetch, one at a time (mean of B)", [](const Round& r) { return r.exportMs; }, "%.2f");
  {
    // Capturing an export means posting its text once, on the page's thread: the engine's time
    // for that alone, next to the page's own fetch of it.
    const double base = median(column(results[none], [](const Round& r) { return r.exportMs; }));
    std::vector<double> posts;
    for (const auto& rs : results)
      for (const Round& r : rs) posts.push_back(r.postExportMs);
    const double post = median(posts);
    std::printf("the engine posting one export's text to the shell, nothing else: median %.2f ms  [%s]\n"
                "    (the page's own 300 kB fetch with nothing installed: %.2f ms; the two together: ratio %.2f)\n",
                post, list(posts, "%.2f").c_str(), base, base > 0 ? (base + post) / base : 0);
  }
  line("CPU of the web process over the whole page", [](const Round& r) { return r.cpuWeb; }, "%.0f");
  line("CPU of the network process", [](const Round& r) { return r.cpuNetwork; }, "%.0f");
  line("CPU of this process (shell side and test server)", [](const Round& r) { return r.cpuSelf; }, "%.0f");
  const auto& with = results[on];
  const auto lag = column(with, [](const Round& r) { return *r.filedAfter; });
  std::printf("last burst capture filed after the page had its answers: median %.0f ms  [%s]\n", median(lag),
              list(lag).c_str());
  const auto routing = column(with, [](const Round& r) { return r.routingUsPerCapture; });
  std::printf("native routing and filing per capture: median %.1f us  [%s]\n", median(routing),
              list(routing, "%.1f").c_str());
  const auto batches = column(with, [](const Round& r) { return r.capturesPerMessage; });
  std::printf("captures per message: median %.1f  [%s]\n", median(batches), list(batches, "%.1f").c_str());

  store.reset();
  engine.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
