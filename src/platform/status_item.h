#pragma once
// The item in the desktop's status area (tray): an icon with a short label, a tool tip and a
// menu.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_model.h"

namespace orv {

struct StatusItemLook {
  std::string fallbackTitle;    // shown where no icon can be drawn
  std::string tooltip;          // until setTooltip
  std::string activateCommand;  // what a plain click on the item runs
};

class StatusItem {
public:
  virtual ~StatusItem() = default;
  // The label beside the icon; empty shows the icon alone.
  virtual void setTitle(const std::string& title) = 0;
  // Replaces the whole menu.
  virtual void setMenu(const std::vector<MenuRow>& rows) = 0;
  virtual void setTooltip(const std::string& text) = 0;
  // A count drawn on the icon itself, for the hosts that show no label; 0 shows the plain icon.
  virtual void setBadge(std::int64_t count) = 0;
};

// Makes the item; chosen rows and clicks come back through `onCommand` on the main loop.
// None when the desktop cannot show one.
using StatusItemMaker =
    std::function<std::shared_ptr<StatusItem>(const StatusItemLook& look, CommandHandler onCommand)>;

}  // namespace orv
