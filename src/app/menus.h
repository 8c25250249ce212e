#pragma once
// The application menu bar and the launcher's quick list, as data.
#include <vector>

#include "platform/menu_model.h"

namespace orv {

// Top-level order: the application menu, "编辑", "显示", "抖店", "窗口". Shortcuts use Ctrl, and
// Alt for the second modifier.
std::vector<Menu> menuBar();

// The quick list of the launcher entry (the dock menu).
std::vector<MenuRow> dockMenu();

}  // namespace orv
