#include "app/status_menu.h"

#include "app/launch_args.h"
#include "util/decimal.h"
#include "util/text.h"

namespace orv {

namespace {

// Characters (code points) of UTF-8 text after the first `skip`, at most `count` of them.
std::string characters(const std::string& text, std::size_t skip, std::size_t count) {
  const std::string head = firstCharacters(text, skip);
  const std::string valid = firstCharacters(text, std::string::npos);
  return firstCharacters(std::string_view(valid).substr(head.size()), count);
}

std::string ordersText(std::int64_t orders, double gmv) {
  return "今天成交 " + std::to_string(orders) + " 单 · ¥" + fixedDecimal(gmv, 2);
}

}  // namespace

std::int64_t unreadCount(const Json& status) { return integer(status, "unread").value_or(0); }

namespace {

std::vector<MenuRow> menuHead() {
  return {MenuRow::action("打开智能Orvane", "showWindow"), MenuRow::separator()};
}

void addMenuTail(std::vector<MenuRow>& rows) {
  rows.push_back(MenuRow::separator());
  rows.push_back(MenuRow::action("打开智能Orvane", "showWindow"));
  rows.push_back(MenuRow::action("重启（更新后用）", "restartApp"));
  rows.push_back(MenuRow::action("完全退出（停止所有监控）", "quitAll"));
}

}  // namespace

std::vector<MenuRow> unreachableStatusMenu() {
  std::vector<MenuRow> rows = menuHead();
  rows.push_back(MenuRow::info(unreachableRow));
  addMenuTail(rows);
  return rows;
}

std::vector<MenuRow> statusMenu(const Json* status) {
  std::vector<MenuRow> rows = menuHead();
  if (!status) {
    rows.push_back(MenuRow::info("正在连接后台…"));
  } else if (!boolean(*status, "logged_in").value_or(false)) {
    rows.push_back(MenuRow::info("还没有登录"));
  } else {
    const Json& s = *status;
    if (auto tenant = text(s, "tenant"); tenant && !tenant->empty())
      rows.push_back(MenuRow::info(*tenant));
    rows.push_back(MenuRow::action("未读消息 " + std::to_string(unreadCount(s)) + " 条", "openChat"));
    rows.push_back(MenuRow::action(
        ordersText(integer(s, "orders_today").value_or(0), number(s, "gmv_today").value_or(0)),
        "openOrders"));
    if (const Json* shelf = findObject(s, "next_shelf")) {
      auto title = text(*shelf, "title");
      auto at = text(*shelf, "scheduled_at");
      if (title && at)
        rows.push_back(MenuRow::action(
            "下一个定时上货：" + characters(*at, 5, 11) + "  " + firstCharacters(*title, 14),
            "openShelf"));
    }
  }
  addMenuTail(rows);
  return rows;
}

std::optional<std::string> dockBadge(std::int64_t unread) {
  if (unread < 1) return std::nullopt;
  if (unread >= 100) return "99+";
  return std::to_string(unread);
}

std::optional<std::int64_t> launcherCount(std::int64_t unread) {
  if (unread < 1) return std::nullopt;
  return unread >= 100 ? 99 : unread;
}

std::string statusTitle(std::int64_t unread) {
  return unread < 1 ? std::string() : " " + std::to_string(unread);
}

std::string statusTooltip(std::int64_t unread) {
  if (unread < 1) return appName;
  return std::string(appName) + " · 未读消息 " + std::to_string(unread) + " 条";
}

StatusKicks statusKicks(const Json& status) {
  return {boolean(status, "crawl_kick").value_or(false),
          onlyTexts(status, "crawl_lanes").value_or(std::vector<std::string>{})};
}

std::vector<Notification> statusEvents(const Json& status) {
  const Json* events = findArray(status, "events");
  std::vector<Notification> out;
  if (!events) return out;
  // A list with anything but objects in it is not a list of events.
  for (const Json& e : *events)
    if (!e.is_object()) return out;
  for (const Json& e : *events) {
    if (out.size() == maxNotifiedEvents) break;
    out.push_back({text(e, "title").value_or(appName), text(e, "body").value_or(""),
                   text(e, "link").value_or("")});
  }
  return out;
}

std::string cleanedForNotice(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') continue;
    out.push_back(c == '"' ? '\'' : c);
  }
  return out;
}

std::vector<std::string> notifySendArgv(const std::string& title, const std::string& body) {
  // "--" so that a title beginning with "-" is never taken for an option.
  // Servers read the body as markup; notify-send cannot ask whether this one does.
  return {"notify-send", std::string("--app-name=") + appName, "--", cleanedForNotice(title),
          markupEscaped(cleanedForNotice(body))};
}

}  // namespace orv
