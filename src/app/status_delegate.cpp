// The delegate's status item, launcher badge and notifications.
#include <algorithm>

#include "app/app_delegate.h"
#include "app/status_menu.h"
#include "engine/shop_monitor.h"

namespace orv {

namespace {
// Menu commands come back from the desktop later: hold the delegate weakly.
CommandHandler commandsFor(const std::weak_ptr<AppDelegate>& app) {
  return [app](const std::string& command) {
    if (auto d = app.lock()) d->perform(command);
  };
}
}  // namespace

void AppDelegate::setupStatusItem() {
  if (platform_.makeStatusItem)
    statusItem = platform_.makeStatusItem(
        StatusItemLook{.fallbackTitle = "O", .tooltip = appName, .activateCommand = "showWindow"},
        commandsFor(weak_from_this()));
  buildStatusMenu(nullptr);
}

void AppDelegate::buildStatusMenu(const Json* status) {
  if (statusItem) statusItem->setMenu(statusMenu(status));
}

void AppDelegate::showServiceUnreachable() {
  statusUnreachable = true;
  if (statusItem) {
    statusItem->setMenu(unreachableStatusMenu());
    statusItem->setTitle("");
    statusItem->setTooltip(unreachableTooltip);
    statusItem->setBadge(0);
  }
  if (platform_.launcher) platform_.launcher->setCount(std::nullopt);
}

void AppDelegate::applyStatus(const Json& status) {
  statusUnreachable = false;
  buildStatusMenu(&status);
  const StatusKicks kicks = statusKicks(status);
  if (monitor) {
    if (kicks.crawl) monitor->kickCrawl();
    for (const std::string& lane : kicks.lanes) monitor->kickLane(lane);
  }
  const std::int64_t unread = unreadCount(status);
  if (platform_.launcher) platform_.launcher->setCount(launcherCount(unread));
  if (statusItem) {
    statusItem->setTitle(statusTitle(unread));
    statusItem->setTooltip(statusTooltip(unread));
    statusItem->setBadge(std::max<std::int64_t>(unread, 0));
  }
  const std::int64_t candidate = integer(status, "last_id").value_or(lastEvent);
  // Events from before this process started are never shown.
  if (lastEvent > 0)
    for (const Notification& n : statusEvents(status)) notifyUser(n.title, n.body, n.link);
  lastEvent = std::max(lastEvent, candidate);
}

void AppDelegate::setupNotifications() {
  if (!platform_.notifier) return;
  platform_.notifier->setClickHandler([self = weak_from_this()](const std::string& link) {
    if (auto d = self.lock()) d->notificationClicked(link);
  });
  platform_.notifier->requestAuthorization([self = weak_from_this()](bool granted) {
    if (auto d = self.lock()) d->notifyOK = granted;
  });
}

void AppDelegate::notifyUser(const std::string& title, const std::string& body,
                             const std::string& link) {
  if (notifyOK && platform_.notifier) {
    platform_.notifier->post({title, body, link});
    return;
  }
  // The link is lost on this path.
  if (platform_.appControl) platform_.appControl->startDetached(notifySendArgv(title, body));
}

void AppDelegate::notificationClicked(const std::string& link) { go(link); }

}  // namespace orv
