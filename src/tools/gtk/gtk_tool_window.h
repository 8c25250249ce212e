#pragma once
#include <memory>

#include "tools/tool_window.h"

namespace orv {

// A tool back office's window in GTK 4: the header strip, the shop bar with "↻ 刷新", the entry
// bar with the state line, and the stacked shop views.
std::unique_ptr<ToolWindow> makeGtkToolWindow(const ToolLook& look, ToolWindowEvents events);

}  // namespace orv
