#pragma once
// The status item as a StatusNotifierItem on the session bus (the tray protocol of KDE, the
// GNOME AppIndicator extension, waybar and most panels), with its menu over dbusmenu. The
// unread count is the item's label (XAyatanaLabel), shown beside the icon where the host
// supports labels, and is also drawn on the icon as a badge and said in the tool tip for the
// hosts that ignore labels. The item registers with org.kde.StatusNotifierWatcher whenever one
// appears.
#include <memory>

#include "platform/status_item.h"

namespace orv {

// None when there is no session bus to publish on.
std::shared_ptr<StatusItem> makeSniStatusItem(const StatusItemLook& look, CommandHandler onCommand);

}  // namespace orv
