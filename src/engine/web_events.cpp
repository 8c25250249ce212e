// What the shop tabs' web-view events set going in the engine.
#include "engine/shop_monitor.h"
#include "shops/catalog.h"

namespace orv {
namespace {

constexpr double pageCheckAfter = 3.0;  // lets the page draw before its text is judged

}  // namespace

void ShopMonitor::loadFinished(WebView& view) {
  const std::string key = keyOf(&view);
  if (key.empty()) return;
  const bool builtin = catalog::isBuiltin(key);
  if (builtin) checkBackendLogin(&view);
  // A user or service tab on the shared store has no login of its own to judge.
  const ExtraTab* x = builtin ? nullptr : extra(key);
  if (!builtin && !(x && x->own)) return;
  if (!shop.scheduler) return;
  shop.scheduler->after(pageCheckAfter, [self = weak_from_this(), weakView = view.weak_from_this()] {
    auto s = self.lock();
    auto w = weakView.lock();
    if (s && w) s->reportSiteLogin(*w);
  });
}

}  // namespace orv
