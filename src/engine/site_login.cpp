// Site login state: the service's logins list and the shell's own page checks keep siteStates
// in step; logged-out platform tabs that were once logged in get their last good login back.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"

namespace orv {
namespace {

constexpr double tickAfterLogin = 3.0;
constexpr std::array<double, 2> recheckAfter{3.0, 8.0};  // after the first and the second check
constexpr int checksPerTrigger = 3;
constexpr double saveAfterLogin = 2.0;
constexpr std::int64_t settledText = 300;  // more text than this without login signs: logged in
constexpr std::size_t reportedText = 4000;
constexpr std::size_t headerEntries = 80;
constexpr std::size_t headerText = 40;
constexpr int platRestoreLimit = 3;
constexpr double platRestoreGap = 1800;
constexpr std::int64_t minutesFrom = 120;  // uptimes below this are written in seconds
constexpr int lastDailyHour = 22;
// Run apart from the page's own scripts, so a page cannot bend the check's helpers.
constexpr const char* loginCheckWorld = "orvlogin";

// The Doudian family is judged by the service, never by a page check.
constexpr std::array<std::string_view, 5> serviceJudged{"fxg", "im", "qianchuan", "compass", "buyin"};

struct HostPath {
  std::string host;  // lower case, "" when none
  std::string path;
};

HostPath hostPath(const std::string& address) {
  auto url = Url::parse(address);
  if (!url) return {};
  return {url->host(), url->path()};
}

bool loginPlace(const std::string& host, const std::string& lowerPath) {
  return lowerPath.find("login") != std::string::npos || host.starts_with("passport") ||
         host.starts_with("login");
}

// The service's list only when every member is an integer; a list of anything else counts as
// absent.
std::optional<std::vector<std::int64_t>> integerList(const Json& obj, std::string_view key) {
  auto list = array(obj, key);
  if (!list) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(list->size());
  for (const Json& member : *list) {
    auto value = integer(Json{{"v", member}}, "v");
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

// The check script's header entries as [left, top, text] triples, whatever the page made of them.
Json headerTriples(const Json& check) {
  Json out = Json::array();
  auto list = array(check, "hdr");
  if (!list) return out;
  for (const Json& entry : *list) {
    if (out.size() >= headerEntries) break;
    if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number() || !entry[1].is_number() ||
        !entry[2].is_string())
      continue;
    const double left = entry[0].get<double>(), top = entry[1].get<double>();
    if (!std::isfinite(left) || !std::isfinite(top)) continue;
    out.push_back(Json::array({std::llround(left), std::llround(top),
                               firstCharacters(entry[2].get<std::string>(), headerText)}));
  }
  return out;
}

}  // namespace

bool ShopMonitor::isLoginURL(const std::optional<std::string>& url) {
  if (!url) return false;
  const HostPath hp = hostPath(*url);
  return loginPlace(hp.host, asciiLower(hp.path));
}

bool ShopMonitor::fxgLoggedIn() const {
  auto it = webState.webs.find(std::string(catalog::key::doudian));
  if (it == webState.webs.end() || !it->second) return false;
  const std::string address = it->second->url();
  if (address.empty()) return false;
  const HostPath hp = hostPath(address);
  return hp.host.ends_with(catalog::host::doudianMerchantDomain) && !hp.host.starts_with("passport") &&
         !hp.host.starts_with("doudian-sso") && asciiLower(hp.path).find("login") == std::string::npos;
}

bool ShopMonitor::fxgOK() const {
  auto it = ui.siteStates.find(std::string(catalog::key::doudian));
  return (it != ui.siteStates.end() && it->second == "ok") || fxgLoggedIn();
}

void ShopMonitor::guardLogin() {
  request(endpoints::logins, "GET", std::nullopt, [self = weak_from_this()](Reply reply) {
    auto s = self.lock();
    if (!s || !reply || !reply->is_object()) return;
    auto sites = array(*reply, "sites");
    if (!sites) return;
    for (const Json& site : *sites)
      if (!site.is_object()) return;

    const std::string fxg(catalog::key::doudian);
    auto& states = s->ui.siteStates;
    std::optional<std::string> was;
    if (auto it = states.find(fxg); it != states.end()) was = it->second;
    for (const Json& site : *sites) {
      auto key = text(site, "key"), state = text(site, "state");
      if (key && state) states[*key] = *state;
    }
    if (auto shopName = text(*reply, "shop")) s->accounts.shopName = *shopName;
    if (auto qc = text(*reply, "qc")) s->webState.qcAccount = *qc;
    if (auto hours = integerList(*reply, "daily_hours")) {
      std::vector<int> kept;
      for (std::int64_t h : *hours)
        if (h >= 0 && h <= lastDailyHour) kept.push_back(static_cast<int>(h));
      s->daily.dailyHours = std::move(kept);
    }

    s->showStates();
    s->reportFocus();
    if (states[fxg] == "need" && was != "need") s->logDrop(was);
    s->guardQianchuan();
    s->guardPlatforms();
    if (states[fxg] == "ok") s->logins.restoreTries = 0;
  });
}

void ShopMonitor::checkBackendLogin(WebView* view) {
  WebView* w = view ? view : backendWeb();
  if (!w) return;
  auto url = Url::parse(w->url());
  if (!url || url->host().empty()) return;
  const std::string host = url->host(), path = url->path();
  if (!host.starts_with("fxg.") || !host.ends_with(catalog::host::doudianMerchantDomain)) return;
  if (!path.starts_with("/ffa/") || path.find("login") != std::string::npos) return;
  request(endpoints::monitorLogin, "POST", Json{{"state", "ok"}}, [self = weak_from_this()](Reply) {
    auto s = self.lock();
    if (!s || !s->shop.scheduler) return;
    // A fresh login starts a monitoring run without waiting for the timer.
    s->shop.scheduler->after(tickAfterLogin, [self] {
      if (auto s = self.lock()) s->tick(false);
    });
  });
}

void ShopMonitor::reportSiteLogin(WebView& view, int tries) {
  const std::string key = keyOf(&view);
  if (key.empty()) return;
  for (auto judged : serviceJudged)
    if (key == judged) return;
  const std::string url = view.url();
  if (url.empty()) return;
  const std::string check = scriptCall(script("login_check.js"), Json::array());
  if (check.empty()) {
    notBuiltYet("login check script (login_check.js)");
    return;
  }
  std::weak_ptr<WebView> weakView = view.weak_from_this();
  view.evaluate(check, loginCheckWorld, [self = weak_from_this(), weakView, key, url, tries](ScriptResult result) {
    auto s = self.lock();
    auto w = weakView.lock();
    if (!s || !w || !result.ok || !result.value.is_string()) return;
    auto obj = parseObject(result.value.get<std::string>());
    if (!obj) return;

    const HostPath hp = hostPath(w->url());
    const bool need = loginPlace(hp.host, asciiLower(hp.path)) || boolean(*obj, "login") == true;
    const std::int64_t len = integer(*obj, "len").value_or(0);
    const std::string state = need ? "need" : len > settledText ? "ok" : "unknown";

    if (state == "unknown") {
      // The page may still be drawing: look again a little later, a bounded number of times.
      if (tries + 1 < checksPerTrigger && s->shop.scheduler)
        s->shop.scheduler->after(recheckAfter[static_cast<std::size_t>(tries)], [self, weakView, tries] {
          auto s = self.lock();
          auto w = weakView.lock();
          if (s && w) s->reportSiteLogin(*w, tries + 1);
        });
      return;
    }
    s->ui.siteStates[key] = state;
    s->showStates();

    const bool ok = state == "ok";
    const bool reading = (s->crawling() && s->jobWeb() == w.get()) || s->isLaneWeb(w.get());
    // A restore of the saved login has started: its reload brings a fresh check.
    if (!ok && !reading && s->forceRestoreIfLogin(key)) return;

    Json report{{"key", key},
                {"state", state},
                {"url", url},
                {"text", ok ? firstCharacters(text(*obj, "head").value_or(""), reportedText) : ""},
                {"hdr", ok ? headerTriples(*obj) : Json::array()}};
    s->request(endpoints::siteLogin, "POST", std::move(report));
    if (!ok) return;
    if (s->shop.scheduler)
      s->shop.scheduler->after(saveAfterLogin, [self] {
        if (auto s = self.lock()) s->saveCookies();
      });
    s->vaultCheck(*w);
  });
}

void ShopMonitor::vaultCheck(WebView& view) {
  if (shop.vault) shop.vault->check(view);
}

void ShopMonitor::guardQianchuan() {}

void ShopMonitor::guardPlatforms() {
  if (!shop.scheduler || !shop.engine) return;
  auto& seen = engine.siteLogins;
  for (const auto& [plat, file] : logins.platAccounts) {
    const catalog::Platform* p = catalog::platform(plat);
    if (!p) continue;
    const std::string tab(p->tab);
    auto st = ui.siteStates.find(tab);
    const std::string state = st == ui.siteStates.end() ? "unknown" : st->second;
    std::optional<std::string> prev;
    if (auto it = seen.platSeen.find(tab); it != seen.platSeen.end()) prev = it->second;
    seen.platSeen[tab] = state;

    if (state == "ok") {
      seen.platOkSeen.insert(tab);
      logins.platRestoreTries[tab] = 0;
      continue;
    }
    if (state != "need") continue;
    if (prev == "ok") logDrop(prev, tab);
    // Never logged in since start: there is no good login of this run to go back to.
    if (!seen.platOkSeen.contains(tab)) continue;
    // The user is looking at it, perhaps logging in right now.
    if (tab == webState.currentKey) continue;

    auto wit = webState.webs.find(tab);
    std::shared_ptr<WebView> w = wit == webState.webs.end() ? nullptr : wit->second;
    if (!w) continue;
    if (isLoginURL(w->url())) {
      const int n = logins.platRestoreTries[tab];
      const double now = shop.scheduler->now();
      auto at = logins.platRestoreAt.find(tab);
      const double last = at == logins.platRestoreAt.end() ? distantPast : at->second;
      if (n >= platRestoreLimit || !(now - last > platRestoreGap)) continue;
      logins.platRestoreAt[tab] = now;
      logins.platRestoreTries[tab] = n + 1;
      const catalog::Site* site = catalog::site(tab);
      const std::string name = site ? std::string(site->name) : tab;
      const std::string message = "登录保护：" + name + "掉线，已用最近一次登录着时的凭证恢复（第" +
                                  std::to_string(n + 1) + "次）";
      restoreCookies(shop.engine->defaultStore(), file, false,
                     [self = weak_from_this(), tab, message] {
                       auto s = self.lock();
                       if (!s) return;
                       if (auto it = s->webState.webs.find(tab); it != s->webState.webs.end() && it->second)
                         it->second->reload();
                       s->log(message, LogEncoding::query);
                     });
    } else if (!w->isLoading()) {
      // The page may have changed without a new load.
      reportSiteLogin(*w, 0);
    }
  }
}

void ShopMonitor::logDrop(const std::optional<std::string>& was, const std::string& key) {
  const bool fxg = key == catalog::key::doudian;
  auto it = webState.webs.find(key);
  const WebView* w = it == webState.webs.end() ? nullptr : it->second.get();
  const catalog::Site* site = catalog::site(key);
  const std::string name = fxg ? "抖店" : site ? std::string(site->name) : key;
  const std::string noTab = fxg ? "没有抖店后台界面" : "没有" + name + "界面";

  std::string page = noTab;
  if (w && !w->url().empty()) {
    const HostPath hp = hostPath(w->url());
    page = hp.host + hp.path;
  }
  const std::string title = w ? firstCharacters(w->title(), 40) : "";
  const double since = shop.scheduler ? shop.scheduler->now() - logins.bornAt : 0;
  const auto up = static_cast<std::int64_t>(std::max(0.0, std::floor(since)));
  const std::string upText = up < minutesFrom ? std::to_string(up) + " 秒" : std::to_string(up / 60) + " 分钟";
  log("登录诊断：" + name + "掉线时页面 " + firstCharacters(page, 80) + "，标题「" + title +
          "」，窗口程序已启动 " + upText + "，之前状态 " + was.value_or("未知"),
      LogEncoding::query);
}

}  // namespace orv
