#pragma once
#include <memory>

namespace orv {

class ShopMonitor;

// Walks the shop tabs looking for ones that have dropped their login.
class LoginScanner {
public:
  explicit LoginScanner(std::weak_ptr<ShopMonitor> monitor) : monitor(std::move(monitor)) {}
  void run();

  std::weak_ptr<ShopMonitor> monitor;
};

}  // namespace orv
