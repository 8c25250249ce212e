#include "engine/shop_monitor.h"

#include "guards/cookie_watch.h"
#include "util/log.h"
#include "vault/pw_vault.h"

namespace orv {

ShopMonitor::ShopMonitor() : engine(0) {}

void ShopMonitor::attach(ShopPlatform platform) {
  shop = std::move(platform);
  if (!shop.scheduler) return;
  engine = EngineState(shop.scheduler->now());
  logins.bornAt = shop.scheduler->now();
  if (shop.defaults) tabs.tabLabels = readTabLabels(shop.defaults->get(prefs::tabLabels));
  // Crawl steps and the service may name user and service tabs before the window is built.
  loadExtras();
  // The cookie watch starts once the rest of start-up has run.
  shop.scheduler->after(0, [self = weak_from_this()] {
    if (auto s = self.lock()) s->startCookieWatch();
  });
  vaultLog = [self = weak_from_this()](const std::string& text) {
    if (auto s = self.lock()) s->log(text);
  };
  if (shop.vault) shop.vault->log = vaultLog;
}

void ShopMonitor::startCookieWatch() {
  engine.cookieWatchMade = true;
  dyCookieWatch = DyCookieWatch::make(shared_from_this());
}

void ShopMonitor::request(std::string_view path, std::string_view method, std::optional<Json> body,
                          ReplyHandler done) {
  requestVia(shop.link, path, method, std::move(body), std::move(done));
}

void ShopMonitor::log(std::string_view message, LogEncoding encoding) {
  request(logPath(message, encoding));
}

}  // namespace orv
