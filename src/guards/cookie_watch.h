#pragma once
// Watches the Doudian session cookies of the default store: reports every change with what the
// tabs showed, and twenty seconds after the last change reports a dropped session or saves a
// fresh one.
#include <memory>

namespace orv {

class ShopMonitor;

class DyCookieWatch : public std::enable_shared_from_this<DyCookieWatch> {
public:
  static std::shared_ptr<DyCookieWatch> make(const std::shared_ptr<ShopMonitor>& monitor);
  ~DyCookieWatch();

private:
  explicit DyCookieWatch(std::weak_ptr<ShopMonitor> monitor);
  std::weak_ptr<ShopMonitor> m;
};

}  // namespace orv
