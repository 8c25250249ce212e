#pragma once
// The program's entry in the desktop's launcher or dock: a count badge and a quick-list menu.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/menu_model.h"

namespace orv {

class LauncherEntry {
public:
  virtual ~LauncherEntry() = default;
  // None hides the badge. Launchers show numbers only.
  virtual void setCount(std::optional<std::int64_t> count) = 0;
  virtual void setQuicklist(const std::vector<MenuRow>& rows, CommandHandler onCommand) = 0;
};

}  // namespace orv
