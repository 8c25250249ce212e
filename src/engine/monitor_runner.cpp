// The monitoring plan: every tick asks the service whether a run is due, then reads the plan's
// pages one after another in the hidden probe and posts what each page shows.
#include "engine/monitor_runner.h"

#include <cmath>
#include <iterator>

#include "engine/capture.h"
#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"
#include "web/page_scripts.h"

namespace orv {
namespace monitor {

std::optional<std::string> pageAddress(const Json& page) {
  auto raw = text(page, "url");
  if (!raw) return std::nullopt;
  auto url = Url::parse(*raw);
  if (!url) return std::nullopt;
  // Only web pages: a javascript: or file: address from a reply must not run or read anything.
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return url->str();
}

double pageSeconds(const Json& page, const char* key, double fallback) {
  auto value = number(page, key);
  if (!value || !std::isfinite(*value)) return fallback;
  return *value < 0 ? 0 : *value;
}

std::int64_t lengthOf(const ScriptResult& result) {
  if (!result.ok) return 0;
  Json holder = Json::object();
  holder["n"] = result.value;
  return integer(holder, "n").value_or(0);
}

Json ingestBody(const Json& page, const std::vector<CaptureRecord>& caps, const ScriptResult& result,
                const std::string& finalUrl) {
  Json body = Json::object();
  body["page_id"] = page.is_object() && page.contains("id") ? page["id"] : Json(0);
  Json list = Json::array();
  for (const auto& c : caps) list.push_back(Json{{"url", c.url}, {"body", c.body}});
  body["caps"] = std::move(list);
  std::optional<Json> read;
  if (result.ok && result.value.is_string()) read = parseObject(result.value.get<std::string>());
  if (read) {
    for (auto it = read->begin(); it != read->end(); ++it) body[it.key()] = it.value();
  } else {
    body["final_url"] = finalUrl;
    body["text"] = "";
  }
  return body;
}

}  // namespace monitor

void ShopMonitor::tick(bool) {
  if (ui.backendWindow && ui.backendWindow->visible()) refreshStates();
  syncShopTabs(false);
  if (!shop.scheduler) return;
  if (engine.run.busy && shop.scheduler->now() - engine.run.busySince > monitor::watchdogSeconds) {
    logLine("monitor run older than 600 s: ended");
    finish();
  }
  if (engine.run.busy) return;
  auto link = shop.link.lock();
  if (!link || !link->connected()) return;
  request(endpoints::monitorPlan, "GET", std::nullopt, [self = weak_from_this()](Reply reply) {
    auto s = self.lock();
    if (!s || !reply || !reply->is_object() || s->engine.run.busy) return;
    if (boolean(*reply, "due") != true) return;
    // A list holding anything but objects is no plan.
    const Json* pages = findArray(*reply, "pages");
    if (!pages || pages->empty()) return;
    for (const auto& p : *pages)
      if (!p.is_object()) return;
    MonitorRun& run = s->engine.run;
    run.extract = text(*reply, "extract").value_or("");
    run.queue.assign(std::make_move_iterator(reply->at("pages").begin()),
                     std::make_move_iterator(reply->at("pages").end()));
    ++run.gen;
    run.busy = true;
    run.busySince = s->shop.scheduler->now();
    run.activity = s->holdAwake(monitor::activityReason);
    s->ensureProbe();
    s->next();
  });
}

void ShopMonitor::ensureProbe() {
  MonitorRun& run = engine.run;
  if (run.probe || !shop.engine) return;
  WebViewConfig config;
  config.store = shop.engine->defaultStore();
  config.applicationName = uaSuffix();
  config.mediaNeedsUserAction = true;
  // The probe is never on screen, yet its pages must keep their timers at full speed.
  config.keepRunningWhenHidden = true;
  config.content = shop.engine->makeUserContent();
  config.content->addHandler("orvcap", "", [self = weak_from_this()](const ScriptMessage& message) {
    if (auto s = self.lock()) s->captured(message);
  });
  addPageScripts(*config.content, true);
  noITP(*config.store);
  auto view = shop.engine->createView(config, weak_from_this());
  if (!view) return;
  std::shared_ptr<void> window = shop.hostProbe ? shop.hostProbe(*view) : nullptr;
  if (window) {
    // The window goes with the probe: whoever holds the probe holds its window, which lets go
    // of the view before the view itself goes (members end in reverse order).
    struct Hosted {
      std::shared_ptr<WebView> view;
      std::shared_ptr<void> window;
    };
    auto hosted = std::make_shared<Hosted>(Hosted{view, std::move(window)});
    view = std::shared_ptr<WebView>(hosted, hosted->view.get());
  }
  run.probe = std::move(view);
}

void ShopMonitor::next() {
  MonitorRun& run = engine.run;
  Json page;
  std::optional<std::string> address;
  // Pages without a usable address are skipped here, however many there are.
  for (;;) {
    if (!run.busy) return;
    if (run.queue.empty()) {
      finish();
      return;
    }
    page = std::move(run.queue.front());
    run.queue.pop_front();
    address = monitor::pageAddress(page);
    if (address && run.probe && shop.scheduler) break;
  }
  run.loadedWait = monitor::pageSeconds(page, "wait", monitor::defaultWait);
  run.current = std::move(page);
  run.caps.clear();
  run.capBytes = 0;
  run.pageStart = shop.scheduler->now();
  run.lastLen = -1;
  run.lastCaps = -1;
  run.stable = 0;
  run.probe->load(*address);
  if (run.pageTimer) shop.scheduler->cancel(*run.pageTimer);
  run.pageTimer = shop.scheduler->every(monitor::settleEvery, [self = weak_from_this()] {
    if (auto s = self.lock()) s->settle();
  });
}

void ShopMonitor::settle() {
  MonitorRun& run = engine.run;
  if (!run.current || !run.probe || !shop.scheduler) return;
  const double start = run.pageStart;
  if (shop.scheduler->now() - start >= monitor::settleLimit) {
    collect();
    return;
  }
  const std::string reading = scriptCall(script("text_length.js"), Json::array());
  run.probe->evaluate(reading, [self = weak_from_this(), gen = run.gen, start](ScriptResult result) {
    auto s = self.lock();
    // A reading that comes back after its page was read, or for an earlier page, counts for nothing.
    if (!s || !s->engine.run.current || s->engine.run.gen != gen || s->engine.run.pageStart != start) return;
    auto& r = s->engine.run;
    const std::int64_t len = monitor::lengthOf(result);
    const auto count = static_cast<std::int64_t>(r.caps.size());
    r.stable = (len == r.lastLen && count == r.lastCaps) ? r.stable + 1 : 0;
    r.lastLen = len;
    r.lastCaps = count;
    if (r.stable >= monitor::stableReadings && len >= monitor::settledLength &&
        s->shop.scheduler->now() - r.pageStart >= r.loadedWait)
      s->collect();
  });
}

void ShopMonitor::collect() {
  MonitorRun& run = engine.run;
  if (run.pageTimer && shop.scheduler) shop.scheduler->cancel(*run.pageTimer);
  run.pageTimer.reset();
  if (!run.current || !run.probe) return;
  Json page = std::move(*run.current);
  std::weak_ptr<WebView> probe = run.probe;
  run.current.reset();
  const std::string script = run.extract.empty() ? std::string("''") : run.extract;
  // Whatever comes back after its run has ended (the watchdog) belongs to no run: it is not
  // posted, and its reply never moves a later run on.
  auto current = [self = weak_from_this(), gen = run.gen]() -> std::shared_ptr<ShopMonitor> {
    auto s = self.lock();
    return s && s->engine.run.busy && s->engine.run.gen == gen ? s : nullptr;
  };
  run.probe->evaluate(script, [current, page, probe](ScriptResult result) {
    auto s = current();
    if (!s) return;
    auto view = probe.lock();
    Json body = monitor::ingestBody(page, s->engine.run.caps, result, view ? view->url() : "");
    s->engine.run.caps.clear();
    s->engine.run.capBytes = 0;
    const double gap = monitor::pageSeconds(page, "gap", monitor::defaultGap);
    s->request(endpoints::monitorIngest, "POST", std::move(body), [current, gap](Reply reply) {
      auto s = current();
      if (!s) return;
      if (reply && reply->is_object() && boolean(*reply, "stop") == true) s->engine.run.queue.clear();
      if (!s->shop.scheduler) return;
      s->shop.scheduler->after(gap, [current] {
        if (auto s = current()) s->next();
      });
    });
  });
}

void ShopMonitor::finish() {
  MonitorRun& run = engine.run;
  if (run.pageTimer && shop.scheduler) shop.scheduler->cancel(*run.pageTimer);
  run.pageTimer.reset();
  run.current.reset();
  run.queue.clear();
  run.busy = false;
  // The last page leaves memory; the probe itself stays for the next run.
  if (run.probe) run.probe->loadHtml("", "");
  releaseAwake(run.activity);
  if (memory.pendingReload) {
    memory.pendingReload = false;
    reloadCurrent();
  }
  request(endpoints::monitorDone, "POST", Json::object(), [self = weak_from_this()](Reply) {
    auto s = self.lock();
    if (s && s->shop.statusChanged) s->shop.statusChanged();
  });
}

void ShopMonitor::pageFailed(const WebError& error) {
  MonitorRun& run = engine.run;
  if (!run.busy || !run.current || !shop.scheduler) return;
  if (run.pageTimer) shop.scheduler->cancel(*run.pageTimer);
  run.pageTimer.reset();
  const double gap = monitor::pageSeconds(*run.current, "gap", monitor::defaultGap);
  run.current.reset();
  run.caps.clear();
  run.capBytes = 0;
  // The probe still shows the page before this one: nothing of it may be read as this page.
  if (run.probe) run.probe->loadHtml("", "");
  logLine("monitor page did not open: " + firstCharacters(error.url, 200) + ": " + error.message);
  shop.scheduler->after(gap, [self = weak_from_this(), gen = run.gen] {
    auto s = self.lock();
    if (s && s->engine.run.busy && s->engine.run.gen == gen) s->next();
  });
}

void ShopMonitor::checkNow() {
  request(endpoints::monitorRun, "POST", Json::object(), [self = weak_from_this()](Reply) {
    if (auto s = self.lock()) s->tick(true);
  });
}

void ShopMonitor::pageLoaded() {}

void ShopMonitor::addCurrentPage() {
  WebView* view = visibleWeb();
  auto* window = backendWin();
  if (!view || !isBuiltin(view) || view->url().empty() || !window || !window->visible()) {
    alert("先打开「抖店后台」窗口，进到想监控的页面，再点这一项。");
    return;
  }
  auto url = Url::parse(view->url());
  Json body = {{"url", url ? url->str() : view->url()}, {"title", view->title()}};
  std::weak_ptr<WebView> weakView = view->shared_from_this();
  request(endpoints::monitorAddPage, "POST", std::move(body),
          [self = weak_from_this(), weakView](Reply reply) {
            auto s = self.lock();
            if (!s) return;
            const bool ok = reply && reply->is_object() && boolean(*reply, "ok") == true;
            if (ok && boolean(*reply, "added") == true) {
              auto v = weakView.lock();
              std::string name = v ? v->title() : "";
              if (name.empty() && v) name = v->url();
              s->alert("已加入店铺监控：" + name + "\n下一轮检查就会看这个页面。");
            } else if (ok) {
              s->alert("这个页面已经在监控里了。");
            } else {
              auto error = reply && reply->is_object() ? text(*reply, "error") : std::nullopt;
              s->alert(error.value_or("没加进去：先在Orvane的「店铺监控」里打开监控。"));
            }
          });
}

}  // namespace orv
