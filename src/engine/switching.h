#pragma once
// What the shop and ads-account switching keeps between page loads (engine/switching.cpp).
// Times are the scheduler's; none of this is saved.
#include <map>
#include <string>

#include "shops/shop_state.h"

namespace orv {

struct ShopSwitching {
  // When the service last named a shop to click, and an ads account to enter, by tab key.
  std::map<std::string, double> lastPick;
  std::map<std::string, double> lastAdsPick;
  // When a wrong-shop switch last started.
  double lastShopSwitch = distantPast;
};

}  // namespace orv
