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

}  // namespace orv
