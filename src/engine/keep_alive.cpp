// The 900-second keep-alive of the open shop tabs.
#include "engine/shop_monitor.h"
#include "util/url.h"

namespace orv {

void ShopMonitor::keepAlive() {
  static const std::string ping =
      "fetch(location.href,{credentials:'include',cache:'no-store'}).then(function(r){return r.status})"
      ".catch(function(){return 0});1";
  for (const auto& [key, w] : webState.webs) {
    if (key == webState.currentKey && ui.backendWindow && ui.backendWindow->visible()) continue;
    auto url = Url::parse(w->url());
    if (!url || url->scheme().rfind("http", 0) != 0) continue;
    if (w->isLoading()) continue;
    if (engine.crawling && key == webState.workKey) continue;
    if (isQcTab(key)) continue;
    w->evaluate(ping, [](ScriptResult) {});
  }
}

}  // namespace orv
