// The monitoring plan: every tick asks the service whether a run is due, then reads the plan's
// pages one after another in the hidden probe and posts what each page shows.
#include "engine/monitor_runner.h"

#include <cmath>

#include "app/app_delegate.h"
#include "engine/capture.h"
#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "util/log.h"
#include "util/url.h"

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
  notBuiltYet("ShopMonitor::syncShopTabs");
  if (!shop.scheduler) return;
  if (engine.busy && shop.scheduler->now() - engine.busySince > monitor::watchdogSeconds) {
    logLine("monitor run older than 600 s: ended");
    finish();
  }
  if (engine.busy) return;
  auto delegate = app.lock();
  if (!delegate || !delegate->link().connected()) return;
  request(endpoints::monitorPlan, "GET", std::nullopt, [self = weak_from_this()](Reply reply) {
    auto s = self.lock();
    if (!s || !reply || !reply->is_object() || s->engine.busy) return;
    if (boolean(*reply, "due") != true) return;
    // A list holding anything but objects is no plan.
    auto pages = array(*reply, "pages");
    if (!pages || pages->empty()) return;
    for (const auto& p : *pages)
      if (!p.is_object()) return;
    s->engine.extract = text(*reply, "extract").value_or("");
    s->engine.queue.assign(pages->begin(), pages->end());
    s->engine.busy = true;
    s->engine.busySince = s->shop.scheduler->now();
    s->engine.activity = s->holdAwake(monitor::activityReason);
    s->ensureProbe();
    s->next();
  });
}

void ShopMonitor::ensureProbe() {
  if (engine.probe || !shop.engine) return;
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
  const std::string hook = shop.pageScript ? captureHookScript(shop.pageScript("capture_hook.js")) : "";
  if (hook.empty()) notBuiltYet("capture hook script (capture_hook.js)");
  else config.content->addScript({hook, InjectionTime::DocumentStart, false, ""});
  config.content->addScript({monitor::captureSwitch, InjectionTime::DocumentStart, false, ""});
  noITP(*config.store);
  auto view = shop.engine->createView(config, weak_from_this());
  if (!view) return;
  std::shared_ptr<void> window = shop.hostProbe ? shop.hostProbe(*view) : nullptr;
  engine.probeWin = window != nullptr;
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
  engine.probe = std::move(view);
}

void ShopMonitor::next() {
  if (!engine.busy) return;
  if (engine.queue.empty()) {
    finish();
    return;
  }
  Json page = std::move(engine.queue.front());
  engine.queue.erase(engine.queue.begin());
  auto address = monitor::pageAddress(page);
  if (!address || !engine.probe || !shop.scheduler) {
    next();
    return;
  }
  engine.loadedWait = monitor::pageSeconds(page, "wait", monitor::defaultWait);
  engine.current = std::move(page);
  engine.caps.clear();
  engine.capBytes = 0;
  engine.pageStart = shop.scheduler->now();
  engine.lastLen = -1;
  engine.lastCaps = -1;
  engine.stable = 0;
  engine.probe->load(*address);
  if (engine.pageTimer) shop.scheduler->cancel(*engine.pageTimer);
  engine.pageTimer = shop.scheduler->every(monitor::settleEvery, [self = weak_from_this()] {
    if (auto s = self.lock()) s->settle();
  });
}

void ShopMonitor::settle() {
  if (!engine.current || !engine.probe || !shop.scheduler) return;
  const double start = engine.pageStart;
  if (shop.scheduler->now() - start >= monitor::settleLimit) {
    collect();
    return;
  }
  engine.probe->evaluate(monitor::lengthScript, [self = weak_from_this(), start](ScriptResult result) {
    auto s = self.lock();
    // A reading that comes back after its page was read, or for an earlier page, counts for nothing.
    if (!s || !s->engine.current || s->engine.pageStart != start) return;
    auto& e = s->engine;
    const std::int64_t len = monitor::lengthOf(result);
    const auto count = static_cast<std::int64_t>(e.caps.size());
    e.stable = (len == e.lastLen && count == e.lastCaps) ? e.stable + 1 : 0;
    e.lastLen = len;
    e.lastCaps = count;
    if (e.stable >= monitor::stableReadings && len >= monitor::settledLength &&
        s->shop.scheduler->now() - e.pageStart >= e.loadedWait)
      s->collect();
  });
}

void ShopMonitor::collect() {
  if (engine.pageTimer && shop.scheduler) shop.scheduler->cancel(*engine.pageTimer);
  engine.pageTimer.reset();
  if (!engine.current || !engine.probe) return;
  Json page = std::move(*engine.current);
  std::weak_ptr<WebView> probe = engine.probe;
  engine.current.reset();
  const std::string script = engine.extract.empty() ? std::string("''") : engine.extract;
  engine.probe->evaluate(script, [self = weak_from_this(), page, probe](ScriptResult result) {
    auto s = self.lock();
    if (!s) return;
    auto view = probe.lock();
    Json body = monitor::ingestBody(page, s->engine.caps, result, view ? view->url() : "");
    s->engine.caps.clear();
    s->engine.capBytes = 0;
    const double gap = monitor::pageSeconds(page, "gap", monitor::defaultGap);
    s->request(endpoints::monitorIngest, "POST", std::move(body), [self, gap](Reply reply) {
      auto s = self.lock();
      if (!s) return;
      if (reply && reply->is_object() && boolean(*reply, "stop") == true) s->engine.queue.clear();
      if (!s->shop.scheduler) return;
      s->shop.scheduler->after(gap, [self] {
        if (auto s = self.lock()) s->next();
      });
    });
  });
}

void ShopMonitor::finish() {
  if (engine.pageTimer && shop.scheduler) shop.scheduler->cancel(*engine.pageTimer);
  engine.pageTimer.reset();
  engine.current.reset();
  engine.queue.clear();
  engine.busy = false;
  // The last page leaves memory; the probe itself stays for the next run.
  if (engine.probe) engine.probe->loadHtml("", "");
  releaseAwake(engine.activity);
  if (memory.pendingReload) {
    memory.pendingReload = false;
    reloadCurrent();
  }
  request(endpoints::monitorDone, "POST", Json::object(), [self = weak_from_this()](Reply) {
    auto s = self.lock();
    if (!s) return;
    if (auto delegate = s->app.lock()) delegate->refreshStatus();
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
