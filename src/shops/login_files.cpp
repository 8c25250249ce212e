#include "engine/shop_monitor.h"
#include "util/log.h"

namespace orv {

std::string ShopMonitor::cookieFile() const { return {}; }
std::string ShopMonitor::qcCookieFile() const { return {}; }
std::string ShopMonitor::ownCookieFile(const std::string&, const std::string&) const { return {}; }
void ShopMonitor::saveCookies(const std::shared_ptr<WebStore>&, const std::string&,
                              const std::optional<std::vector<std::string>>&) {
  notBuiltYet("ShopMonitor::saveCookies");
}
void ShopMonitor::saveDyNow() { notBuiltYet("ShopMonitor::saveDyNow"); }
void ShopMonitor::restoreCookies(const std::shared_ptr<WebStore>&, const std::string&, bool,
                                 std::function<void()> done) {
  notBuiltYet("ShopMonitor::restoreCookies");
  if (done) done();
}
void ShopMonitor::restoreOwn(const std::string&, const std::shared_ptr<WebStore>&, const std::string&,
                             bool, std::function<void()> done) {
  notBuiltYet("ShopMonitor::restoreOwn");
  if (done) done();
}
void ShopMonitor::loadAfterRestore(const std::string&, const std::shared_ptr<WebView>& view,
                                   const std::string& url) {
  if (view) view->load(url);
}
bool ShopMonitor::forceRestoreIfLogin(const std::string&) { return false; }

void ShopMonitor::restoreCookies() { notBuiltYet("ShopMonitor::restoreCookies"); }
void ShopMonitor::saveCookies() { notBuiltYet("ShopMonitor::saveCookies"); }
void ShopMonitor::saveBeforeQuit() { notBuiltYet("ShopMonitor::saveBeforeQuit"); }

}  // namespace orv
