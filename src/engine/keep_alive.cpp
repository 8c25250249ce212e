// The 900-second keep-alive of the open shop tabs.
#include "engine/shop_monitor.h"
#include "util/url.h"
#include "web/page_scripts.h"

namespace orv {

void ShopMonitor::keepAlive() {
  const std::string ping = scriptCall(script("keep_alive.js"), Json::array());
  if (ping.empty()) return;
  for (const auto& [key, w] : webState.webs) {
    if (key == webState.currentKey && ui.backendWindow && ui.backendWindow->visible()) continue;
    auto url = Url::parse(w->url());
    if (!url || url->scheme().rfind("http", 0) != 0) continue;
    if (w->isLoading()) continue;
    if (crawling() && key == webState.workKey) continue;
    if (isQcTab(key)) continue;
    w->evaluate(ping, [](ScriptResult) {});
  }
}

}  // namespace orv
