// Presence and focus: the merchant and the engine share the same tabs, so the engine watches
// clicks and key presses in the shop backend window, holds its own steps back while the user
// works in a tab group, and tells the service where the user is.
#include <algorithm>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "util/decimal.h"
#include "util/percent.h"
#include "util/url.h"

namespace orv {
namespace {

constexpr double presenceWindow = 180;   // seconds after the last input the user counts as here
constexpr double presenceThrottle = 1.0;
constexpr double focusWindow = 90;
constexpr double idleCap = 999999.0;

}  // namespace

std::string ShopMonitor::ubGroup(const std::string& key) const {
  if (const catalog::Site* site = catalog::site(key)) return std::string(site->plat);
  if (key.starts_with(catalog::key::adsPrefix)) return label(tabs.tabLabels, key, "plat") == "dy" ? "dy" : key;
  return key;
}

bool ShopMonitor::backendFront() const {
  const auto* w = ui.backendWindow.get();
  return w && w->visible() && !w->miniaturized() && w->isKey();
}

bool ShopMonitor::userHere(const std::optional<std::string>& key) const {
  if (!shop.scheduler) return false;
  const std::string k = key.value_or(webState.workKey);
  const double idle = shop.scheduler->now() - engine.presence.lastUserInput;
  if (idle >= presenceWindow) return false;
  if (!engine.presence.lastInputKey.empty() && ubGroup(k) == ubGroup(engine.presence.lastInputKey)) return true;
  return backendFront() && ubGroup(k) == ubGroup(webState.currentKey);
}

void ShopMonitor::reportPresence(bool force) {
  if (!shop.scheduler) return;
  const double now = shop.scheduler->now();
  if (!force && now - engine.presence.lastPresence < presenceThrottle) return;
  engine.presence.lastPresence = now;
  const std::string idle = fixedDecimal(std::min(now - engine.presence.lastUserInput, idleCap), 2);
  request(std::string(endpoints::presence) + encodeLettersDigits(webState.currentKey) +
          "&ikey=" + encodeLettersDigits(engine.presence.lastInputKey) + "&front=" + (backendFront() ? "1" : "0") +
          "&idle=" + idle);
}

void ShopMonitor::watchUserInput() {
  // The window reports every click and key press from when it is made; they count from now on.
  engine.presence.inputMonitor = true;
}

void ShopMonitor::userInput() {
  if (!engine.presence.inputMonitor || !shop.scheduler) return;
  engine.presence.lastUserInput = shop.scheduler->now();
  engine.presence.lastInputKey = webState.currentKey;
  reportPresence(false);
}

void ShopMonitor::reportFocus() {
  watchUserInput();
  reportPresence(false);
  if (!backendFront() || !shop.scheduler || shop.scheduler->now() - engine.presence.lastUserInput >= focusWindow) return;
  const std::string& key = webState.currentKey;
  if (key == catalog::key::qianchuan || key == catalog::key::compass) {
    request(std::string(endpoints::focus) + key);
    return;
  }
  const WebView* view = visibleWeb();
  auto url = view ? Url::parse(view->url()) : std::nullopt;
  const std::string host = url ? url->host() : "";
  if (host.starts_with("qianchuan.") || host.ends_with(catalog::host::oceanEngine))
    request(std::string(endpoints::focus) + std::string(catalog::key::qianchuan));
  else if (host.starts_with("compass."))
    request(std::string(endpoints::focus) + std::string(catalog::key::compass));
}

}  // namespace orv
