#include "guards/login_scanner.h"

#include <cstdint>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "util/bj_time.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"
#include "vault/pw_vault.h"

namespace orv {
namespace {

// Built-in home, else the user-added record's address; only https homes are loaded.
std::string homeOf(const ShopMonitor& m, const std::string& key) {
  std::string home = catalog::homeUrl(key);
  if (home.empty())
    if (const ExtraTab* x = m.extra(key)) home = x->url;
  return home;
}

bool usable(const std::string& home) {
  auto url = Url::parse(home);
  return url && url->scheme() == "https";
}

double timeIn(const std::map<std::string, double>& times, const std::string& key) {
  auto it = times.find(key);
  return it == times.end() ? distantPast : it->second;
}

std::string nameOf(const ShopMonitor& m, const std::string& key) {
  if (const ExtraTab* x = m.extra(key)) return x->name;
  if (const catalog::Site* s = catalog::site(key)) return std::string(s->name);
  return key;
}

std::string beijingNow(const ShopMonitor& m) {
  if (m.shop.vault) return m.shop.vault->bjNow();
  if (m.shop.unixTime) return bjTime(static_cast<std::int64_t>(m.shop.unixTime()));
  return bjNow();
}

}  // namespace

std::vector<std::string> scanOrder(const TabLabels& labels) {
  std::vector<std::string> others, ads;
  for (const auto& [key, _] : labels) {
    if (catalog::isCoreSite(key)) continue;
    (key.starts_with(catalog::key::adsPrefix) ? ads : others).push_back(key);
  }
  others.insert(others.end(), ads.begin(), ads.end());
  return others;
}

ScanStep scanStep(const ScanTab& t, int loads, double now) {
  ScanStep step;
  if (t.reading) return step;
  if (t.pub) {
    step.report = t.hasView && t.hasUrl && !t.loading;
    return step;
  }
  // The tab the user is looking at is never reloaded under them.
  if (t.current && t.windowShown) {
    step.report = t.hasView && !t.loading;
    return step;
  }
  // Being opened elsewhere.
  if (t.needed && (!t.hasView || !t.hasUrl)) return step;
  if (t.onceDaily) {
    step.report = t.hasView && t.hasUrl && !t.loading && !t.current;
    step.dailyOpen = !t.held && loads < scan::loadsPerPass && t.dailyDue && t.homeUsable;
    step.restoreFirst = step.dailyOpen && t.hasView && t.hasUrl && t.loginPath;
    return step;
  }
  if (t.held || !t.homeUsable) return step;
  if (!t.hasView && (now - t.loadedAt < scan::staleAfter || loads >= scan::loadsPerPass)) return step;
  step.wake = true;
  // A web view made just now shows no page: login-like, and not loading.
  const bool hasUrl = t.hasView && t.hasUrl;
  const bool loginLike = t.hasView ? t.loginLike : true;
  const bool loading = t.hasView && t.loading;
  step.reload = (loginLike || now - t.loadedAt > scan::staleAfter) && now - t.lastLoad > scan::reloadGap &&
                loads < scan::loadsPerPass;
  if (step.reload) step.restoreFirst = hasUrl && loginLike;
  else step.report = !loading;
  return step;
}

ScanTab LoginScanner::look(const ShopMonitor& m, const std::string& key) const {
  ScanTab t;
  auto it = m.webState.webs.find(key);
  const WebView* view = it == m.webState.webs.end() ? nullptr : it->second.get();
  if (view) {
    t.hasView = true;
    t.reading = (m.crawling() && m.jobWeb() == view) || m.isLaneWeb(view);
    const std::string url = view->url();
    t.hasUrl = !url.empty();
    t.loading = view->isLoading();
    t.loginLike = !t.hasUrl || ShopMonitor::isLoginURL(url);
    if (auto parsed = Url::parse(url)) t.loginPath = asciiLower(parsed->path()).find("login") != std::string::npos;
  }
  t.pub = key.starts_with(catalog::key::pubPrefix);
  t.current = key == m.webState.currentKey;
  t.windowShown = m.ui.backendWindow && m.ui.backendWindow->visible();
  t.needed = m.shopSync.needTabs.count(key) > 0;
  t.held = m.accounts.adsHold.count(key) > 0;
  t.onceDaily = m.isQcTab(key);
  t.dailyDue = t.onceDaily && m.dailyDue(key);
  t.homeUsable = usable(homeOf(m, key));
  t.loadedAt = timeIn(m.memory.loadedAt, key);
  t.lastLoad = timeIn(lastLoad, key);
  return t;
}

void LoginScanner::carryOut(ShopMonitor& m, const std::string& key, const ScanStep& step, double now) {
  if (step.report && !step.wake)
    if (auto it = m.webState.webs.find(key); it != m.webState.webs.end() && it->second)
      m.reportSiteLogin(*it->second);
  const std::string home = homeOf(m, key);
  if (step.dailyOpen) {
    m.dailyMark(key);
    auto view = m.web(key);
    m.log("每天一次：打开投流 / 罗盘界面 " + nameOf(m, key) + "（每天 12 点这一次，平时不自动打开）");
    m.request(endpoints::dailyOpen, "POST", Json{{"key", key}, {"at", beijingNow(m)}});
    if (step.restoreFirst && m.forceRestoreIfLogin(key)) return;
    m.loadAfterRestore(key, view, home);
    return;
  }
  if (!step.wake) return;
  auto view = m.web(key);
  if (!view) return;
  if (step.reload) {
    lastLoad[key] = now;
    m.adsTouch(key, "自动重开投流界面");
    if (step.restoreFirst && m.forceRestoreIfLogin(key)) return;
    m.loadAfterRestore(key, view, home);
  } else if (step.report) {
    m.reportSiteLogin(*view);
  }
}

void LoginScanner::run() {
  auto m = monitor.lock();
  if (!m || !m->shop.scheduler || !m->shopSync.tabsKnown) return;
  int loads = 0;
  for (const std::string& key : scanOrder(m->tabs.tabLabels)) {
    const double now = m->shop.scheduler->now();
    const ScanStep step = scanStep(look(*m, key), loads, now);
    if (step.loads()) ++loads;
    carryOut(*m, key, step, now);
  }
}

}  // namespace orv
