// The navigation and response policy of the shop tabs and the probe.
#include "engine/shop_monitor.h"
#include "guards/nav_guard.h"

namespace orv {

NavGuard& ShopMonitor::ensureNavGuard() {
  if (!navGuard) navGuard = std::make_shared<NavGuard>(weak_from_this(), shop.scheduler);
  return *navGuard;
}

Policy ShopMonitor::decideNavigation(WebView& view, const NavigationAction& action) {
  return ensureNavGuard().decide(view, action);
}

Policy ShopMonitor::decideResponse(WebView& view, const NavigationResponse& response) {
  if (ensureNavGuard().decideResponse(view, response) == Policy::Cancel) return Policy::Cancel;
  if (response.canShowMimeType) return Policy::Allow;
  // The probe never downloads.
  return isBackend(&view) ? Policy::Download : Policy::Cancel;
}

}  // namespace orv
