// Which tabs show, the persisted tab preferences, and adding, hiding and deleting tabs.
#include <cmath>

#include "engine/shop_monitor.h"
#include "shops/bars_model.h"
#include "shops/catalog.h"
#include "util/url.h"

namespace orv {

std::vector<std::string> ShopMonitor::tabKeys() const {
  const auto hidden = hiddenTabs(), pinned = pinnedTabs();
  return orv::tabKeys({hidden, pinned, tabs.extras, ui.siteStates, webState.currentKey});
}

std::set<std::string> ShopMonitor::hiddenTabs() const {
  return shop.defaults ? readKeySet(shop.defaults->get(prefs::hiddenTabs)) : std::set<std::string>{};
}

void ShopMonitor::setHiddenTabs(const std::set<std::string>& keys) {
  if (shop.defaults) shop.defaults->set(prefs::hiddenTabs, writeKeySet(keys));
}

std::set<std::string> ShopMonitor::pinnedTabs() const {
  return shop.defaults ? readKeySet(shop.defaults->get(prefs::pinnedTabs)) : std::set<std::string>{};
}

void ShopMonitor::setPinnedTabs(const std::set<std::string>& keys) {
  if (shop.defaults) shop.defaults->set(prefs::pinnedTabs, writeKeySet(keys));
}

void ShopMonitor::loadExtras() {
  if (!shop.defaults) return;
  tabs.extras = readExtras(shop.defaults->get(prefs::extraTabs), shop.newUuid);
}

void ShopMonitor::saveExtras() {
  if (shop.defaults) shop.defaults->set(prefs::extraTabs, writeExtras(tabs.extras));
}

void ShopMonitor::saveTabLabels() {
  if (shop.defaults) shop.defaults->set(prefs::tabLabels, writeTabLabels(tabs.tabLabels));
}

void ShopMonitor::addTab() {
  if (!ui.backendWindow) return;
  AddTabDialog dialog;
  for (const auto& [name, url] : catalog::presets()) {
    dialog.choices.push_back(name);
    dialog.fills.emplace_back(name, url);
  }
  std::vector<std::string> putBack;
  const auto hidden = hiddenTabs();
  for (const auto& x : tabs.extras)
    if (hidden.count(x.key) && (x.key.starts_with(catalog::key::shopPrefix) || x.key.starts_with(catalog::key::adsPrefix))) {
      dialog.choices.push_back("放回：" + x.name);
      dialog.fills.emplace_back(x.name, x.url);
      putBack.push_back(x.key);
    }
  ui.backendWindow->askAddTab(dialog, [self = weak_from_this(), dialog, putBack](std::optional<AddTabAnswer> answer) {
    if (auto s = self.lock()) s->addTabAnswered(dialog, putBack, answer);
  });
}

void ShopMonitor::addTabAnswered(const AddTabDialog& dialog, const std::vector<std::string>& putBack,
                                 const std::optional<AddTabAnswer>& answer) {
  if (!answer) {
    rebuildTabs();
    return;
  }
  const int presetCount = static_cast<int>(catalog::presets().size());
  if (answer->choice >= presetCount && answer->choice < static_cast<int>(dialog.choices.size())) {
    const std::string& key = putBack[static_cast<std::size_t>(answer->choice - presetCount)];
    auto hidden = hiddenTabs();
    hidden.erase(key);
    setHiddenTabs(hidden);
    log("后台窗口：「＋」放回「" + tabName(tabs.extras, key) + "」（" + key + "）");
    rebuildTabs();
    openTab(key);
    return;
  }
  const auto typed = readTypedUrl(answer->url);
  if (!typed) {
    rebuildTabs();
    alert("网址不对：要以 https:// 开头，例如 " + catalog::doudianRoot());
    return;
  }
  const auto shown = tabKeys();
  for (const auto& s : catalog::siteOrder) {
    const std::string k(s.key);
    if (s.host != typed->host || std::find(shown.begin(), shown.end(), k) != shown.end()) continue;
    auto hidden = hiddenTabs();
    hidden.erase(k);
    setHiddenTabs(hidden);
    auto pinned = pinnedTabs();
    pinned.insert(k);
    setPinnedTabs(pinned);
    ui.siteStates.try_emplace(k, "unknown");
    if (auto w = web(k); w && w->url().empty()) w->load(typed->url);
    webState.currentKey = k;
    rebuildTabs();
    select(k);
    return;
  }
  ExtraTab x;
  x.name = newTabName(answer->name, typed->host);
  const double ms = shop.unixTime ? std::floor(shop.unixTime() * 1000.0) : 0.0;
  x.key = "x" + std::to_string(static_cast<long long>(ms));
  x.url = typed->url;
  x.own = answer->own;
  x.store = shop.newUuid ? shop.newUuid() : "";
  tabs.extras.push_back(x);
  saveExtras();
  rebuildTabs();
  if (auto w = web(x.key)) w->load(x.url);
  select(x.key);
}

void ShopMonitor::removeTab(const std::string& key) {
  if (extra(key) && !key.starts_with(catalog::key::shopPrefix) && !key.starts_with(catalog::key::adsPrefix)) {
    closeTabKey(key);
    return;
  }
  if (key == catalog::key::doudian && tabKeys().size() <= 1) return;
  if (!ui.backendWindow) return;
  const std::string name = tabName(tabs.extras, key);
  Question q{"拿掉「" + name + "」这个界面？",
             "只是不在顶上显示，登录状态保留，Orvane后台需要时照样会去读。以后点「＋」可以加回来。", "拿掉"};
  ui.backendWindow->ask(q, [self = weak_from_this(), key, name](bool confirmed) {
    auto s = self.lock();
    if (!s) return;
    if (confirmed) {
      auto hidden = s->hiddenTabs();
      hidden.insert(key);
      s->setHiddenTabs(hidden);
      s->log("后台窗口：点 × 拿掉「" + name + "」（" + key + "），登录和网页留着，「＋」能放回");
      auto pinned = s->pinnedTabs();
      pinned.erase(key);
      s->setPinnedTabs(pinned);
      if (key == s->webState.currentKey)
        for (const auto& k : s->tabKeys())
          if (k != key) {
            s->openTab(k);
            break;
          }
    }
    s->rebuildTabs();
  });
}

void ShopMonitor::closeTabKey(const std::string& key) {
  const ExtraTab* x = extra(key);
  if (!x || !ui.backendWindow) return;
  Question q{"关闭「" + x->name + "」这个界面？",
             "只是从顶上拿掉这个界面，其他界面不受影响。以后再用可以点「＋」重新添加。", "关闭界面"};
  ui.backendWindow->ask(q, [self = weak_from_this(), key](bool confirmed) {
    auto s = self.lock();
    if (!s || !confirmed) return;
    if (auto it = s->webState.webs.find(key); it != s->webState.webs.end()) {
      it->second->stop();
      if (s->ui.backendWindow) s->ui.backendWindow->removeWeb(*it->second);
      s->webState.webs.erase(it);
    }
    std::erase_if(s->tabs.extras, [&](const ExtraTab& e) { return e.key == key; });
    s->saveExtras();
    if (key == s->webState.currentKey) {
      std::string next(catalog::key::doudian);
      for (const auto& k : s->tabKeys())
        if (k != key) {
          next = k;
          break;
        }
      s->webState.currentKey = next;
    }
    s->rebuildTabs();
    s->select(s->webState.currentKey);
  });
}

}  // namespace orv
