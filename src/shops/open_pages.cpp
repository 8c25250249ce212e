// Everything that puts a page into a shop tab.
#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "util/log.h"
#include "util/url.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"

namespace orv {
namespace {

// Never loaded a page. A tab showing the failure page is not blank: it keeps the address that
// did not open, for "重试" and the reload button.
bool blank(const WebView& w) { return w.url().empty() && !w.failedLoad(); }

// A shop tab the service has just made shows up in its tab list a moment later.
constexpr double newShopTabRetry = 2.5;
// An own-store tab opened blank waits this long before its page loads.
constexpr double ownStoreLoadDelay = 0.8;
// The vault fills the Doudian login form once the login page has had time to show.
constexpr double fillDelay = 1.5;
constexpr double fillRetry = 1.0;
constexpr int fillTriesMax = 30;

}  // namespace

void ShopMonitor::bringForward() {
  if (ui.backendWindow) ui.backendWindow->present();
}

void ShopMonitor::openTab(const std::string& key) {
  if (key == catalog::key::qianchuan || key == catalog::key::compass) request(std::string(endpoints::focus) + key);
  if (catalog::isBuiltin(key)) {
    auto pinned = pinnedTabs();
    if (pinned.insert(key).second) setPinnedTabs(pinned);
    auto hidden = hiddenTabs();
    if (hidden.erase(key)) setHiddenTabs(hidden);
  }
  auto w = web(key);
  if (!w) return;
  bool loaded = false;
  if (blank(*w)) {
    std::string url;
    if (auto p = memory.parked.find(key); p != memory.parked.end()) {
      url = p->second;
      memory.parked.erase(p);
    } else if (key == catalog::key::qianchuan) {
      url = qcHome();
    } else {
      const std::string source = catalog::isBuiltin(key) ? catalog::homeUrl(key) : extra(key) ? extra(key)->url : "";
      if (auto parsed = Url::parse(source)) url = parsed->str();
    }
    if (auto page = tabPage(url)) {
      // A fresh own store may still be getting its login back.
      loadAfterRestore(key, w, page->str());
      loaded = true;
    }
  }
  if (!loaded && !blank(*w)) reloadIfStale(key);
  select(key);
  refreshStates();
}

void ShopMonitor::showTab(const std::string& key, std::optional<std::string> url, bool retried) {
  ensureBackendWindow();
  if (key.starts_with(catalog::key::pubPrefix)) {
    if (shop.showPublishAccount) shop.showPublishAccount(key);
    return;
  }
  if (key.starts_with(catalog::key::shopPrefix) && !extra(key) && !retried) {
    // The service has just made this shop tab: fetch the tab list and look again.
    syncShopTabs(true);
    if (shop.scheduler)
      shop.scheduler->after(newShopTabRetry, [self = weak_from_this(), key, url] {
        if (auto s = self.lock()) s->showTab(key, url, true);
      });
    return;
  }
  const std::string target = catalog::isBuiltin(key) || extra(key) ? key : std::string(catalog::key::doudian);
  std::optional<Url> page = url ? tabPage(*url) : std::nullopt;
  if (page && page->scheme() == "https") {
    auto w = web(target);
    if (!w) return;
    const ExtraTab* x = extra(target);
    const double delay = x && x->own && blank(*w) ? ownStoreLoadDelay : 0.0;
    auto load = [view = std::weak_ptr<WebView>(w), address = page->str()] {
      if (auto v = view.lock()) v->load(address);
    };
    if (shop.scheduler) shop.scheduler->after(delay, load);
    select(target);
    refreshStates();
    bringForward();
    return;
  }
  openTab(target);
  bringForward();
}

void ShopMonitor::showBackend(std::optional<std::string> url, std::optional<std::int64_t> shopId) {
  if (shopId) {
    request(std::string(endpoints::shopLogin) + std::to_string(*shopId), "GET", std::nullopt,
            [self = weak_from_this()](std::optional<Json> reply) {
              auto s = self.lock();
              if (!s || !reply || !reply->is_object()) return;
              const std::string account = text(*reply, "account").value_or("");
              const std::string password = text(*reply, "password").value_or("");
              if (account.empty() && password.empty()) return;
              s->loginFill = LoginFill{std::make_pair(account, password), 0, false};
              if (s->shop.scheduler)
                s->shop.scheduler->after(fillDelay, [self] {
                  if (auto s = self.lock()) s->tryFill();
                });
            });
  }
  std::optional<Url> target = tabPage(url.value_or(""));
  if (!target) target = Url::parse(catalog::home());
  const std::string key = siteKey(target->str());
  ensureBackendWindow();
  auto w = web(key);
  if (!w) return;
  if (blank(*w) || (url && w->url() != target->str())) w->load(target->str());
  select(key);
  bringForward();
  refreshStates();
}

void ShopMonitor::tryFill() {
  WebView* view = backendWeb();
  if (!loginFill.fill || !view) return;
  auto url = Url::parse(view->url());
  // Inside the Doudian back office there is nothing left to fill.
  if (++loginFill.fillTries > fillTriesMax || (url && url->path().starts_with("/ffa/"))) {
    loginFill.fill.reset();
    return;
  }
  const auto& [account, password] = *loginFill.fill;
  const std::string call =
      scriptCall(script(std::string(PwVault::fillScript)), Json::array({account, password, !loginFill.tabClicked}));
  if (call.empty()) {
    notBuiltYet("vault fill script (vault_fill.js)");
    loginFill.fill.reset();
    return;
  }
  view->evaluate(call, std::string(PwVault::world), [self = weak_from_this()](ScriptResult result) {
    auto s = self.lock();
    if (!s) return;
    const std::string answer = result.ok && result.value.is_string() ? result.value.get<std::string>() : "";
    if (answer == "filled") {
      s->loginFill.fill.reset();
      return;
    }
    if (answer == "tab") s->loginFill.tabClicked = true;
    if (s->shop.scheduler)
      s->shop.scheduler->after(fillRetry, [self] {
        if (auto s = self.lock()) s->tryFill();
      });
  });
}

void ShopMonitor::openBackend() { showBackend(std::nullopt, std::nullopt); }

void ShopMonitor::openView(const std::string& url) {
  auto page = tabPage(url);
  if (!page || page->host().empty()) return;
  auto endsWith = [](const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (!endsWith(page->host(), catalog::host::doudianMerchantDomain) && !endsWith(page->host(), catalog::host::orderView))
    return;
  ensureBackendWindow();
  if (!extra("xview")) {
    tabs.extras.push_back({"xview", "查看订单", page->str(), false, shop.newUuid ? shop.newUuid() : ""});
    saveExtras();
    rebuildTabs();
  }
  if (auto w = web("xview")) w->load(page->str());
  select("xview");
  bringForward();
}

void ShopMonitor::reloadCurrent() {
  const std::string key = webState.currentKey;
  auto w = web(key);
  if (!w) return;
  if ((crawling() || engine.run.busy) && backendWeb() == w.get()) {
    memory.pendingReload = true;
    if (ui.backendWindow) ui.backendWindow->setStateLine("Orvane正在用这个界面读数据，读完会马上自动刷新到最新");
    return;
  }
  if (blank(*w)) {
    openTab(key);
    return;
  }
  w->reloadFromOrigin();
  if (shop.scheduler) memory.loadedAt[key] = shop.scheduler->now();
  if (ui.backendWindow) ui.backendWindow->setStateLine("正在刷新到最新…");
  refreshStates();
}

void ShopMonitor::quietLoad(const std::string& url) {
  auto page = tabPage(url);
  if (!page) return;
  const std::string key = siteKey(page->str());
  ensureBackendWindow();
  auto w = web(key);
  if (!w) return;
  if (w->url() != page->str()) w->load(page->str());
  if (catalog::isBuiltin(key)) webState.workKey = key;
  if (webState.currentKey.empty()) select(key);
  if (ui.backendWindow && !ui.backendWindow->visible() && !ui.backendWindow->miniaturized())
    ui.backendWindow->orderBackAndMiniaturize();
}

}  // namespace orv
