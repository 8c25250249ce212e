#pragma once
#include <memory>
#include <string>

namespace orv {

class ShopMonitor;

// Frees the memory of shop tabs nobody has looked at for a while.
class TabSaver {
public:
  static constexpr int MAX_OTHERS = 4;
  static constexpr double idleLimit = 600;

  explicit TabSaver(std::weak_ptr<ShopMonitor> monitor) : monitor(std::move(monitor)) {}
  void run();

  std::weak_ptr<ShopMonitor> monitor;
};

}  // namespace orv
