// The navigation and response policy of the shop tabs and the probe.
#include "engine/shop_monitor.h"
#include "guards/nav_guard.h"
#include "util/text.h"
#include "web/response_download.h"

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
  const std::string address = asciiLower(response.url);
  const bool isHTTP = address.starts_with("http:") || address.starts_with("https:");
  // Exports come as attachments, often of a type the engine could show (text/csv).
  if (!responseIsDownload(isHTTP, response.header("Content-Disposition"), response.canShowMimeType))
    return Policy::Allow;
  // The probe never downloads.
  return isBackend(&view) ? Policy::Download : Policy::Cancel;
}

}  // namespace orv
