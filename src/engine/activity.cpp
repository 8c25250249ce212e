// Idle-sleep holds for the engine's work.
#include "engine/shop_monitor.h"

namespace orv {

ActivityToken ShopMonitor::holdAwake(const std::string& reason) {
  if (shop.holdAwake) return shop.holdAwake(reason);
  // No desktop to ask: the token still marks that work is under way.
  static std::uint64_t tokens = 0;
  return ++tokens;
}

void ShopMonitor::releaseAwake(ActivityToken& token) {
  if (token && shop.releaseAwake) shop.releaseAwake(*token);
  token.reset();
}

}  // namespace orv
