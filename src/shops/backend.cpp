// The shop backend window: building it, selecting tabs, painting the bars and login states.
#include <algorithm>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/bars_model.h"
#include "shops/catalog.h"
#include "shops/failure_page.h"
#include "util/log.h"
#include "util/text.h"

namespace orv {
namespace {

TabView tabView(const ShopMonitor& m) {
  std::string notOpened;
  if (auto it = m.webState.webs.find(m.webState.currentKey); it != m.webState.webs.end() && it->second)
    if (auto failed = it->second->failedLoad()) notOpened = loadProblemText(failed->error);
  return {m.ui.shownKeys, m.webState.currentKey, m.tabs.extras, m.tabs.tabLabels, m.ui.siteStates, notOpened};
}

}  // namespace

void ShopMonitor::ensureBackendWindow() {
  if (ui.backendWindow || !shop.makeWindow) return;
  auto weak = weak_from_this();
  BackendWindowEvents events{
      .select =
          [weak](const std::string& key) {
            auto s = weak.lock();
            if (!s) return;
            if (key.rfind("g:", 0) == 0) s->platClicked(key.substr(2));
            else s->openTab(key);
          },
      .close =
          [weak](const std::string& key) {
            auto s = weak.lock();
            if (!s) return;
            // A lone tab's platform button closes that tab: "g:x:" + key.
            s->removeTab(key.rfind("g:x:", 0) == 0 ? key.substr(4) : key);
          },
      .addTab = [weak] { if (auto s = weak.lock()) s->addTab(); },
      .reload = [weak] { if (auto s = weak.lock()) s->reloadCurrent(); },
      .userInput = [weak] { if (auto s = weak.lock()) s->userInput(); },
  };
  ui.backendWindow = shop.makeWindow(std::move(events));
  if (!ui.backendWindow) return;
  ui.backendWindow->autosaveSize("OrvaneDoudian", shop.defaults);
  // Views made before the window existed (none in practice) still belong in it.
  for (auto& [k, w] : webState.webs) {
    ui.backendWindow->addWeb(*w);
    ui.backendWindow->setActive(*w, k == webState.currentKey);
  }
  rebuildTabs();
}

void ShopMonitor::rebuildTabs() {
  if (!ui.backendWindow) return;
  ui.shownKeys = tabKeys();
  showStates();
  Json list = Json::array();
  for (const auto& x : tabs.extras)
    list.push_back({{"key", x.key}, {"name", x.name}, {"url", x.url}, {"own", x.own}});
  request(endpoints::tabs, "POST", Json{{"tabs", std::move(list)}});
}

void ShopMonitor::rebuildSub() {
  // The sub bar is part of the drawn model; selecting repaints it with everything else.
  drawBars();
}

void ShopMonitor::drawBars() {
  if (!ui.backendWindow) return;
  BarsModel model = barsModel(tabView(*this));
  // Whoever runs the shell sees on standard error what the window tells the user about a tab.
  if (model.stateLine != ui.stateShown) {
    ui.stateShown = model.stateLine;
    logLine("shop window state: " + firstCharacters(model.stateLine, 200));
  }
  ui.backendWindow->draw(model);
}

void ShopMonitor::showStates() {
  if (!ui.backendWindow) return;
  if (ui.shownKeys != tabKeys()) {
    rebuildTabs();
    return;
  }
  drawBars();
}

void ShopMonitor::select(const std::string& key) {
  webState.currentKey = key;
  if (shop.scheduler) ui.usedAt[key] = shop.scheduler->now();
  if (catalog::isBuiltin(key) && !crawling()) webState.workKey = key;
  if (auto* window = backendWin())
    for (auto& [k, w] : webState.webs) window->setActive(*w, k == key);
  ui.lastInPlat[platOf(key)] = key;
  if (!ui.backendWindow) return;
  const catalog::Site* s = catalog::site(key);
  const ExtraTab* x = extra(key);
  ui.backendWindow->setTitles("智能Orvane后台", s ? std::string(s->name) : x ? x->name : "");
  if (ui.shownKeys != tabKeys()) rebuildTabs();
  showStates();
}

void ShopMonitor::refreshStates() {
  request(endpoints::logins, "GET", std::nullopt, [self = weak_from_this()](std::optional<Json> reply) {
    auto s = self.lock();
    if (!s || !reply || !reply->is_object()) return;
    const std::string fxg(catalog::key::doudian);
    std::optional<std::string> was;
    if (auto it = s->ui.siteStates.find(fxg); it != s->ui.siteStates.end()) was = it->second;
    for (const Json* site : objectsIn(*reply, "sites")) {
      auto key = text(*site, "key"), state = text(*site, "state");
      if (key && state) s->ui.siteStates[*key] = *state;
    }
    if (findArray(*reply, "connected")) {
      auto pinned = s->pinnedTabs();
      const auto hidden = s->hiddenTabs();
      auto autoPinned = s->shop.defaults ? readKeySet(s->shop.defaults->get(prefs::autoPinned))
                                         : std::set<std::string>{};
      bool grew = false;
      for (const auto& k : texts(*reply, "connected")) {
        if (!catalog::isBuiltin(k) || hidden.count(k) || autoPinned.count(k)) continue;
        pinned.insert(k);
        autoPinned.insert(k);
        grew = true;
      }
      if (grew) {
        s->setPinnedTabs(pinned);
        if (s->shop.defaults) s->shop.defaults->set(prefs::autoPinned, writeKeySet(autoPinned));
      }
    }
    s->showStates();
    // This refresh may be the first to learn that Doudian dropped; the login guard would then
    // find "need" already there and write no diagnosis of the drop.
    if (auto it = s->ui.siteStates.find(fxg); it != s->ui.siteStates.end() && it->second == "need" && was != "need")
      s->logDrop(was);
  });
}

std::vector<std::string> ShopMonitor::shopKeys(const std::string& plat) const {
  return orv::shopKeys(tabView(*this), plat);
}

void ShopMonitor::platClicked(const std::string& plat) {
  const auto ks = shopKeys(plat);
  if (ks.size() <= 1 || !ui.backendWindow) {
    openPlat(plat);
    return;
  }
  std::vector<MenuItem> items;
  for (const auto& k : ks) items.push_back({platMenuTitle(tabView(*this), k), k == webState.currentKey});
  ui.backendWindow->popUpMenu("g:" + plat, items, [self = weak_from_this(), ks](int index) {
    auto s = self.lock();
    if (s && index >= 0 && index < static_cast<int>(ks.size())) s->openTab(ks[index]);
  });
}

void ShopMonitor::openPlat(const std::string& plat) {
  std::vector<std::string> ks;
  for (const auto& k : ui.shownKeys)
    if (platOf(k) == plat) ks.push_back(k);
  if (ks.empty()) return;
  if (auto last = ui.lastInPlat.find(plat);
      last != ui.lastInPlat.end() && std::find(ks.begin(), ks.end(), last->second) != ks.end()) {
    openTab(last->second);
    return;
  }
  for (const auto& k : ks)
    if (catalog::isMainKey(k) || tabs.tabLabels.count(k)) {
      openTab(k);
      return;
    }
  openTab(ks.front());
}

void ShopMonitor::alert(const std::string& text) {
  if (ui.backendWindow) ui.backendWindow->alert(text);
  else if (shop.alert) shop.alert(text);
  else logLine("alert without a shop backend window: " + text);
}

bool ShopMonitor::backendIsKey() const { return ui.backendWindow && ui.backendWindow->isKey(); }

}  // namespace orv
