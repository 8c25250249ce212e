#pragma once
#include <memory>

namespace orv {

class ShopMonitor;

// Frees the memory of shop tabs nobody has looked at for a while.
class TabSaver {
public:
  explicit TabSaver(std::weak_ptr<ShopMonitor> monitor) : monitor(std::move(monitor)) {}
  void run();

  std::weak_ptr<ShopMonitor> monitor;
};

}  // namespace orv
