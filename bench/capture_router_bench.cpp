// How fast capture messages of 100 kB order lists go into the capture buffers (MB = 10^6 bytes
// of response bodies).
//
//   router:      messages as the hook posts them ({"url", "body"} as Json), routed by the router
//                into the main crawl's buffer and into the page buffer; a full buffer is emptied
//                as a crawl step would and the message routed again. Timed over many messages.
//   end to end:  a page in the real engine posts the same bodies to "orvcap" through
//                window.webkit.messageHandlers, as the hook does; the handler routes them into
//                the crawl buffer. From the first post (the page's clock) to the last filing
//                (this process's clock; both wall clocks, 1 ms steps).
//
// The first round of each is a warm-up and is not counted.
//
// Usage: xvfb-run -a dbus-run-session -- orvane_capture_router_bench [rounds] [messages] [posts]
// (default 5 rounds, 2000 messages per router round, 300 posts per page round), with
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
#include <vector>

#include "bench_support.h"
#include "engine/capture.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

using namespace orv;
using namespace orv::test;
using namespace orv::bench;

namespace {

const char* const kPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>订单管理</title></head>
<body><h1>订单管理</h1>
<script>
(function () {
  var k = Number(new URLSearchParams(location.search).get("k")) || 0;
  var h = window.webkit.messageHandlers;
  function report(value) { h.bench.postMessage(JSON.stringify(value)); }
  fetch("/bodies").then(function (r) { return r.json(); }).then(function (bodies) {
    setTimeout(function () {
      var first = Date.now();
      for (var i = 0; i < k; i++)
        h.orvcap.postMessage({url: "https://fxg.jinritemai.com/api/order/searchlist?page=" + i,
                              body: bodies[i % bodies.length]});
      report({first: first, posted: Date.now()});
    }, 50);
  }).catch(function (e) { report({error: String(e)}); });
})();
</script></body></html>)html";

// The router filing into one buffer, emptied whenever it is full.
struct Filing {
  EngineState engine{0};
  std::map<std::string, double> netLogAt;
  CaptureBuffer kind;
  int filed = 0;
  int emptied = 0;
  double bytes = 0;
  double lastAt = 0;  // wall ms of the last filing

  explicit Filing(CaptureBuffer kind) : kind(kind) {
    engine.crawls.main->running = true;
    engine.run.current = Json::object();  // a page is being read
  }

  void take(const std::string& name, const Json& body) {
    bool full = false;
    CaptureRoute route;
    route.netLogAt = &netLogAt;
    route.tabKey = "fxg";
    route.fromProbe = kind == CaptureBuffer::page;
    route.capture = [&](CaptureRecord record) {
      const auto len = record.body.size();
      if (!keepCapture(engine, std::move(record), kind == CaptureBuffer::crawl ? engine.crawls.main.get() : nullptr,
                       kind == CaptureBuffer::page)) {
        full = true;
        return;
      }
      ++filed;
      bytes += static_cast<double>(len);
    };
    routeCaptureMessage(name, body, route);
    if (full) {  // the reading step takes what the buffer holds
      ++emptied;
      if (kind == CaptureBuffer::crawl) {
        engine.crawls.main->caps.clear();
        engine.crawls.main->bytes = 0;
      } else {
        engine.run.caps.clear();
        engine.run.capBytes = 0;
      }
      routeCaptureMessage(name, body, route);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int messages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const int posts = argc > 3 ? std::max(1, std::atoi(argv[3])) : 300;

  std::vector<std::string> bodies;
  double bodyBytes = 0;
  for (int i = 0; i < 16; ++i) {
    bodies.push_back(orderList(i, 100'000));
    bodyBytes += static_cast<double>(bodies.back().size());
  }
  std::vector<Json> hookMessages;
  for (int i = 0; i < static_cast<int>(bodies.size()); ++i)
    hookMessages.push_back(
        {{"url", "https://fxg.jinritemai.com/api/order/searchlist?page=" + std::to_string(i)}, {"body", bodies[i]}});
  std::printf("bodies of %.1f kB on average, nproc %ld\n", bodyBytes / bodies.size() / 1000,
              ::sysconf(_SC_NPROCESSORS_ONLN));

  // The router alone.
  for (CaptureBuffer kind : {CaptureBuffer::crawl, CaptureBuffer::page}) {
    std::vector<double> rates;
    int emptied = 0;
    for (int round = 0; round <= rounds; ++round) {
      Filing filing(kind);
      const auto started = std::chrono::steady_clock::now();
      for (int i = 0; i < messages; ++i) filing.take("orvcap", hookMessages[i % hookMessages.size()]);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (filing.filed != messages) {
        std::fprintf(stderr, "router: %d of %d messages filed\n", filing.filed, messages);
        return 1;
      }
      if (round == 0) continue;
      rates.push_back(filing.bytes / 1e6 / seconds);
      emptied = filing.emptied;
    }
    std::printf("router -> %s buffer, %d messages a round (emptied %d times): median %.0f MB/s  [%s]\n",
                kind == CaptureBuffer::crawl ? "crawl" : "page", messages, emptied, median(rates),
                list(rates).c_str());
    std::fflush(stdout);
  }

  // End to end through the real engine.
  ensureGtk();
  Json bodyList = bodies;
  const std::string bodiesText = bodyList.dump();
  LocalServer server;
  server.server.Get("/post", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kPage, "text/html; charset=utf-8");
  });
  server.server.Get("/bodies", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(bodiesText, "application/json; charset=utf-8");
  });

  char folder[] = "/tmp/orvane-router-bench.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string dir = folder;
  auto engine = makeWebkitEngine(dir + "/data", dir + "/cache");
  auto recorder = std::make_shared<Recorder>();
  std::vector<double> rates, postingMs;
  for (int round = 0; round <= rounds; ++round) {
    Filing filing(CaptureBuffer::crawl);
    std::optional<Json> report;
    WebViewConfig config;
    config.content = engine->makeUserContent();
    config.keepRunningWhenHidden = true;
    config.content->addHandler("bench", "", [&](const ScriptMessage& m) {
      report = parseJson(m.body.is_string() ? m.body.get<std::string>() : "").value_or(Json());
    });
    config.content->addHandler("orvcap", "", [&](const ScriptMessage& m) {
      filing.take(m.name, m.body);
      filing.lastAt = wallMs();
    });
    auto view = engine->createView(config, recorder);
    view->load(server.url("/post?k=" + std::to_string(posts) + "&r=" + std::to_string(round)));
    const bool finished = runUntil([&] { return report && filing.filed >= posts; }, 120);
    view.reset();
    runUntil([] { return false; }, 0.3);
    if (!finished || !report->is_object() || report->contains("error") || filing.filed != posts) {
      std::fprintf(stderr, "page round %d: %s (%d of %d filed)\n", round, report ? report->dump().c_str() : "no report",
                   filing.filed, posts);
      return 1;
    }
    if (round == 0) continue;
    const double first = number(*report, "first").value_or(0);
    rates.push_back(filing.bytes / 1e6 / ((filing.lastAt - first) / 1000));
    postingMs.push_back(number(*report, "posted").value_or(0) - first);
  }
  std::printf("page postMessage -> handler -> router -> crawl buffer, %d posts a round: median %.0f MB/s  [%s]\n",
              posts, median(rates), list(rates).c_str());
  std::printf("    the page's own posting loop: median %.0f ms  [%s]\n", median(postingMs), list(postingMs).c_str());

  engine.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
