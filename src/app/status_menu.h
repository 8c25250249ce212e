#pragma once
// What one status document shows: the status item's menu and title, the launcher badge and
// the events to notify.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu_model.h"
#include "platform/notifier.h"
#include "util/json.h"

namespace orv {

// The status item's menu; `status` is null before the first good reply. The document is only
// read, never copied.
std::vector<MenuRow> statusMenu(const Json* status);
// The menu while the service does not answer: one greyed row says so where the figures were,
// so that nobody reads old numbers for today's.
std::vector<MenuRow> unreachableStatusMenu();
inline std::vector<MenuRow> statusMenu(const std::optional<Json>& status) {
  return statusMenu(status ? &*status : static_cast<const Json*>(nullptr));
}

// "unread" as an integer, 0 when absent or of another type.
std::int64_t unreadCount(const Json& status);
// None below 1, the number up to 99, "99+" from 100.
std::optional<std::string> dockBadge(std::int64_t unread);
// Launchers take numbers only: "99+" shows as 99.
std::optional<std::int64_t> launcherCount(std::int64_t unread);
// "" below 1, else a space and the number, not capped.
std::string statusTitle(std::int64_t unread);
// The program's name, and the unread count after it when there is one.
std::string statusTooltip(std::int64_t unread);
inline constexpr const char* unreachableTooltip = "智能Orvane · 连不上后台";
inline constexpr const char* unreachableRow = "连不上后台，正在重新连接…";

// What the status asks of the monitor ("crawl_kick", "crawl_lanes"): a crawl now, and lanes by
// name in their order. Lanes given as anything but a list of texts are no lanes.
struct StatusKicks {
  bool crawl = false;
  std::vector<std::string> lanes;
  bool operator==(const StatusKicks&) const = default;
};
StatusKicks statusKicks(const Json& status);

inline constexpr std::size_t maxNotifiedEvents = 5;
// The first five events when "events" is a list of objects, with their defaults filled in.
std::vector<Notification> statusEvents(const Json& status);

// The text of the fallback notifier: backslashes dropped, double quotes made apostrophes.
std::string cleanedForNotice(const std::string& text);
// The command line of the fallback notifier; the texts stay separate arguments.
std::vector<std::string> notifySendArgv(const std::string& title, const std::string& body);

}  // namespace orv
