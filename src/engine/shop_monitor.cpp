#include "engine/shop_monitor.h"

#include "app/app_delegate.h"
#include "util/log.h"

namespace orv {

ShopMonitor::ShopMonitor(std::weak_ptr<AppDelegate> app) : app(std::move(app)) {}

void ShopMonitor::request(std::string_view path, std::string_view method, std::optional<Json> body,
                          ReplyHandler done) {
  auto delegate = app.lock();
  if (!delegate) {
    if (done) done(std::nullopt);
    return;
  }
  delegate->link().request(path, method, std::move(body), std::move(done));
}

void ShopMonitor::log(std::string_view message, LogEncoding encoding) {
  request(logPath(message, encoding));
}

void ShopMonitor::restoreCookies() { notBuiltYet("ShopMonitor::restoreCookies"); }
void ShopMonitor::saveCookies() { notBuiltYet("ShopMonitor::saveCookies"); }
void ShopMonitor::tick(bool) { notBuiltYet("ShopMonitor::tick"); }
void ShopMonitor::guardLogin() { notBuiltYet("ShopMonitor::guardLogin"); }
void ShopMonitor::keepAlive() { notBuiltYet("ShopMonitor::keepAlive"); }

void ShopMonitor::showBackend(std::optional<std::string>, std::optional<std::int64_t>) {
  notBuiltYet("ShopMonitor::showBackend");
}
void ShopMonitor::startCrawl() { notBuiltYet("ShopMonitor::startCrawl"); }
void ShopMonitor::openView(const std::string&) { notBuiltYet("ShopMonitor::openView"); }
void ShopMonitor::showTab(const std::string&, std::optional<std::string>, bool) {
  notBuiltYet("ShopMonitor::showTab");
}
bool ShopMonitor::backendIsKey() const {
  notBuiltYet("ShopMonitor::backendIsKey");
  return false;
}
void ShopMonitor::reloadCurrent() { notBuiltYet("ShopMonitor::reloadCurrent"); }

}  // namespace orv
