#pragma once
// The application menu bar and the launcher's quick list, as data.
#include <vector>

#include "platform/menu_model.h"

namespace orv {

// Top-level order: the application menu, "编辑", "显示", "抖店", "窗口". The keys the application
// takes in every window, over the merchant's pages, are the ones that must work everywhere:
// quitting, closing a window, reloading and zooming on plain Ctrl, the rest on Ctrl+Shift or
// Ctrl+Alt, which pages leave alone. Editing keys stay with the focused page or field.
std::vector<Menu> menuBar();

// The quick list of the launcher entry (the dock menu).
std::vector<MenuRow> dockMenu();

}  // namespace orv
