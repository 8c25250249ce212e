// The router of "orvcap" messages and the capture buffers.
#include "engine/capture.h"

#include <utility>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "util/log.h"
#include "util/text.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"

namespace orv {
namespace {

constexpr std::int64_t pageRecordLimit = 30;
constexpr std::int64_t pageByteLimit = 2'500'000;  // inclusive
constexpr std::int64_t crawlRecordLimit = 60;
constexpr std::int64_t crawlByteLimit = 3'000'000;  // exclusive
constexpr double netNoteEvery = 120;
constexpr double popupEvery = 600;

void replaceOnce(std::string& text, std::string_view marker, const std::vector<std::string>& hosts) {
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), Json(hosts).dump());
}

// Drops the oldest entries (by `when`) until `limit` are left.
template <typename Map, typename When>
void keepNewest(Map& map, std::size_t limit, When when) {
  while (map.size() > limit) {
    auto oldest = map.begin();
    for (auto it = map.begin(); it != map.end(); ++it)
      if (when(it->second) < when(oldest->second)) oldest = it;
    map.erase(oldest);
  }
}

// True, and the time stored, when strictly more than `every` seconds passed since the last time.
bool due(std::map<std::string, double>& times, const std::string& key, double now, double every) {
  auto it = times.find(key);
  if (it != times.end() && !(now - it->second > every)) return false;
  times[key] = now;
  keepNewest(times, noteKeyLimit, [](double t) { return t; });
  return true;
}

// Whether the sending view may cause one more line or post in this minute.
bool withinBudget(const CaptureRoute& route, const std::string& view) {
  if (!route.perView) return false;
  auto it = route.perView->find(view);
  return it == route.perView->end() || route.now - it->second.start >= 60 ||
         it->second.count < reportLinesPerMinute;
}

void spendBudget(const CaptureRoute& route, const std::string& view) {
  ReportWindow& w = (*route.perView)[view];
  if (w.count == 0 || route.now - w.start >= 60) w = {route.now, 0};
  ++w.count;
  keepNewest(*route.perView, noteKeyLimit, [](const ReportWindow& r) { return r.start; });
}

std::string field(const Json& obj, std::string_view key) { return text(obj, key).value_or(""); }

// The text under `key` where it is one, read in place: a capture's body may be large.
const std::string* textAt(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

void routeRecord(const Json& body, const CaptureRoute& route);

}  // namespace

const std::vector<std::string>& captureHosts() {
  using namespace catalog::host;
  static const std::vector<std::string> hosts{
      std::string(doudianMerchantDomain), std::string(doudianDomain), std::string(oceanEngine),
      std::string(taobao),                std::string(tmall),         std::string(pddMerchant),
      std::string(pddShopper),            std::string(jd),            std::string(xhs),
      std::string(ksShop),                std::string(kuaishou),      std::string(channelsShop)};
  return hosts;
}

const std::vector<std::string>& doudianFamilyHosts() {
  using namespace catalog::host;
  static const std::vector<std::string> hosts{std::string(doudianMerchantDomain), std::string(doudianDomain),
                                              std::string(oceanEngine)};
  return hosts;
}

const std::vector<std::string>& popupHosts() {
  static const std::vector<std::string> hosts = [] {
    auto list = captureHosts();
    list.emplace_back(catalog::host::alimama);
    return list;
  }();
  return hosts;
}

std::string captureHookScript(std::string_view source) {
  std::string script(source);
  replaceOnce(script, "[] /*orv:capture-hosts*/", captureHosts());
  replaceOnce(script, "[] /*orv:family-hosts*/", doudianFamilyHosts());
  replaceOnce(script, "[] /*orv:popup-hosts*/", popupHosts());
  return script;
}

bool appendCapture(std::vector<CaptureRecord>& records, std::int64_t& bytes, CaptureRecord record,
                   CaptureBuffer kind) {
  const auto len = static_cast<std::int64_t>(record.body.size());
  const auto count = static_cast<std::int64_t>(records.size());
  const bool fits = kind == CaptureBuffer::page
                        ? count < pageRecordLimit && bytes + len <= pageByteLimit
                        : count < crawlRecordLimit && bytes + len < crawlByteLimit;
  if (!fits) return false;
  records.push_back(std::move(record));
  bytes += len;
  return true;
}

bool keepCapture(EngineState& engine, CaptureRecord record, CrawlLane* job, bool fromProbe) {
  // A crawl's tab never hands its captures to the probe, running or not.
  if (job) return job->running && appendCapture(job->caps, job->bytes, std::move(record), CaptureBuffer::crawl);
  if (fromProbe && engine.run.current)
    return appendCapture(engine.run.caps, engine.run.capBytes, std::move(record), CaptureBuffer::page);
  return false;
}

std::string captureSwitchScript(std::string_view source, bool on) {
  return scriptCall(source, Json::array({on}));
}

void routeCaptureMessage(const std::string& handlerName, const Json& body, const CaptureRoute& route) {
  if (handlerName != "orvcap") return;
  if (!body.is_array()) return routeRecord(body, route);
  if (body.size() > captureBatchLimit) return;
  for (const Json& record : body) routeRecord(record, route);
}

namespace {

void routeRecord(const Json& body, const CaptureRoute& route) {
  if (!body.is_object()) return;  // lists within lists too
  const std::string* url = textAt(body, "url");
  const std::string* payload = textAt(body, "body");
  if (!url || !payload) return;
  // Any page or frame of the view can post here: what it may cause is bounded per view.
  const std::string view = !route.tabKey.empty() ? route.tabKey : route.fromProbe ? "检查窗口" : "?";
  const bool isReport = url->starts_with("orvnet:") || *url == "orv:popup" || *url == "orv:adsmanual";
  if (isReport && (url->size() > reportByteLimit || payload->size() > reportByteLimit)) return;
  if (isReport && !withinBudget(route, view)) return;

  if (url->rfind("orvnet:", 0) == 0) {
    const std::string& key = view;
    if (!route.netLogAt || !due(*route.netLogAt, key, route.now, netNoteEvery)) return;
    spendBudget(route, view);
    if (route.log)
      route.log("抖店掉线诊断：界面 " + key + " 请求 " + url->substr(7) + " 返回 " +
                firstCharacters(*payload, 220));
    return;
  }
  if (*url == "orv:popup") {
    const std::string key = route.tabKey.empty() ? "?" : route.tabKey;
    const Json report = parseObject(*payload).value_or(Json::object());
    const std::string title = field(report, "title");
    if (!route.netLogAt || !due(*route.netLogAt, "pop:" + title, route.now, popupEvery)) return;
    spendBudget(route, view);
    const bool notice = field(report, "kind") == "notice";
    std::string line = std::string(notice ? "平台通知弹窗" : "营销弹窗") + "：界面 " + key + "（" +
                       field(report, "host") + "）出现「" + title + "」，按钮「" + field(report, "btn") +
                       "」——已在Orvane窗口里藏掉，没点任何按钮";
    if (notice) {
      std::string original = field(report, "text");
      for (char& c : original)
        if (c == '\n') c = ' ';
      line += "；原文：" + firstCharacters(original, 200);
    }
    if (route.log) route.log(line);
    return;
  }
  if (*url == "orv:adsmanual") {
    if (!route.tabKey.starts_with(catalog::key::adsPrefix)) return;
    const Json choice = parseObject(*payload).value_or(Json::object());
    spendBudget(route, view);
    if (route.postAdsManual) route.postAdsManual(Json{{"key", route.tabKey}, {"id", field(choice, "id")}});
    return;
  }
  if (url->size() > captureUrlByteLimit || payload->size() > captureBodyByteLimit) return;
  if (route.capture) route.capture(CaptureRecord{*url, *payload});
}

}  // namespace

std::string ShopMonitor::script(const std::string& name) const {
  return shop.pageScript ? shop.pageScript(name) : "";
}

void ShopMonitor::addPageScripts(UserContent& content, bool captureOn, const WebView* view) {
  content.removeAllScripts();
  const std::string hook = captureHookScript(script("capture_hook.js"));
  if (hook.empty()) notBuiltYet("capture hook script (capture_hook.js)");
  else content.addScript({hook, InjectionTime::DocumentStart, false, ""});
  const std::string on = captureSwitchScript(script("capture_switch.js"), true);
  if (captureOn && !on.empty()) content.addScript({on, InjectionTime::DocumentStart, false, ""});
  // Removing every script took the vault's form script with them.
  if (view && shop.vault && shop.vault->key(*view)) shop.vault->addCapture(content);
}

void ShopMonitor::captured(const ScriptMessage& message) {
  auto sender = message.view.lock();
  // The failure page is no page of the site: whatever it posts is nobody's reading.
  if (!sender || sender->failedLoad()) return;
  CaptureRoute route;
  route.now = shop.scheduler ? shop.scheduler->now() : 0;
  route.netLogAt = &engine.notes.netLogAt;
  route.perView = &engine.notes.perView;
  route.tabKey = keyOf(sender.get());
  route.fromProbe = engine.run.probe && engine.run.probe == sender;
  auto self = weak_from_this();
  route.log = [self](const std::string& line) {
    if (auto s = self.lock()) s->log(line);
  };
  route.postAdsManual = [self](const Json& body) {
    if (auto s = self.lock()) s->request(endpoints::adsManual, "POST", body);
  };
  std::shared_ptr<CrawlLane> job;
  for (const auto& [name, lane] : engine.crawls.lanes)
    if (lane->running && lane->tab && laneWeb(*lane) == sender.get()) {
      job = lane;
      break;
    }
  if (!job && jobWeb() == sender.get()) job = engine.crawls.main;
  route.capture = [self, job, fromProbe = route.fromProbe](CaptureRecord record) {
    if (auto s = self.lock()) keepCapture(s->engine, std::move(record), job.get(), fromProbe);
  };
  routeCaptureMessage(message.name, message.body, route);
}

}  // namespace orv
