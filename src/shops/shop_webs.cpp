// One persistent web view per shop tab, on the store its login lives in.
#include <glib.h>

#include "engine/shop_monitor.h"
#include "shops/catalog.h"
#include "shops/login_files.h"
#include "util/log.h"
#include "vault/pw_vault.h"

namespace orv {
namespace {

bool isUuid(const std::string& text) { return g_uuid_string_is_valid(text.c_str()); }

}  // namespace

const std::string& ShopMonitor::uaSuffix() {
  // No Safari to read a version from on Linux: the suffix the sites expect of this engine.
  static const std::string suffix = "Version/17.0 Safari/605.1.15";
  return suffix;
}

void ShopMonitor::noITP(WebStore& store) { store.setTrackingPrevention(false); }

std::shared_ptr<WebStore> ShopMonitor::qcStore() {
  auto store = shop.engine->store(std::string(catalog::qcStoreId));
  return store ? store : shop.engine->defaultStore();
}

std::shared_ptr<WebStore> ShopMonitor::dataStore(const ExtraTab& entry) {
  if (entry.own && isUuid(entry.store))
    if (auto store = shop.engine->store(entry.store)) return store;
  return shop.engine->defaultStore();
}

std::shared_ptr<WebStore> ShopMonitor::storeForTab(const std::string& key) {
  if (const ExtraTab* x = extra(key)) return dataStore(*x);
  if (key == catalog::key::qianchuan) return qcStore();
  return shop.engine->defaultStore();
}

std::shared_ptr<WebView> ShopMonitor::web(const std::string& key) {
  if (auto it = webState.webs.find(key); it != webState.webs.end()) return it->second;
  if (!shop.engine) return nullptr;
  ensureBackendWindow();

  WebViewConfig config;
  config.store = shop.engine->defaultStore();
  config.applicationName = uaSuffix();
  // Shop tabs keep loading and running their scripts while another tab is shown.
  config.keepRunningWhenHidden = true;
  config.content = shop.engine->makeUserContent();
  if (key == catalog::key::qianchuan) {
    config.store = qcStore();
    // The shop's own Qianchuan login if there is one, else the last one saved.
    const std::string perShop = qcCookieFile();
    restoreCookies(config.store, logins::exists(perShop) ? perShop : cookieFile() + "-qianchuan");
  }
  if (const ExtraTab* x = extra(key)) {
    config.store = dataStore(*x);
    if (x->own && !key.starts_with(catalog::key::pubPrefix)) restoreOwn(key, config.store, x->store, false);
  }
  config.content->addHandler("orvcap", "", [self = weak_from_this()](const ScriptMessage& message) {
    if (auto s = self.lock()) s->captured(message);
  });
  addPageScripts(*config.content, false);
  if (shop.vault) shop.vault->attach(*config.content);
  noITP(*config.store);
  config.shareProcessWith = processMate(key, config.store);

  auto view = shop.engine->createView(config, weak_from_this());
  if (!view) return nullptr;
  if (shop.vault) {
    std::string name = key;
    if (auto named = label(tabs.tabLabels, key, "names")) name = *named;
    else if (const ExtraTab* x = extra(key)) name = x->name;
    shop.vault->registerView(*view, key, name);
  }
  if (auto* window = backendWin()) {
    window->addWeb(*view);
    window->setActive(*view, false);
  }
  webState.webs[key] = view;
  return view;
}

std::shared_ptr<WebView> ShopMonitor::processMate(const std::string& key, const std::shared_ptr<WebStore>& store) const {
  if (!shop.shareWebProcesses || !store || !shop.engine) return nullptr;
  // The engine gives a page of another site a process of its own, whatever view it shares with.
  std::string page;
  if (auto it = memory.parked.find(key); it != memory.parked.end()) page = it->second;
  else if (key == catalog::key::qianchuan) page = qcHome();
  else if (const ExtraTab* x = extra(key)) page = x->url;
  else page = catalog::homeUrl(key);
  const std::string site = shop.engine->siteOf(page);
  if (site.empty()) return nullptr;
  for (const auto& [k, w] : webState.webs)
    if (w->store() == store && shop.engine->siteOf(w->url()) == site) return w;
  return nullptr;
}

WebView* ShopMonitor::backendWeb() const {
  auto it = webState.webs.find(webState.workKey);
  return it == webState.webs.end() ? nullptr : it->second.get();
}

std::string ShopMonitor::keyOf(const WebView* view) const {
  for (const auto& [key, w] : webState.webs)
    if (w.get() == view) return key;
  return "";
}

WebView* ShopMonitor::visibleWeb() const {
  auto it = webState.webs.find(webState.currentKey);
  return it == webState.webs.end() ? nullptr : it->second.get();
}

}  // namespace orv
