#include "guards/cookie_watch.h"

#include <cmath>
#include <functional>
#include <utility>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "util/bj_time.h"
#include "util/text.h"
#include "util/url.h"

namespace orv {
namespace {

constexpr double checkEvery = 15;
constexpr double burstWindow = 0.5;
constexpr double settleAfter = 20;
constexpr std::size_t tabDescription = 70;
constexpr std::size_t savedPath = 40;

bool ofMerchantDomain(const std::string& domain) {
  const std::string_view d = catalog::host::doudianMerchantDomain;
  return domain == d || domain.ends_with("." + std::string(d));
}

// Host (or "空") and path of a tab's address, for the change report.
std::string shown(const WebView& view) {
  auto url = Url::parse(view.url());
  const std::string host = url && !url->host().empty() ? url->host() : "空";
  return host + (url ? url->path() : "");
}

}  // namespace

DyCookieWatch::DyCookieWatch(std::weak_ptr<ShopMonitor> monitor) : m(std::move(monitor)) {}

DyCookieWatch::~DyCookieWatch() {
  if (store && observer) store->removeObserver(*observer);
  if (scheduler)
    for (const auto& id : {timer, coalesce, settle})
      if (id) scheduler->cancel(*id);
}

std::shared_ptr<DyCookieWatch> DyCookieWatch::make(const std::shared_ptr<ShopMonitor>& monitor) {
  std::shared_ptr<DyCookieWatch> watch(new DyCookieWatch(monitor));
  if (!monitor || !monitor->shop.scheduler || !monitor->shop.engine) return watch;
  watch->scheduler = monitor->shop.scheduler;
  watch->store = monitor->shop.engine->defaultStore();
  if (!watch->store) return watch;
  std::weak_ptr<DyCookieWatch> weak = watch;
  watch->observer = watch->store->observeCookies([weak] {
    if (auto w = weak.lock()) w->cookiesDidChange();
  });
  watch->check("启动");
  watch->timer = watch->scheduler->every(checkEvery, [weak] {
    if (auto w = weak.lock()) w->check("定时检查");
  });
  return watch;
}

double DyCookieWatch::unixNow() const {
  if (auto monitor = m.lock(); monitor && monitor->shop.unixTime) return monitor->shop.unixTime();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

DyCookieWatch::Snapshot DyCookieWatch::snapshot(const std::vector<Cookie>& cookies, double unixNow) {
  Snapshot out;
  for (const Cookie& c : cookies) {
    bool watched = false;
    for (auto name : names) watched = watched || c.name == name;
    if (!watched || !ofMerchantDomain(c.domain)) continue;
    if (c.expires && *c.expires < unixNow) continue;
    out[c.name] = std::hash<std::string>{}(c.value);
  }
  return out;
}

void DyCookieWatch::cookiesDidChange() {
  if (pending || !scheduler) return;
  pending = true;
  coalesce = scheduler->after(burstWindow, [weak = weak_from_this()] {
    auto w = weak.lock();
    if (!w) return;
    w->pending = false;
    w->coalesce.reset();
    w->check("系统通知");
  });
}

void DyCookieWatch::check(const std::string& reason) {
  if (!store) return;
  store->allCookies([weak = weak_from_this(), reason](std::vector<Cookie> cookies) {
    if (auto w = weak.lock()) w->checked(reason, cookies);
  });
}

void DyCookieWatch::checked(const std::string& reason, const std::vector<Cookie>& cookies) {
  auto monitor = m.lock();
  if (!monitor) return;
  Snapshot now = snapshot(cookies, unixNow());
  if (!last) {
    std::string listed;
    for (auto name : names) {
      if (!listed.empty()) listed += "，";
      listed += std::string(name) + " " + (now.contains(std::string(name)) ? "有" : "没有");
    }
    last = std::move(now);
    send("抖店登录凭证监视：开始盯着（" + listed + "）");
    return;
  }
  if (now == *last) return;
  const Snapshot before = std::exchange(*last, now);

  std::string changes;
  for (auto n : names) {
    const std::string name(n);
    const auto was = before.find(name);
    const auto is = std::as_const(now).find(name);
    std::string change;
    if (was != before.end() && is == now.end()) change = name + " 被删除（掉线）";
    else if (was != before.end() && is != now.end() && was->second != is->second) change = name + " 换了新的";
    else if (was == before.end() && is != now.end()) change = name + " 新出现（登录了）";
    if (change.empty()) continue;
    if (!changes.empty()) changes += "，";
    changes += change;
  }
  if (changes.empty()) return;

  std::string tabs;
  for (const auto& [key, view] : monitor->webState.webs) {
    if (!view) continue;
    if (!tabs.empty()) tabs += " ; ";
    tabs += key + "=" + firstCharacters(shown(*view), tabDescription);
  }
  send("抖店登录凭证（" + reason + "发现）：" + changes + "。那一刻各界面：" + tabs);
  afterChange(bjTime(static_cast<std::int64_t>(std::floor(unixNow()))));
}

void DyCookieWatch::send(const std::string& message) {
  if (auto monitor = m.lock()) monitor->log(message);
}

void DyCookieWatch::afterChange(const std::string& at) {
  if (!scheduler) return;
  if (settle) scheduler->cancel(*settle);
  settle = scheduler->after(settleAfter, [weak = weak_from_this(), at] {
    auto w = weak.lock();
    if (!w) return;
    w->settle.reset();
    w->followUp(at);
  });
}

void DyCookieWatch::followUp(const std::string& at) {
  auto monitor = m.lock();
  if (!monitor) return;
  auto it = monitor->webState.webs.find(std::string(catalog::key::doudian));
  if (it == monitor->webState.webs.end() || !it->second) return;
  const WebView& view = *it->second;
  auto url = Url::parse(view.url());
  const std::string host = url ? url->host() : "";
  const std::string path = url ? asciiLower(url->path()) : "";

  if (ShopMonitor::isLoginURL(view.url())) {
    monitor->request(endpoints::dyDrop, "POST", Json{{"at", at}});
    return;
  }
  if (!host.ends_with(catalog::host::doudianBackOffice) || view.isLoading() || !store) return;
  store->allCookies([weak = weak_from_this(), host, path](std::vector<Cookie> cookies) {
    if (auto w = weak.lock()) w->sessionStillLive(cookies, host, path);
  });
}

void DyCookieWatch::sessionStillLive(const std::vector<Cookie>& cookies, const std::string& host,
                                     const std::string& path) {
  auto monitor = m.lock();
  if (!monitor) return;
  const double now = unixNow();
  bool live = false;
  for (const Cookie& c : cookies)
    live = live || (c.name == "sessionid" && c.domain.ends_with(catalog::host::doudianMerchantDomain) &&
                    (!c.expires || *c.expires > now));
  if (!live) return;
  // Saved now, so that the next start puts back this session and not an older one.
  monitor->saveDyNow();
  send("抖店登录凭证：换了新的、抖店后台仍登录着（" + host + firstCharacters(path, savedPath) +
       "），已马上存下（窗口重启时装回的就是这份新的）");
}

}  // namespace orv
