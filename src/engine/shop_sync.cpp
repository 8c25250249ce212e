// Following the service: its shop and ads tabs, their labels, which saved login belongs to
// which platform, and its two commands (forget passwords, reset a tab), pulled with one
// request at most once a minute.
#include "engine/shop_sync.h"

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "shops/login_files.h"
#include "util/log.h"
#include "vault/pw_vault.h"

namespace orv {
namespace shopsync {

bool isServiceKey(std::string_view key) {
  return key.starts_with(catalog::key::shopPrefix) || key.starts_with(catalog::key::adsPrefix);
}

std::optional<std::map<std::string, std::string>> textMap(const Json& reply, std::string_view key) {
  const Json* member = findObject(reply, key);
  if (!member) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : member->items())
    if (v.is_string()) out[k] = v.get<std::string>();
  return out;
}

const Json* tabList(const Json& reply) {
  const Json* list = findArray(reply, "tabs");
  if (!list) return nullptr;
  for (const Json& element : *list)
    if (!element.is_object()) return nullptr;
  return list;
}

std::vector<ServiceTab> serviceTabs(const Json& list) {
  std::vector<ServiceTab> out;
  if (!list.is_array()) return out;
  for (const Json& element : list) {
    auto key = text(element, "key");
    auto name = text(element, "name");
    auto url = text(element, "url");
    auto store = text(element, "store");
    if (!key || !name || !url || !store) continue;
    // Only the service's own kinds of tab: a built-in or user key would take over that tab's
    // store, and the service could never remove it again.
    if (!isServiceKey(*key)) continue;
    out.push_back({*key, *name, *url, *store, text(element, "cookie")});
  }
  return out;
}

std::set<std::string> listedKeys(const Json& list) {
  std::set<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& element : list)
    if (auto key = text(element, "key")) out.insert(*key);
  return out;
}

}  // namespace shopsync

namespace {

constexpr double syncInterval = 60;

}  // namespace

void ShopMonitor::syncShopTabs(bool force) {
  if (!shop.scheduler) return;
  const double now = shop.scheduler->now();
  if (!force && now - shopSync.lastShopSync < syncInterval) return;
  shopSync.lastShopSync = now;
  request(endpoints::shopTabs, "GET", std::nullopt, [self = weak_from_this()](Reply reply) {
    auto s = self.lock();
    if (s && reply) s->applyShopTabs(*reply);
  });
}

void ShopMonitor::applyShopTabs(const Json& reply) {
  // The keys in the order their effects depend on each other; a key of the wrong type is
  // left out and the rest still applies.
  if (const Json* need = findArray(reply, "need_tabs")) {
    std::set<std::string> keys;
    for (const Json& k : *need)
      if (k.is_string()) keys.insert(k.get<std::string>());
    shopSync.needTabs = std::move(keys);
    shopSync.tabsKnown = true;
  }

  if (auto hold = shopsync::textMap(reply, "ads_hold"); hold && *hold != accounts.adsHold) {
    // Only keys that were not held before are news; a changed reason is not.
    std::vector<std::pair<std::string, std::string>> fresh;
    for (const auto& [k, why] : *hold)
      if (!accounts.adsHold.count(k)) fresh.emplace_back(k, why);
    accounts.adsHold = std::move(*hold);
    for (const auto& [k, why] : fresh) log("店铺登录优先：投流界面 " + k + " 先不自动跑——" + why);
  }

  if (auto keys = texts(reply, "pw_forget"); !keys.empty() && shop.vault) {
    shop.vault->forget(keys, [self = weak_from_this()](std::vector<std::string> forgotten) {
      auto s = self.lock();
      if (!s || forgotten.empty()) return;
      s->request(endpoints::pwForgot, "POST", Json{{"keys", std::move(forgotten)}});
    });
  }

  if (auto paths = shopsync::textMap(reply, "accounts")) accounts.accountPaths = std::move(*paths);

  std::optional<TabLabels> labels;
  if (const Json* given = findObject(reply, "labels")) labels = readTabLabels(*given);
  if (labels && *labels != tabs.tabLabels) {
    tabs.tabLabels = *labels;
    saveTabLabels();
    rebuildTabs();
  }

  if (auto plat = shopsync::textMap(reply, "plat_accounts")) {
    logins.platAccounts = *plat;
    // The platforms' last saved logins come back once per process, before their tabs are used.
    if (!logins.restoredPlat) {
      logins.restoredPlat = true;
      if (shop.engine)
        for (const auto& [platform, path] : *plat)
          if (logins::exists(path)) restoreCookies(shop.engine->defaultStore(), path, false, nullptr);
    }
  }

  const Json* list = shopsync::tabList(reply);
  bool changed = false;
  if (list)
    for (auto& t : shopsync::serviceTabs(*list)) {
      if (t.cookie) accounts.shopCookie[t.key] = *t.cookie;
      auto it = std::find_if(tabs.extras.begin(), tabs.extras.end(),
                             [&](const ExtraTab& x) { return x.key == t.key; });
      if (it == tabs.extras.end()) {
        tabs.extras.push_back({t.key, t.name, t.url, true, t.store});
        changed = true;
      } else if (t.key.starts_with(catalog::key::adsPrefix) && it->name != t.name) {
        // Shop tabs keep their first name, address and store; ads accounts get renamed.
        it->name = t.name;
        changed = true;
      }
    }

  for (const auto& key : texts(reply, "reset")) resetTab(key);

  // Only a reply that lists tabs and labels together removes tabs: a partial reply must not
  // take away the merchant's shops.
  if (list && labels && !labels->empty()) {
    const std::set<std::string> listed = shopsync::listedKeys(*list);
    std::vector<std::string> stale;
    for (const auto& x : tabs.extras)
      if (shopsync::isServiceKey(x.key) && !listed.count(x.key)) stale.push_back(x.key);
    for (const auto& k : stale) {
      dropServiceTab(k);
      changed = true;
    }
  }

  if (changed) {
    saveExtras();
    rebuildTabs();
    if (!webState.webs.count(webState.currentKey)) openTab(webState.currentKey);
  }
}

void ShopMonitor::dropServiceTab(const std::string& key) {
  std::erase_if(tabs.extras, [&](const ExtraTab& x) { return x.key == key; });
  memory.parked.erase(key);
  if (auto it = webState.webs.find(key); it != webState.webs.end()) {
    const std::shared_ptr<WebView> view = it->second;
    webState.webs.erase(it);
    view->stop();
    if (ui.backendWindow) ui.backendWindow->removeWeb(*view);
    // Dropping the view alone would leave its web process cached for minutes.
    view->endProcess();
  }
  if (webState.currentKey == key) webState.currentKey = std::string(catalog::key::doudian);
}

void ShopMonitor::resetTab(const std::string& key) {
  const ExtraTab* x = extra(key);
  if (!x || !x->own || !shop.engine || !shop.scheduler) return;
  auto store = dataStore(*x);
  // A tab whose store is not its own (an identifier that names no store of its own) shares
  // the default store: wiping that would log every other tab out.
  if (!store || store == shop.engine->defaultStore()) return;
  // Holds off the forced restore of the saved login, which would undo the wipe.
  logins.forcedAt[key] = shop.scheduler->now();
  store->removeAllData([self = weak_from_this(), key, url = x->url](bool ok) {
    auto s = self.lock();
    if (!s) return;
    if (!ok) {
      // Not reported: the service keeps asking until the wipe has happened.
      logLine("tab reset: the store of " + key + " could not be wiped");
      return;
    }
    s->ui.siteStates[key] = "need";
    if (auto it = s->webState.webs.find(key); it != s->webState.webs.end() && it->second)
      if (auto page = s->tabPage(url)) it->second->load(page->str());
    s->showStates();
    s->request(endpoints::resetDone, "POST", Json{{"key", key}});
  });
}

}  // namespace orv
