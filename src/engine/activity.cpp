// Idle-sleep holds for the engine's work.
#include "engine/shop_monitor.h"

namespace orv {

ActivityToken ShopMonitor::holdAwake(const std::string&) {
  // The delegate keeps idle sleep held off for the life of the process (its awake hold); a
  // hold here only marks that the work relies on it.
  static std::uint64_t tokens = 0;
  return ++tokens;
}

void ShopMonitor::releaseAwake(ActivityToken& token) { token.reset(); }

}  // namespace orv
