#include "guards/cookie_watch.h"

#include "engine/shop_monitor.h"
#include "util/log.h"

namespace orv {

DyCookieWatch::DyCookieWatch(std::weak_ptr<ShopMonitor> monitor) : m(std::move(monitor)) {}
DyCookieWatch::~DyCookieWatch() = default;

std::shared_ptr<DyCookieWatch> DyCookieWatch::make(const std::shared_ptr<ShopMonitor>& monitor) {
  notBuiltYet("DyCookieWatch");
  return std::shared_ptr<DyCookieWatch>(new DyCookieWatch(monitor));
}

}  // namespace orv
