#pragma once
// The application menu bar and the launcher's quick list, as data.
#include <optional>
#include <vector>

#include "platform/menu_model.h"

namespace orv {

// Top-level order: the application menu, "编辑", "显示", "抖店", "窗口". The keys the application
// takes in every window, over the merchant's pages, are the ones that must work everywhere:
// quitting, closing a window, reloading and zooming on plain Ctrl, the rest on Ctrl+Shift or
// Ctrl+Alt, which pages leave alone. Editing keys stay with the focused page or field.
// `autostart`: the check mark of "登录时自动启动" at the end of the application menu; none
// leaves the row out.
std::vector<Menu> menuBar(std::optional<bool> autostart = std::nullopt);

// The quick list of the launcher entry (the dock menu).
std::vector<MenuRow> dockMenu();

}  // namespace orv
