#include "engine/shop_monitor.h"
#include "util/log.h"

namespace orv {

void ShopMonitor::guardLogin() { notBuiltYet("ShopMonitor::guardLogin"); }
void ShopMonitor::checkBackendLogin(WebView*) { notBuiltYet("ShopMonitor::checkBackendLogin"); }
void ShopMonitor::reportSiteLogin(WebView&, int) { notBuiltYet("ShopMonitor::reportSiteLogin"); }
void ShopMonitor::guardPlatforms() {}
void ShopMonitor::guardQianchuan() {}
void ShopMonitor::logDrop(const std::optional<std::string>&, const std::string&) {}
bool ShopMonitor::isLoginURL(const std::optional<std::string>&) { return false; }
bool ShopMonitor::fxgLoggedIn() const { return false; }
bool ShopMonitor::fxgOK() const { return false; }

}  // namespace orv
